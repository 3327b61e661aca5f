/*
 * Builds and reads item identifier lists kept as one byte array of size-prefixed items that ends
 * in a 16-bit zero. The factories (empty, item, fromBytes) give non-nil lists, and fromBytes is
 * the one that checks a buffer's structure. The readers (count, itemData, first, last) walk the
 * items through forEachItem, which stops at the terminator and trusts the sizes it meets. The PT
 * helpers and TPTIdListArray are built on these, and concatenation goes back through fromBytes, so
 * the joined bytes are walked once more.
 */
#include "IdList.h"

#include "ShellResult.h"

namespace shell {

namespace {
// Little-endian, low byte first: the bytes 07 00 read as 7.
quint16 readU16(const char* p)
{
  return static_cast<quint16>(static_cast<unsigned char>(p[0]) |
                              (static_cast<unsigned char>(p[1]) << 8));
}

// Writes in the same order readU16 reads, so a written size reads back unchanged.
void appendU16(QByteArray& b, quint16 v)
{
  b.append(static_cast<char>(v & 0xFF));
  b.append(static_cast<char>(v >> 8));
}

// Offsets of the items (of their size fields) in a well-formed layout.
template <typename F> void forEachItem(const QByteArray& b, F f)
{
  qsizetype pos = 0;
  int index = 0;
  // A size field needs two bytes, so a tail shorter than that ends the walk without error. The
  // callback gets the item's index, the offset of its size field and its size, and it stops the
  // walk by returning false.
  while (pos + 2 <= b.size()) {
    const quint16 cb = readU16(b.constData() + pos);
    if (cb == 0)
      return;
    if (!f(index, pos, cb))
      return;
    pos += cb;
    ++index;
  }
}
} // namespace

// Two zero bytes and not nil, unlike a default-constructed IdList.
IdList IdList::empty()
{
  IdList l;
  l.m_nil = false;
  l.m_bytes = QByteArray(2, '\0');
  return l;
}

IdList IdList::item(ItemKind kind, const QByteArray& payload)
{
  IdList l = empty();
  // The size counts its own two bytes, the kind byte and the payload. For the payload "home": cb =
  // 2 + 1 + 4 = 7, and the list is 9 bytes with its terminator.
  const qsizetype cb = 2 + 1 + payload.size();
  // A size that a 16-bit field cannot hold gives the empty list, not nil.
  if (cb > 0xFFFF)
    return l; // cannot be expressed; callers keep names far shorter
  QByteArray b;
  b.reserve(cb + 2);
  appendU16(b, static_cast<quint16>(cb));
  b.append(static_cast<char>(kind));
  b.append(payload);
  appendU16(b, 0);
  l.m_bytes = b;
  return l;
}

// The buffer may run on past the terminator, but only pos + 2 bytes are copied. For 05 00 x y z 00
// 00 ff, the walk reaches the zero at offset 5, and used becomes 7.
std::optional<IdList> IdList::fromBytes(const char* data, qsizetype length, qsizetype* used)
{
  if (!data || length < 2)
    return std::nullopt;
  qsizetype pos = 0;
  for (;;) {
    if (pos + 2 > length)
      return std::nullopt; // no terminator inside the buffer
    const quint16 cb = readU16(data + pos);
    if (cb == 0)
      break;
    // A size below 2 would land inside the item's own size field, and a size past the buffer's end
    // would let the next read leave the buffer, so both are rejected.
    if (cb < 2 || cb > length - pos)
      return std::nullopt;
    pos += cb;
  }
  IdList l;
  l.m_nil = false;
  l.m_bytes = QByteArray(data, pos + 2);
  if (used)
    *used = pos + 2;
  return l;
}

int IdList::count() const
{
  int n = 0;
  forEachItem(m_bytes, [&](int, qsizetype, quint16) {
    ++n;
    return true;
  });
  return n;
}

QByteArray IdList::itemData(int i) const
{
  QByteArray out;
  forEachItem(m_bytes, [&](int index, qsizetype pos, quint16 cb) {
    if (index != i)
      return true;
    // Drops the two-byte size field. An index with no item leaves out empty.
    out = m_bytes.mid(pos + 2, cb - 2);
    return false;
  });
  return out;
}

ItemKind IdList::kind(int i) const
{
  const QByteArray d = itemData(i);
  // A missing item reads as kind 0, which no ItemKind value uses.
  return d.isEmpty() ? ItemKind{0} : static_cast<ItemKind>(static_cast<unsigned char>(d[0]));
}

QByteArrayView IdList::firstPayloadView() const
{
  // Five bytes is the least a list with a payload-bearing first item can have: the size field, the
  // kind byte and the terminator.
  if (m_bytes.size() < 5)
    return {};
  const quint16 cb = readU16(m_bytes.constData());
  // cb of at least 3 ensures a kind byte, and cb no larger than size - 2 keeps the item in front
  // of the terminator. The payload then starts at offset 3.
  if (cb < 3 || cb > m_bytes.size() - 2)
    return {};
  return QByteArrayView(m_bytes.constData() + 3, cb - 3);
}

QByteArray IdList::payload(int i) const
{
  // This makes the same checks as firstPayloadView. Any other case strips the kind byte from
  // itemData.
  if (i == 0 && m_bytes.size() >= 5) { // the first item, without walking
    const quint16 cb = readU16(m_bytes.constData());
    if (cb >= 3 && cb <= m_bytes.size() - 2)
      return m_bytes.mid(3, cb - 3);
  }
  return itemData(i).mid(1);
}

IdList IdList::first(int n) const
{
  IdList l = empty();
  if (n <= 0)
    return l;
  qsizetype end = 0;
  // end becomes the end offset of the last item kept. For items of 7 and 5 bytes and n = 1, end =
  // 7, and the result is 9 bytes with the new terminator. An n past the count keeps every item.
  forEachItem(m_bytes, [&](int index, qsizetype pos, quint16 cb) {
    if (index >= n)
      return false;
    end = pos + cb;
    return true;
  });
  l.m_bytes = m_bytes.left(end);
  appendU16(l.m_bytes, 0);
  return l;
}

IdList IdList::rest(int n) const
{
  if (m_nil)
    return IdList();
  // first(n) is the first n items plus a 2-byte terminator, so skip is the byte length of those
  // items. The remaining items keep this list's own terminator.
  const qsizetype skip = first(n).size() - 2;
  IdList l;
  l.m_nil = false;
  l.m_bytes = m_bytes.mid(skip);
  return l;
}

IdList IdList::last() const
{
  const int n = count();
  if (n == 0)
    return empty();
  qsizetype start = 0;
  // Each call moves start to the current item, and the walk stops once index n - 1 is reached, so
  // start ends at the last item's size field. mid keeps that item and the terminator.
  forEachItem(m_bytes, [&](int index, qsizetype pos, quint16) {
    start = pos;
    return index < n - 1;
  });
  IdList l;
  l.m_nil = false;
  l.m_bytes = m_bytes.mid(start);
  return l;
}

IdList IdList::operator+(const IdList& tail) const
{
  return PTConcatIdLists(*this, tail);
}

int PTIdListSize(const IdList& list)
{
  return list.size();
}

IdList PTCopyIdList(const IdList& list)
{
  // A non-nil list is returned by value as it stands.
  return list.isNil() ? IdList::empty() : list;
}

IdList PTConcatIdLists(const IdList& a, const IdList& b)
{
  // Drops a's terminator. A nil b still supplies one. For a one-item a of 9 bytes and an empty b:
  // 7 + 2 = 9 bytes.
  const QByteArray head = a.isNil() ? QByteArray() : a.bytes().left(a.size() - 2);
  const QByteArray tail = b.isNil() ? QByteArray(2, '\0') : b.bytes();
  return *IdList::fromBytes(head + tail);
}

IdList TPTIdListArray::Item(int index) const
{
  const int n = m_list.count();
  // When the list has no items, no non-negative index throws, and the result is the empty list.
  if (m_list.isNil() || index < 0 || (index >= n && n > 0))
    throw ShellError(QStringLiteral("TPTIdListArray - index %1 out of range").arg(index));
  if (n == 0)
    return IdList::empty();
  // Takes the items up to and including index, then keeps the last of them: for index 1, the
  // second item alone.
  return m_list.first(index + 1).last();
}

IdList TPTIdListArray::WithoutLast(int n) const
{
  const int count = m_list.count();
  if (m_list.isNil() || n > count || n < 0)
    return IdList();
  // n equal to count gives first(0), the empty list rather than nil.
  return m_list.first(count - n);
}

} // namespace shell
