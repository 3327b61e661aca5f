/*
 * Turns channel bytes into colours, fills 256-entry gradient tables, paints the hue and brightness
 * spectrum and ranks colours by a weighted distance. DrawSpectrum builds each row from several
 * FillGradient calls on one reused table. SearchSpectrumPoint reads that picture through
 * PixelColour. It and FindNearestCell both pass their best distance so far to ColourDistance as
 * the limit. Nothing is shared between calls besides the constant hue table.
 */
#include "colourpicker/Colour.h"

#include <climits>
#include <cmath>

TRGBTriple Triple(int red, int green, int blue)
{
  TRGBTriple t;
  t.rgbtRed = static_cast<quint8>(red);
  t.rgbtGreen = static_cast<quint8>(green);
  t.rgbtBlue = static_cast<quint8>(blue);
  return t;
}

TColor TripleToColor(const TRGBTriple& t)
{
  return RGBToTColor(t.rgbtRed, t.rgbtGreen, t.rgbtBlue);
}

void FillGradient(TGradientTable& table, int lo, int hi, const TRGBTriple& a, const TRGBTriple& b)
{
  if (lo > hi)
    return;
  // Example: lo 0, hi 6, a 0 and b 200 give steps 6, and index 1 gets 0 - (-200 * 1) / 6 = 33,
  // since -200 / 6 truncates to -33.
  const int steps = qMax(1, hi - lo);
  // C++ division truncates toward zero, as the gradient needs.
  auto step = [&](int from, int to, int i) { return from - ((from - to) * (i - lo)) / steps; };
  // steps comes from the whole lo..hi range, so a range clipped at 0 or 255 keeps the slope of the
  // full one.
  for (int i = qMax(lo, 0); i <= qMin(hi, 255); ++i) {
    TRGBTriple t;
    t.rgbtRed = static_cast<quint8>(step(a.rgbtRed, b.rgbtRed, i));
    t.rgbtGreen = static_cast<quint8>(step(a.rgbtGreen, b.rgbtGreen, i));
    t.rgbtBlue = static_cast<quint8>(step(a.rgbtBlue, b.rgbtBlue, i));
    table.triples[i] = t;
    table.values[i] = TripleToColor(t);
  }
  // The last index is b itself, also when lo = hi.
  if (hi >= 0 && hi <= 255) {
    table.triples[hi] = b;
    table.values[hi] = TripleToColor(b);
  }
}

TColor PixelColour(const QImage& bitmap, int x, int y)
{
  x = qMax(x, 0);
  y = qMax(y, 0);
  if (x >= bitmap.width() || y >= bitmap.height())
    return clBlack;
  const QRgb p = bitmap.pixel(x, y);
  return RGBToTColor(qRed(p), qGreen(p), qBlue(p));
}

void DrawSpectrum(QImage& bitmap, int n)
{
  const int w = bitmap.width();
  // The old content is discarded; only the width is kept.
  bitmap = QImage(w, 6 * n, QImage::Format_RGB32);
  bitmap.fill(Qt::black);
  if (w <= 0 || n <= 0)
    return;
  const int mid = (w - 1) / 2;
  static const TRGBTriple hues[6] = {Triple(255, 0, 0),   Triple(255, 255, 0), Triple(0, 255, 0),
                                     Triple(0, 255, 255), Triple(0, 0, 255),   Triple(128, 0, 128)};
  const TRGBTriple black = Triple(0, 0, 0);
  const TRGBTriple white = Triple(255, 255, 255);
  TGradientTable band;
  TGradientTable row;
  for (int b = 0; b < 6; ++b) {
    FillGradient(band, 0, n, hues[b], hues[(b + 1) % 6]);
    for (int r = 0; r < n; ++r) {
      const TRGBTriple c = band.triples[qMin(r, 255)];
      FillGradient(row, 0, 6, black, c);
      // s is a sixth of the way from black to the hue: a channel of 255 becomes 42.
      const TRGBTriple s = row.triples[1];
      FillGradient(row, 249, 255, c, white);
      // t is five sixths of the way from the hue to white: a channel of 0 becomes 212.
      const TRGBTriple t = row.triples[254];
      // These two fills overwrite the indexes the 249..255 fill set wherever they reach, and both
      // put c at index mid.
      FillGradient(row, 1, mid, s, c);
      FillGradient(row, mid, w - 2, c, t);
      row.triples[0] = black;
      row.triples[qMin(w - 1, 255)] = white;
      // Format_RGB32 stores one QRgb per pixel, so a scan line can be written as an array of w of
      // them.
      auto* line = reinterpret_cast<QRgb*>(bitmap.scanLine(b * n + r));
      for (int x = 0; x < w; ++x) {
        // Columns past 255 reuse table index 255, and the last column is always white.
        const TRGBTriple& p = x == w - 1 ? white : row.triples[qMin(x, 255)];
        line[x] = qRgb(p.rgbtRed, p.rgbtGreen, p.rgbtBlue);
      }
    }
  }
}

