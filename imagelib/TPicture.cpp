/*
 * Holds one graphic of one kind at a time: each setter first calls clear, so only the member that
 * m_kind names carries data and the rest stay empty. size() reads the member the kind names;
 * hasGraphic, draw and toImage all rely on it. toImage returns a bitmap's own image and paints
 * icons and metafiles through draw onto a white RGB32 image.
 */
#include "imagelib/TPicture.h"

#include <QPainter>

const TBitmap& TPicture::bitmap() const
{
  static const TBitmap empty;
  return m_kind == Kind::Bitmap ? m_bitmap : empty;
}

void TPicture::setBitmap(const TBitmap& bitmap)
{
  clear();
  m_kind = Kind::Bitmap;
  m_bitmap = bitmap;
}

void TPicture::setIcon(const QImage& image)
{
  clear();
  m_kind = Kind::Icon;
  m_icon = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void TPicture::setMetafile(const QPicture& drawing, const QSize& size)
{
  clear();
  m_kind = Kind::Metafile;
  m_metafile = drawing;
  m_metafileSize = size;
}

QSize TPicture::size() const
{
  switch (m_kind) {
  case Kind::Bitmap:
    return m_bitmap.image.size();
  case Kind::Icon:
    return m_icon.size();
  case Kind::Metafile:
    return m_metafileSize;
  case Kind::Empty:
    break;
  }
  return QSize(0, 0);
}

void TPicture::clear()
{
  m_kind = Kind::Empty;
  m_bitmap = TBitmap();
  m_icon = QImage();
  m_metafile = QPicture();
  m_metafileSize = QSize();
}

void TPicture::draw(QPainter& painter, const QRect& dest) const
{
  if (!hasGraphic() || dest.isEmpty())
    return;
  switch (m_kind) {
  case Kind::Bitmap:
    painter.drawImage(dest, m_bitmap.image);
    break;
  case Kind::Icon:
    painter.drawImage(dest, m_icon);
    break;
  case Kind::Metafile: {
    painter.save();
    painter.translate(dest.topLeft());
    // Maps the natural size onto dest: a 100x50 metafile drawn into a 200x200 rect is scaled by 2
    // across and 4 down. hasGraphic has already required both sides to be above zero, so neither
    // division is by zero.
    painter.scale(double(dest.width()) / m_metafileSize.width(),
                  double(dest.height()) / m_metafileSize.height());
    painter.setClipRect(QRect(QPoint(0, 0), m_metafileSize));
    painter.drawPicture(0, 0, m_metafile);
    painter.restore();
    break;
  }
  case Kind::Empty:
    break;
  }
}

QImage TPicture::toImage() const
{
  if (!hasGraphic())
    return QImage();
  if (m_kind == Kind::Bitmap)
    return m_bitmap.image;
  QImage image(size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  draw(p, image.rect());
  return image;
}
