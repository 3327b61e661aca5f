#pragma once

#include "imagelib/PaintGeometry.h"
#include "imagelib/TBitmap.h"

#include <QList>
#include <QRect>

// Transitions shown when a library-read picture arrives.
enum TFXMethod { FXNone, FXHorizontal, FXVertical, FXDiagonal, FXDiagonalSquares, FXRectangles };

// One step of a transition: rectangles of the new picture copied to the same
// place on the control, then a pause.
struct TFxStep {
  QList<QRect> blits;
  int pauseMs = 0;
};
using TFxRecording = QList<TFxStep>;

// The effect library's transitions, recorded: the export runs at once
// against a recording device; nothing sleeps. False when ILSPEC32.so or the
// export is missing, or the export returned false (steps then empty).
bool FXSkipHorizontal(TFxRecording& steps, const TBitmap& bitmap, int thickness, int delay);
bool FXSkipVertical(TFxRecording& steps, const TBitmap& bitmap, int thickness, int delay);
bool FXSkipDiagonals(TFxRecording& steps, const TBitmap& bitmap, int thickness, int delay);
bool FXSkipDiagonalSquares(TFxRecording& steps, const TBitmap& bitmap, int thickness, int delay);
bool FXSkipRectangles(TFxRecording& steps, const TBitmap& bitmap, int delay);
// The one FXMethod picks (FXNone records nothing and returns false).
bool RecordTransition(TFXMethod method, TFxRecording& steps, const TBitmap& bitmap, int thickness,
                      int delay);

// The FadeBMP wrapper: binds the export (false, bitmap untouched and nothing
// pushed when that fails), pushes the work bitmap on the undo ring when undo
// is set, fades the rectangle (left x, top y, right width, bottom height;
// width or height 0 is the whole bitmap) and hands back what the library
// returned, also after a failing call.
bool ApplyFade(TBitmap& work, int x, int y, int width, int height, int v1, int v2, int v3, int v4,
               bool undo);
