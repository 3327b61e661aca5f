#pragma once

#include "imagelib/TBitmap.h"

#include <QPicture>
#include <QRect>
#include <QSize>

class QPainter;

// What an image control shows: nothing, a bitmap, an icon or a metafile.
// Icons and metafiles are drawn by Qt; asking for the bitmap of a picture
// that holds neither a bitmap gives an empty bitmap.
class TPicture {
public:
  enum class Kind { Empty, Bitmap, Icon, Metafile };

  Kind kind() const { return m_kind; }
  // True when there is something to draw, copy or save.
  bool hasGraphic() const { return m_kind != Kind::Empty && width() > 0 && height() > 0; }
  bool isBitmap() const { return m_kind == Kind::Bitmap; }

  // The bitmap; an empty one unless the picture holds a bitmap.
  const TBitmap& bitmap() const;
  void setBitmap(const TBitmap& bitmap);
  void setBitmap(const QImage& image, int depth) { setBitmap(TBitmap::fromImage(image, depth)); }

  // An icon keeps its alpha channel; a metafile is a recorded drawing of the
  // given natural size.
  void setIcon(const QImage& image);
  void setMetafile(const QPicture& drawing, const QSize& size);
  const QImage& iconImage() const { return m_icon; }

  QSize size() const;
  int width() const { return size().width(); }
  int height() const { return size().height(); }

  void clear();

  // Draws the graphic stretched into dest (the plain drawing path).
  void draw(QPainter& painter, const QRect& dest) const;

  // Everything drawn into one image of the picture's own size, on white
  // where it is transparent (what the clipboard takes).
  QImage toImage() const;

private:
  Kind m_kind = Kind::Empty;
  TBitmap m_bitmap;
  QImage m_icon;
  QPicture m_metafile;
  QSize m_metafileSize;
};
