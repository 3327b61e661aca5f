#pragma once

#include <QCursor>
#include <QImage>
#include <QPixmap>

// The pictures of the colour picker, drawn here: the sampling and magnifying
// cursors, the speed button glyphs and the magnifier's two opening pictures.
namespace PickerArt {

constexpr int SampleCursorId = 1200;
constexpr int MagnifyCursorId = 1250;

QCursor sampleCursor();  // a dropper, hot spot at its tip
QCursor magnifyCursor(); // a magnifying glass, hot spot in the lens

QPixmap loadGlyph();   // an open folder
QPixmap moreGlyph();   // a spectrum swatch
QPixmap sampleGlyph(); // a dropper
QPixmap zoomGlyph();   // a magnifying glass
QPixmap findGlyph();   // a target

// 62 by 87: a mouse with its left button up, and pressed.
QImage mouseUpPicture();
QImage mouseDownPicture();

// Registers the two cursors under their numbers with the program's cursor table.
void registerCursors();

} // namespace PickerArt
