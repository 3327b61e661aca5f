#pragma once

#include "common/ColourText.h"
#include "common/TColor.h"

#include <QImage>
#include <QPoint>

#include <array>
#include <functional>
#include <optional>

// The colour routines of the picker: linear gradients, pixels of a 24-bit
// picture, the hue and brightness spectrum, the distance between colours and
// the searches and sort built on it. Pictures are QImage::Format_RGB32.

// 256 colour triples followed by 256 colour values; one index of both always
// describes the same colour.
struct TGradientTable {
  std::array<TRGBTriple, 256> triples{};
  std::array<TColor, 256> values{};
};

// Fills indexes lo..hi from a (at lo) to b (at hi), each channel
// a - ((a - b) * (i - lo)) / max(1, hi - lo), the quotient truncated toward
// zero. Nothing when lo > hi; indexes outside 0..255 are skipped.
void FillGradient(TGradientTable& table, int lo, int hi, const TRGBTriple& a, const TRGBTriple& b);
TRGBTriple Triple(int red, int green, int blue);
TColor TripleToColor(const TRGBTriple& t);

// A negative x or y is taken as 0; beyond the picture the colour is black.
TColor PixelColour(const QImage& bitmap, int x, int y);

// Six bands of n rows (red, yellow, lime, aqua, blue, purple), each row
// running from black through its hue (at the middle column) towards white;
// the picture keeps its width and becomes 6n rows high.
void DrawSpectrum(QImage& bitmap, int n);

// 10 dG^2 + 3 dR^2 + dB^2, or 2147483647 at once when 10 dG^2 >= limit.
int ColourDistance(TColor a, TColor b, int limit);

// (largest + smallest channel) / 2, halves rounded to the even neighbour.
int LuminanceKey(int red, int green, int blue);

// The point of the spectrum search: an exact match first met scanning x from
// w - 1 down to 0 and y from h - 2 down to 0, else (with nearest) the
// closest one. White and black are placed without a scan. w and h are the
// picture's laid-out size, which may exceed the picture (read as black).
std::optional<QPoint> SearchSpectrumPoint(const QImage& spectrum, int w, int h, TColor target,
                                          bool nearest);

// The grid cell nearest to target, visiting columns from 0 and rows from 0
// down within each; the first exact match wins. {-1, -1} for an empty grid.
QPoint FindNearestCell(int cols, int rows, const std::function<TColor(int col, int row)>& colour,
                       TColor target);
