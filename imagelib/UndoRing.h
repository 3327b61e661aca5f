#pragma once

#include "imagelib/TBitmap.h"

// The program-wide ring of the last four bitmaps an image control replaced:
// level 1 is the newest, level 4 the oldest. Nothing in the tools reads it
// back; UndoRingLevel is there so the ring can be inspected.
constexpr int UndoRingLevels = 4;

// Pushes a copy of bitmap; the oldest level drops out.
void PushUndo(const TBitmap& bitmap);
// Empties the ring (also done when the program ends).
void FreeUndoRing();
// Whether the ring's levels exist yet (made on the first push).
bool UndoRingMade();
// Level 1 to 4; an empty bitmap for a level never filled or out of range.
TBitmap UndoRingLevel(int level);
