#pragma once

#include "IdList.h"

#include <QByteArray>
#include <QList>

#include <optional>
#include <vector>

namespace shell {

// The three blocks the shell's data objects carry, as byte arrays.

// "Shell IDList Array" (CIDA): n, an offset table of n + 1 entries (entry 0
// the parent's list), the parent's absolute list (the empty list when none is
// given), then each item's relative list, all integers little-endian 32-bit.
QByteArray BuildIdListArrayBlock(const IdList& parent, const std::vector<IdList>& items);

struct IdListArray {
  IdList parent;
  std::vector<IdList> items;
};
// The one CIDA reader: every offset and every list is checked against the
// block's size; a count that cannot fit, an offset outside the block or a
// list without its terminator gives nothing.
std::optional<IdListArray> ReadIdListArrayBlock(const QByteArray& block);

// CF_HDROP: a 20-byte header (offset 20, point 0,0, not client area, not
// wide), each name and a zero byte, then one more zero byte. Sized from the
// names, never smaller than 260 × n + 21, so a long name is never cut.
QByteArray BuildDropFilesBlock(const QList<QByteArray>& names);
// The names of a drop-file block (narrow form only); nothing when broken.
std::optional<QList<QByteArray>> ReadDropFilesBlock(const QByteArray& block);

// CF_TEXT: each name followed by CR LF, then a zero byte.
QByteArray BuildTextBlock(const QList<QByteArray>& names);

} // namespace shell
