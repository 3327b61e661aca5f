#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace shell {

// An item identifier list in the shell's byte layout: each item a
// little-endian 16-bit size that counts its own two bytes, then its data; a
// 16-bit zero ends the list. "Nil" (no list) is distinct from the empty list
// (the terminator alone, the desktop). Item data here is a kind byte and a
// payload; a name component is kept as raw bytes so names that are not UTF-8
// survive.
enum class ItemKind : std::uint8_t {
  Virtual = 1,   // payload: a virtual id such as "computer" or "home"
  MountRoot = 2, // payload: the absolute path of a mount point
  Name = 3,      // payload: one name component
};

class IdList {
public:
  IdList() = default; // nil
  static IdList empty();
  static IdList item(ItemKind kind, const QByteArray& payload);
  // A list read from a buffer whose structure is checked: every item inside
  // the buffer, sizes of at least 2, a terminator. `used` receives the bytes
  // the list takes (terminator included). Nothing when the layout is broken.
  static std::optional<IdList> fromBytes(const char* data, qsizetype length,
                                         qsizetype* used = nullptr);
  static std::optional<IdList> fromBytes(const QByteArray& bytes)
  {
    return fromBytes(bytes.constData(), bytes.size());
  }

  bool isNil() const { return m_nil; }
  // No items: the desktop. Nil counts as the desktop too.
  bool isDesktop() const { return m_nil || m_bytes.size() <= 2; }
  // The full layout with its terminator; empty for nil.
  const QByteArray& bytes() const { return m_bytes; }
  int size() const { return m_nil ? 0 : static_cast<int>(m_bytes.size()); }
  int count() const;

  // Item data (without the size field) of item i; i must be in range.
  QByteArray itemData(int i) const;
  ItemKind kind(int i) const;
  QByteArray payload(int i) const;
  // The first item's payload in place (valid while this list lives); empty
  // when the list has no first item.
  QByteArrayView firstPayloadView() const;
  // The last item as a one-item list; the empty list for the desktop.
  IdList last() const;
  // First n items; the items after the first n.
  IdList first(int n) const;
  IdList rest(int n) const;

  IdList operator+(const IdList& tail) const;
  bool operator==(const IdList& o) const { return m_nil == o.m_nil && m_bytes == o.m_bytes; }
  bool operator!=(const IdList& o) const { return !(*this == o); }

private:
  bool m_nil = true;
  QByteArray m_bytes;
};

// The helper routines under their given names.
int PTIdListSize(const IdList& list);                     // 0 for nil
IdList PTCopyIdList(const IdList& list);                  // nil gives a new empty list
IdList PTConcatIdLists(const IdList& a, const IdList& b); // nil parts count as empty

// A read-only walker over one list.
class TPTIdListArray {
public:
  explicit TPTIdListArray(const IdList& list) : m_list(list) {}
  int Count() const { return m_list.count(); }
  // Item(i) as a one-item list; raises "TPTIdListArray - index %d out of
  // range" for a nil list, a negative index or one past the items (the empty
  // list's Item(0) is the empty list).
  IdList Item(int index) const;
  // The first Count - n items; nil when n exceeds Count or the list is nil.
  IdList WithoutLast(int n) const;

private:
  IdList m_list;
};

} // namespace shell
