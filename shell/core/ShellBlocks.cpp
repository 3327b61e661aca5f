/*
 * Writes and reads the three blocks a data object carries: an id-list array of a parent list and
 * item lists, a drop-file block of zero-ended names, and CR LF text. The builders size the whole
 * block first and then place values at computed offsets with the 32-bit little-endian helpers. The
 * readers check each count and offset against the block's size before reading, and they leave each
 * list's structure to IdList::fromBytes.
 */
#include "ShellBlocks.h"

namespace shell {

namespace {
// Overwrites existing bytes, so b must already reach at + 4.
void putU32(QByteArray& b, qsizetype at, quint32 v)
{
  for (int i = 0; i < 4; ++i)
    b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

quint32 getU32(const QByteArray& b, qsizetype at)
{
  quint32 v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<quint32>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}
} // namespace

QByteArray BuildIdListArrayBlock(const IdList& parent, const std::vector<IdList>& items)
{
  const IdList p = parent.isNil() ? IdList::empty() : parent;
  const qsizetype n = static_cast<qsizetype>(items.size());
  // 8 bytes hold the count and the parent's offset, and 4 more hold each item's offset. With an
  // empty parent and one 9-byte item: total = 8 + 4 + 2 + 9 = 23, the parent sits at 12 and the
  // item at 14.
  qsizetype total = 8 + 4 * n + p.size();
  for (const IdList& item : items)
    total += PTCopyIdList(item).size();
  QByteArray b(total, '\0');
  putU32(b, 0, static_cast<quint32>(n));
  qsizetype pos = 8 + 4 * n;
  putU32(b, 4, static_cast<quint32>(pos));
  b.replace(pos, p.size(), p.bytes());
  pos += p.size();
  for (qsizetype i = 0; i < n; ++i) {
    const IdList item = PTCopyIdList(items[static_cast<size_t>(i)]);
    putU32(b, 8 + 4 * i, static_cast<quint32>(pos));
    b.replace(pos, item.size(), item.bytes());
    pos += item.size();
  }
  return b;
}

std::optional<IdListArray> ReadIdListArrayBlock(const QByteArray& block)
{
  const qsizetype size = block.size();
  if (size < 8)
    return std::nullopt;
  const quint32 n = getU32(block, 0);
  // Every item takes a 4-byte offset and at least a 2-byte list.
  if (n > static_cast<quint32>((size - 8) / 6))
    return std::nullopt;
  IdListArray out;
  // n + 1 offsets are read, entry 0 being the parent's. Each offset must lie past the offset table
  // and leave room for at least a terminator.
  for (quint32 i = 0; i <= n; ++i) {
    const quint32 offset = getU32(block, 4 + 4 * static_cast<qsizetype>(i));
    if (offset < 8 + 4 * n || offset > static_cast<quint32>(size - 2))
      return std::nullopt;
    auto list = IdList::fromBytes(block.constData() + offset, size - offset);
    if (!list)
      return std::nullopt;
    if (i == 0)
      out.parent = *list;
    else
      out.items.push_back(*list);
  }
  return out;
}

QByteArray BuildDropFilesBlock(const QList<QByteArray>& names)
{
  // The header, each name with its zero byte, and a final zero. For the names "a" and "bc": needed
  // = 21 + 2 + 3 = 26, minimum = 541, so the block is 541 zero-filled bytes.
  qsizetype needed = 20 + 1;
  for (const QByteArray& name : names)
    needed += name.size() + 1;
  const qsizetype minimum = 260 * names.size() + 21;
  QByteArray b(qMax(needed, minimum), '\0');
  // Only the offset is set, and the rest of the header stays zero.
  putU32(b, 0, 20);
  qsizetype pos = 20;
  for (const QByteArray& name : names) {
    b.replace(pos, name.size(), name);
    // The zero after each name is already there from the fill.
    pos += name.size() + 1;
  }
  return b;
}

std::optional<QList<QByteArray>> ReadDropFilesBlock(const QByteArray& block)
{
  if (block.size() < 20)
    return std::nullopt;
  const quint32 offset = getU32(block, 0);
  // The word at 16 must be zero, which is the narrow form, and the names must start inside the
  // block.
  if (getU32(block, 16) != 0 || offset < 20 || offset >= static_cast<quint32>(block.size()))
    return std::nullopt;
  QList<QByteArray> names;
  qsizetype pos = offset;
  for (;;) {
    const qsizetype end = block.indexOf('\0', pos);
    if (end < 0)
      return std::nullopt;
    // An empty name, meaning two zeros in a row, ends the list. A name without a zero gives
    // nothing.
    if (end == pos)
      return names;
    names.append(block.mid(pos, end - pos));
    pos = end + 1;
  }
}

QByteArray BuildTextBlock(const QList<QByteArray>& names)
{
  QByteArray b;
  // The names "a" and "b" give "a\r\nb\r\n" and a zero byte.
  for (const QByteArray& name : names)
    b += name + "\r\n";
  b.append('\0');
  return b;
}

} // namespace shell
