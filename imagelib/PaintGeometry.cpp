/*
 * Scales and places pictures for painting. RatioRect and CentreOffset work out where a picture
 * goes in an area. StretchImage resamples to RGB32 and, when shrinking, merges the pixels that
 * land on one destination pixel. StretchKeepingFormat resamples 1-bit and 8-bit pictures by index
 * so they keep their colour table. Both resamplers use spans to map each destination row or column
 * to its source range.
 */
#include "imagelib/PaintGeometry.h"

#include <cmath>
#include <vector>

namespace {

int roundEven(double v)
{
  return int(std::nearbyint(v));
}

// For each destination index, the range of source indices it covers.
struct Span {
  int from;
  int to; // exclusive, at least from + 1
};

// The 64-bit products keep i * src from overflowing. Shrinking 3 to 2 gives {0,1} and {1,3}.
// Enlarging 2 to 4 gives {0,1}, {0,1}, {1,2}, {1,2}, because an empty range is widened to one
// pixel.
std::vector<Span> spans(int src, int dst)
{
  std::vector<Span> out(static_cast<size_t>(dst));
  for (int i = 0; i < dst; ++i) {
    const int from = int(qint64(i) * src / dst);
    int to = int(qint64(i + 1) * src / dst);
    if (to <= from)
      to = from + 1;
    out[size_t(i)] = {from, std::min(to, src)};
  }
  return out;
}

} // namespace

QRect RatioRect(int w, int h, int cw, int ch)
{
  if (w <= 0 || h <= 0)
    return QRect(0, 0, cw, ch);
  const double rx = double(cw) / w;
  const double ry = double(ch) / h;
  // For example, 200 x 100 into 300 x 300 gives rx 1.5 and ry 3, so the width fills and the height
  // becomes 150 at top 75.
  if (rx > ry)
    return QRect(roundEven((cw - ry * w) / 2), 0, roundEven(ry * w), ch);
  return QRect(0, roundEven((ch - rx * h) / 2), cw, roundEven(rx * h));
}

QPoint CentreOffset(int w, int h, int cw, int ch)
{
  // C++ division truncates toward zero, as the offsets must.
  return QPoint((cw - w) / 2, (ch - h) / 2);
}

QImage StretchImage(const QImage& source, const QSize& size, StretchMode mode)
{
  if (source.isNull() || size.isEmpty())
    return QImage();
  const QImage src = source.convertToFormat(QImage::Format_RGB32);
  QImage out(size, QImage::Format_RGB32);
  if (out.isNull())
    return out;
  const auto xs = spans(src.width(), size.width());
  const auto ys = spans(src.height(), size.height());
  // If either axis is smaller, the merging path is taken; the other axis then has one-pixel spans.
  const bool shrinking = size.width() < source.width() || size.height() < source.height();
  if (mode == StretchMode::ColorOnColor || !shrinking) {
    // Each destination pixel takes the first source pixel it covers.
    for (int y = 0; y < size.height(); ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(src.constScanLine(ys[size_t(y)].from));
      auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
      for (int x = 0; x < size.width(); ++x)
        dst[x] = row[xs[size_t(x)].from];
    }
    return out;
  }
  const bool keepBlack = mode == StretchMode::BlackOnWhite;
  for (int y = 0; y < size.height(); ++y) {
    auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < size.width(); ++x) {
      // Starting from white for AND and from black for OR leaves a single covered pixel unchanged;
      // alpha is forced opaque when the pixel is stored.
      quint32 acc = keepBlack ? 0xFFFFFFFFu : 0xFF000000u;
      for (int sy = ys[size_t(y)].from; sy < ys[size_t(y)].to; ++sy) {
        const auto* row = reinterpret_cast<const QRgb*>(src.constScanLine(sy));
        for (int sx = xs[size_t(x)].from; sx < xs[size_t(x)].to; ++sx)
          acc = keepBlack ? (acc & row[sx]) : (acc | row[sx]);
      }
      dst[x] = acc | 0xFF000000u;
    }
  }
  return out;
}

QImage StretchKeepingFormat(const QImage& source, const QSize& size)
{
  const QImage::Format format = source.format();
  const bool indexed = format == QImage::Format_Mono || format == QImage::Format_MonoLSB ||
                       format == QImage::Format_Indexed8;
  // Other formats come back as RGB32 with pixels dropped, not merged.
  if (!indexed)
    return StretchImage(source, size, StretchMode::ColorOnColor);
  if (source.isNull() || size.isEmpty())
    return QImage();
  QImage out(size, format);
  if (out.isNull())
    return out;
  out.setColorTable(source.colorTable());
  const auto xs = spans(source.width(), size.width());
  const auto ys = spans(source.height(), size.height());
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x)
      out.setPixel(x, y, uint(source.pixelIndex(xs[size_t(x)].from, ys[size_t(y)].from)));
  return out;
}
