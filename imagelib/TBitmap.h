#pragma once

#include <QImage>

// A bitmap as the tools see it: the pixels plus the nominal colour depth the
// picture was read or made at. 1 bit is Format_Mono, 4 and 8 bits are
// Format_Indexed8 with their palette in the colour table, 24 bits is
// Format_RGB32.
struct TBitmap {
  QImage image;
  int depth = 24; // 1, 4, 8 or 24

  bool isEmpty() const { return image.isNull(); }
  int width() const { return image.width(); }
  int height() const { return image.height(); }

  // Converts to the storage format of the given depth.
  static TBitmap fromImage(const QImage& image, int depth)
  {
    TBitmap b;
    b.depth = depth;
    switch (depth) {
    case 1:
      b.image = image.format() == QImage::Format_Mono ? image
                                                      : image.convertToFormat(QImage::Format_Mono);
      break;
    case 4:
    case 8:
      b.image = image.format() == QImage::Format_Indexed8
                    ? image
                    : image.convertToFormat(QImage::Format_Indexed8);
      break;
    default:
      b.depth = 24;
      b.image = image.format() == QImage::Format_RGB32 ? image
                                                       : image.convertToFormat(QImage::Format_RGB32);
      break;
    }
    return b;
  }
};