int ColourDistance(TColor a, TColor b, int limit)
{
  TRGBTriple ta;
  TRGBTriple tb;
  ColorToTriple(a, ta);
  ColorToTriple(b, tb);
  const qint64 dg = int(ta.rgbtGreen) - int(tb.rgbtGreen);
  // Green alone is checked against limit first, so a candidate that cannot beat the best skips the
  // red and blue terms; INT_MAX then never passes a d < best test.
  const qint64 green = 10 * dg * dg;
  if (green >= limit)
    return INT_MAX;
  const qint64 dr = int(ta.rgbtRed) - int(tb.rgbtRed);
  const qint64 db = int(ta.rgbtBlue) - int(tb.rgbtBlue);
  return static_cast<int>(green + 3 * dr * dr + db * db);
}

int LuminanceKey(int red, int green, int blue)
{
  const int sum = qMax(red, qMax(green, blue)) + qMin(red, qMin(green, blue));
  // sum / 2 with halves to the even neighbour.
  int key = sum / 2;
  // Example: channels 255, 0, 0 give sum 255 and key 127, which is odd and raised to 128. A sum of
  // 253 gives 126, already even, so it is kept.
  if (sum % 2 == 1 && key % 2 == 1)
    ++key;
  return key & 0xFF;
}

std::optional<QPoint> SearchSpectrumPoint(const QImage& spectrum, int w, int h, TColor target,
                                          bool nearest)
{
  target = ColorToRGB(target);
  if (target == clWhite)
    return QPoint(w - 1, h / 2);
  if (target == clBlack)
    return QPoint(0, h / 2);
  int best = INT_MAX;
  std::optional<QPoint> bestPoint;
  for (int x = w - 1; x >= 0; --x) {
    // The bottom row, h - 1, is never scanned.
    for (int y = h - 2; y >= 0; --y) {
      const TColor c = PixelColour(spectrum, x, y);
      if (c == target)
        return QPoint(x, y);
      if (nearest) {
        const int d = ColourDistance(c, target, best);
        // Strict < keeps the first point met among equal distances, which the reverse scan makes
        // the one with the largest x, then the largest y.
        if (d < best) {
          best = d;
          bestPoint = QPoint(x, y);
        }
      }
    }
  }
  // bestPoint stays empty only when nothing was scanned, that is when w <= 0 or h <= 1, since any
  // scanned pixel's distance is below INT_MAX.
  return nearest ? bestPoint : std::nullopt;
}

QPoint FindNearestCell(int cols, int rows, const std::function<TColor(int col, int row)>& colour,
                       TColor target)
{
  int best = INT_MAX;
  QPoint cell(-1, -1);
  for (int c = 0; c < cols; ++c) {
    for (int r = 0; r < rows; ++r) {
      const int d = ColourDistance(colour(c, r), target, best);
      if (d < best) {
        best = d;
        cell = QPoint(c, r);
        // A distance of 0 cannot be beaten, so the scan stops; other ties keep the earliest cell
        // in column order.
        if (d == 0)
          return cell;
      }
    }
  }
  return cell;
}
