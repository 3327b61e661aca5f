/*
 * Turns POSIX errno values and Windows error numbers into HRESULT results, gives the text a result
 * shows to the user, and throws ShellError for failures. An errno with a Windows counterpart in
 * the table becomes its 0x8007xxxx form; any other errno keeps its own facility, so
 * sysErrorMessage can give it strerror's text.
 */
#include "ShellResult.h"

#include <cerrno>
#include <cstring>

namespace shell {

namespace {
// Facility 0xA0 (customer bit set): an errno without a Windows equivalent.
constexpr std::uint32_t kErrnoFacility = 0xA0A00000u;

struct ErrnoMap {
  int err;
  unsigned win;
};
// Searched in order, first match wins; EACCES and EPERM both become access denied.
constexpr ErrnoMap kMap[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EEXIST, ERROR_ALREADY_EXISTS},
    {ENOMEM, 8},
    {EINVAL, 87},
    {ENOSPC, 112},
    {ENAMETOOLONG, 206},
    {ENOTEMPTY, 145},
    {EXDEV, 17},
    {EROFS, 19},
    {EBUSY, 170},
};
} // namespace

HRESULT hresultFromWin32(unsigned error)
{
  // Zero is success, so it must not become 0x80070000.
  if (error == 0)
    return S_OK;
  // Only the low 16 bits are kept: ERROR_ALREADY_EXISTS (183, 0xB7) gives 0x800700B7.
  return static_cast<HRESULT>(0x80070000u | (error & 0xFFFFu));
}

HRESULT hresultFromErrno(int error)
{
  for (const auto& m : kMap)
    if (m.err == error)
      return hresultFromWin32(m.win);
  // An errno outside the table keeps its low 16 bits: errno 40 gives 0xA0A00028.
  return static_cast<HRESULT>(kErrnoFacility | (static_cast<std::uint32_t>(error) & 0xFFFFu));
}

QString sysErrorMessage(HRESULT hr)
{
  const auto code = static_cast<std::uint32_t>(hr);
  // Checked before the fixed codes, so errno results get the C library's text instead of "Unknown
  // error".
  if ((code & 0xFFFF0000u) == kErrnoFacility)
    return QString::fromLocal8Bit(std::strerror(static_cast<int>(code & 0xFFFFu)));
  switch (code) {
  case 0:
    return QStringLiteral("The operation completed successfully.");
  case 0x80004001u:
    return QStringLiteral("Not implemented");
  case 0x80004002u:
    return QStringLiteral("No such interface supported");
  case 0x80004005u:
    return QStringLiteral("Unspecified error");
  case 0x80040064u:
    return QStringLiteral("Invalid FORMATETC structure");
  case 0x80040069u:
    return QStringLiteral("Invalid tymed");
  }
  // E_OUTOFMEMORY (0x8007000E) lands here as number 14.
  if ((code & 0xFFFF0000u) == 0x80070000u) {
    switch (code & 0xFFFFu) {
    case ERROR_FILE_NOT_FOUND:
      return QStringLiteral("The system cannot find the file specified.");
    case ERROR_PATH_NOT_FOUND:
      return QStringLiteral("The system cannot find the path specified.");
    case ERROR_ACCESS_DENIED:
      return QStringLiteral("Access is denied.");
    case 8:
      return QStringLiteral("Not enough storage is available to process this command.");
    case 14:
      return QStringLiteral("Not enough storage is available to complete this operation.");
    case 17:
      return QStringLiteral("The system cannot move the file to a different disk drive.");
    case 19:
      return QStringLiteral("The media is write protected.");
    case 87:
      return QStringLiteral("The parameter is incorrect.");
    case 112:
      return QStringLiteral("There is not enough space on the disk.");
    case 145:
      return QStringLiteral("The directory is not empty.");
    case 170:
      return QStringLiteral("The requested resource is in use.");
    case ERROR_ALREADY_EXISTS:
      return QStringLiteral("Cannot create a file when that file already exists.");
    case 206:
      return QStringLiteral("The filename or extension is too long.");
    }
  }
  // Eight upper-case hex digits, zero-padded: 0x1234 gives "Unknown error 0x00001234".
  return QStringLiteral("Unknown error 0x") +
         QString::number(code, 16).toUpper().rightJustified(8, u'0');
}

void PTRaiseSysError(HRESULT code)
{
  throw ShellError(sysErrorMessage(code), code);
}

void PTCheck(HRESULT result)
{
  // Only negative results throw; S_FALSE passes.
  if (Failed(result))
    PTRaiseSysError(result);
}

} // namespace shell
