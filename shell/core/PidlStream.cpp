/*
 * Parses the bytes of the "Pidl" property into a PidlStream. A nonzero first byte starts a
 * two-byte special-folder record. A zero first byte is followed by a little-endian 32-bit length
 * and exactly that many bytes of one id list.
 */
#include "ShellLocator.h"

namespace shell {

bool parsePidlStream(const QByteArray& data, PidlStream& out, QString* error)
{
  auto fail = [&](const char* text) {
    if (error)
      *error = QString::fromLatin1(text);
    return false;
  };
  if (data.isEmpty())
    return fail("Stream read error: the \"Pidl\" property is empty");
  out.kind = static_cast<std::uint8_t>(data[0]);
  if (out.kind != 0) {
    if (data.size() != 2)
      return fail("Stream read error: a special-folder \"Pidl\" property is two bytes long");
    // Any nonzero first byte is stored as kind 1.
    out.kind = 1;
    out.specialFolder = static_cast<std::uint8_t>(data[1]);
    return true;
  }
  if (data.size() < 5)
    return fail("Stream read error: the \"Pidl\" property's length is missing");
  qint32 n = 0;
  for (int i = 0; i < 4; ++i)
    n |= static_cast<qint32>(static_cast<unsigned char>(data[1 + i]) << (8 * i));
  // The length must cover at least a terminator and must equal the bytes after the 5-byte prefix.
  if (n < 2 || n != data.size() - 5)
    return fail("Stream read error: the \"Pidl\" property's length does not match its data");
  qsizetype used = 0;
  auto list = IdList::fromBytes(data.constData() + 5, n, &used);
  // used != n rejects bytes left over after the list's terminator.
  if (!list || used != n)
    return fail("Stream read error: the \"Pidl\" property holds a damaged item identifier list");
  out.list = *list;
  return true;
}

} // namespace shell
