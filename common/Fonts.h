#pragma once

#include <QFont>
#include <QString>

// Font styles as the system describes them.
enum TFontStyle : unsigned { fsBold = 0x1, fsItalic = 0x2, fsUnderline = 0x4, fsStrikeOut = 0x8 };
using TFontStyles = unsigned;

// A font from the system's description: face name, size in points, height in
// pixels (used instead of the size when not 0; negative or positive alike)
// and style. Pixel sizes are fixed as at 96 DPI, so forms laid out in pixels
// look the same on every screen. An empty name, or a sans-serif face that is
// not installed, gives the application font's family (the desktop's face);
// other Windows faces get a matching style hint.
QFont FontFromDescription(const QString& name, int sizePt, int height = 0, TFontStyles style = 0);

// Points to pixels at 96 DPI (8 pt -> 11 px), rounded.
int PointsToPixels(int points);
