/*
 * Keeps the ring as an optional array in a function-local static. PushUndo makes it on the first
 * push and shifts every level down one slot. FreeUndoRing destroys it. Reads before any push give
 * empty bitmaps.
 */
#include "imagelib/UndoRing.h"

#include <array>
#include <optional>

namespace {
std::optional<std::array<TBitmap, UndoRingLevels>>& ring()
{
  static std::optional<std::array<TBitmap, UndoRingLevels>> levels;
  return levels;
}
} // namespace

void PushUndo(const TBitmap& bitmap)
{
  auto& r = ring();
  if (!r)
    r.emplace();
  // QImage shares its pixels until written, so these copies cost little.
  for (int i = UndoRingLevels - 1; i > 0; --i)
    (*r)[i] = (*r)[i - 1];
  (*r)[0] = bitmap;
}

void FreeUndoRing()
{
  ring().reset();
}

bool UndoRingMade()
{
  return ring().has_value();
}

TBitmap UndoRingLevel(int level)
{
  const auto& r = ring();
  if (!r || level < 1 || level > UndoRingLevels)
    return TBitmap();
  return (*r)[level - 1];
}
