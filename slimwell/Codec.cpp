/*
 * Converts between a Picture and a QImage, copying pixels one row at a time in either direction.
 */
#include "Codec.h"

#include <cstring>

namespace slimwell {

QImage Picture::toImage() const
{
  // An empty picture, or one whose buffer holds fewer than width × height × components bytes,
  // gives a null image.
  if (isEmpty() || pixels.size() < std::size_t(width) * height * components)
    return QImage();
  QImage image(width, height, components == 1 ? QImage::Format_Grayscale8 : QImage::Format_BGR888);
  const std::size_t row = std::size_t(width) * components;
  // Scan lines may be padded, so rows are copied one by one.
  for (int y = 0; y < height; ++y)
    std::memcpy(image.scanLine(y), pixels.data() + row * y, row);
  return image;
}

Picture Picture::fromImage(const QImage& source)
{
  Picture p;
  if (source.isNull())
    return p;
  // Any source format, greyscale included, becomes three-component blue-green-red.
  const QImage image = source.convertToFormat(QImage::Format_BGR888);
  p.width = image.width();
  p.height = image.height();
  p.components = 3;
  const std::size_t row = std::size_t(p.width) * 3;
  p.pixels.resize(row * p.height);
  for (int y = 0; y < p.height; ++y)
    std::memcpy(p.pixels.data() + row * y, image.constScanLine(y), row);
  return p;
}

} // namespace slimwell
