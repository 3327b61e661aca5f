/*
 * Draws the two button icons with QPainter on transparent pixmaps at run time, so no picture files
 * are needed.
 */
#include "jsk/Glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace jsk {

QIcon PreviewGlyph()
{
  QPixmap pm(24, 24);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // The page
  p.setPen(QPen(QColor(64, 64, 64), 1));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(2.5, 1.5, 13, 17));
  p.setPen(QColor(128, 128, 128));
  // Four text lines, at y 5, 8, 11 and 14.
  for (int y = 5; y <= 14; y += 3)
    p.drawLine(5, y, 13, y);
  // The glass
  p.setPen(QPen(QColor(0, 0, 128), 2));
  // The half-clear fill lets the page's lines show through the glass.
  p.setBrush(QColor(200, 230, 255, 200));
  p.drawEllipse(QPointF(14, 13), 5, 5);
  p.setPen(QPen(QColor(96, 64, 0), 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(17.5, 16.5), QPointF(22, 21));
  return QIcon(pm);
}

QIcon AddGlyph()
{
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath arrow;
  // A right-pointing arrow: a shaft between y 6 and 10 up to x 8, then a head to its tip at (14,
  // 8).
  arrow.moveTo(2, 6);
  arrow.lineTo(8, 6);
  arrow.lineTo(8, 2);
  arrow.lineTo(14, 8);
  arrow.lineTo(8, 14);
  arrow.lineTo(8, 10);
  arrow.lineTo(2, 10);
  arrow.closeSubpath();
  p.setPen(QPen(QColor(0, 64, 0), 1));
  p.setBrush(QColor(0, 160, 0));
  p.drawPath(arrow);
  return QIcon(pm);
}

} // namespace jsk
