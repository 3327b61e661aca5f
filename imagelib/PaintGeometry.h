#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

// How shrinking drops pixels, after the display's stretch modes:
// ColorOnColor deletes them, BlackOnWhite keeps black ones (AND of the
// dropped and kept colours), WhiteOnBlack keeps white ones (OR).
enum class StretchMode { ColorOnColor, BlackOnWhite, WhiteOnBlack };

// The destination of a W x H picture stretched into a CW x CH area keeping
// its aspect ratio, centred along the longer side; halves round to even.
// An empty picture fills the whole area.
QRect RatioRect(int w, int h, int cw, int ch);

// Top-left of a W x H picture centred in a CW x CH area (may be negative).
QPoint CentreOffset(int w, int h, int cw, int ch);

// The source scaled to size. Enlarging repeats pixels; shrinking combines
// the pixels that fall onto one destination pixel as mode says.
QImage StretchImage(const QImage& source, const QSize& size, StretchMode mode);

// The source scaled to size by dropping or repeating pixels, in its own
// format: a 1-bit or 8-bit picture keeps its colour table.
QImage StretchKeepingFormat(const QImage& source, const QSize& size);
