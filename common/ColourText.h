#pragma once

#include "common/TColor.h"

#include <QString>
#include <QtGlobal>

// A colour as text: "RRGGBB" (hexadecimal, written in upper case, read in
// either case, no "#") or "R,G,B" (decimal, no blanks). System colours are
// resolved to their current value first.

// The Windows RGBTRIPLE layout: blue, green, red.
struct TRGBTriple {
  quint8 rgbtBlue = 0;
  quint8 rgbtGreen = 0;
  quint8 rgbtRed = 0;
};

QString ColorToHex(TColor color);
QString ColorToRGBText(TColor color);
void ColorToTriple(TColor color, TRGBTriple& triple);
// Raises EConvertError (TextUtils.h) for a pair that is no hexadecimal number.
TColor HexToColor(const QString& s);
// Raises EConvertError for a piece that is no integer, std::out_of_range
// ("List index out of bounds (n)") for fewer than three pieces.
TColor RGBTextToColor(const QString& s);
