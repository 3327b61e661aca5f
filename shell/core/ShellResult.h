#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>

namespace shell {

// Results in the shell's HRESULT form: negative is a failure, S_FALSE ends an
// enumeration. Failures from the file system carry the Windows error number
// where one fits (so "already exists" is 0x800700B7) and the errno otherwise.
using HRESULT = std::int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064u);
constexpr HRESULT DV_E_TYMED = static_cast<HRESULT>(0x80040069u);
constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = static_cast<HRESULT>(0x80040003u);

constexpr unsigned ERROR_FILE_NOT_FOUND = 2;
constexpr unsigned ERROR_PATH_NOT_FOUND = 3;
constexpr unsigned ERROR_ACCESS_DENIED = 5;
constexpr unsigned ERROR_ALREADY_EXISTS = 183;

inline bool Failed(HRESULT hr)
{
  return hr < 0;
}
inline bool Succeeded(HRESULT hr)
{
  return hr >= 0;
}

HRESULT hresultFromWin32(unsigned error);
// A POSIX errno as a result: the matching Windows error where there is one.
HRESULT hresultFromErrno(int error);
// The system's text for a result ("SysErrorMessage").
QString sysErrorMessage(HRESULT hr);

// The shell-error exception: a plain exception whose text is the system's
// message for the failed call's result.
class ShellError : public std::runtime_error {
public:
  explicit ShellError(const QString& text, HRESULT code = E_FAIL)
      : std::runtime_error(text.toStdString()), m_code(code)
  {
  }
  HRESULT code() const { return m_code; }

private:
  HRESULT m_code;
};

[[noreturn]] void PTRaiseSysError(HRESULT code);
void PTCheck(HRESULT result);

} // namespace shell
