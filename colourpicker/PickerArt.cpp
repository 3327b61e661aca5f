/*
 * Draws the colour picker's cursors, button glyphs and zoom-window mouse pictures with QPainter at
 * run time, so no image files are needed. Each public function makes a fresh image, paints it and
 * returns it. Cursors and glyphs start from a transparent canvas; the mouse pictures start from an
 * opaque grey one. The dropper and magnifying-glass shapes are shared by a cursor and a glyph and
 * differ only in position and scale. registerCursors hands both cursors to the platform cursor
 * table under the ids the header declares.
 */
#include "colourpicker/PickerArt.h"

#include "platform/ScreenCursor.h"

#include <QPainter>
#include <QPainterPath>

namespace PickerArt {

namespace {

// Returns a transparent ARGB image, so anything left unpainted shows whatever lies under the
// cursor or button; Qt leaves a new QImage's pixels uninitialised until fill is called.
QImage canvas(int w, int h)
{
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  return image;
}

// A dropper from the bottom-left tip (at tip) up to the right.
void drawDropper(QPainter& p, QPointF tip, double scale)
{
  // The painter state is saved and restored, so callers keep their own transform and pen. After
  // the translate and the -45 degree rotation, the local x axis runs up and to the right. The
  // shapes lie along x from 0 (the tip) to 18 (the far edge of the bulb).
  p.save();
  p.translate(tip);
  p.scale(scale, scale);
  p.rotate(-45);
  // The pen width is divided by the scale so the outline stays about one device pixel wide. At
  // scale 1.6 that is 0.625 local units.
  p.setPen(QPen(Qt::black, 1.0 / scale));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(1, -1.5, 9, 3)); // glass tube
  p.setBrush(QColor(60, 60, 60));
  p.drawRect(QRectF(10, -2.5, 3, 5));  // collar
  p.drawEllipse(QRectF(13, -3, 5, 6)); // bulb
  p.setBrush(Qt::black);
  // The black triangle fills the gap between the tip at 0 and the tube, which starts at x = 1, and
  // so forms the point.
  p.drawPolygon(QPolygonF({QPointF(0, 0), QPointF(1.5, -1.5), QPointF(1.5, 1.5)}));
  p.restore();
}

// Unlike drawDropper, this changes the painter's pen and brush without restoring them.
void drawGlass(QPainter& p, QPointF centre, double r)
{
  p.setBrush(QColor(220, 240, 255));
  p.setPen(QPen(Qt::black, 1.5));
  p.drawEllipse(centre, r, r);
  // The handle is thick and round-capped; for r = 8 it is about 3.6 pixels wide.
  p.setPen(QPen(Qt::black, r / 2.2, Qt::SolidLine, Qt::RoundCap));
  // d = 0.72 r puts the handle's start about 1.02 r from the centre, just past the rim, so the cap
  // meets the outline. For r = 8 the handle runs from offset (5.76, 5.76) to (14.4, 14.4).
  const double d = r * 0.72;
  p.drawLine(centre + QPointF(d, d), centre + QPointF(r * 1.8, r * 1.8));
}

QImage mousePicture(bool down)
{
  // Opaque RGB32 with a grey ground, because the picture is painted straight onto the zoom view's
  // canvas and needs no transparency.
  QImage image(62, 87, QImage::Format_RGB32);
  image.fill(QColor(192, 192, 192));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // The cable.
  p.setPen(QPen(Qt::black, 1.5));
  p.setBrush(Qt::NoBrush);
  QPainterPath cable(QPointF(31, 18));
  cable.cubicTo(QPointF(31, 8), QPointF(45, 10), QPointF(44, 1));
  p.drawPath(cable);
  // The body.
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(9, 18, 44, 64), 20, 22);
  // The buttons: the left one pressed shows dark.
  p.setBrush(down ? QColor(90, 90, 90) : QColor(235, 235, 235));
  // The left button is outlined down the centre line, across at y = 44 and up the left side, then
  // curves back to the top centre. The right button mirrors it about x = 31 and is always drawn
  // light.
  QPainterPath left;
  left.moveTo(31, 19);
  left.lineTo(31, 44);
  left.lineTo(10, 44);
  left.lineTo(10, 38);
  left.quadTo(10, 19, 31, 19);
  p.drawPath(left);
  p.setBrush(QColor(235, 235, 235));
  QPainterPath right;
  right.moveTo(31, 19);
  right.lineTo(31, 44);
  right.lineTo(52, 44);
  right.lineTo(52, 38);
  right.quadTo(52, 19, 31, 19);
  p.drawPath(right);
  if (down) {
    // Lines to show the press.
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(QPointF(4, 24), QPointF(8, 27));
    p.drawLine(QPointF(2, 32), QPointF(7, 33));
  }
  return image;
}

} // namespace

QCursor sampleCursor()
{
  QImage image = canvas(32, 32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // The tip at (1, 30) is the hot spot given to QCursor below, so sampling happens at the drop's
  // point. At scale 1.6 the dropper is about 29 pixels long on the diagonal and stays inside the
  // 32 by 32 canvas.
  drawDropper(p, QPointF(1, 30), 1.6);
  p.end();
  return QCursor(QPixmap::fromImage(image), 1, 30);
}

QCursor magnifyCursor()
{
  QImage image = canvas(32, 32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // The hot spot (11, 11) is the lens centre. The handle ends about 14 pixels further along the
  // diagonal, inside the canvas.
  drawGlass(p, QPointF(11, 11), 8);
  p.end();
  return QCursor(QPixmap::fromImage(image), 11, 11);
}

QPixmap loadGlyph()
{
  QImage image = canvas(16, 16);
  QPainter p(&image);
  p.setPen(Qt::black);
  p.setBrush(QColor(255, 220, 100));
  // The folder's back, with its tab, is drawn first; the lighter front flap at 120 is drawn over
  // its lower part.
  p.drawPolygon(QPolygon(
      {QPoint(1, 3), QPoint(6, 3), QPoint(7, 5), QPoint(13, 5), QPoint(13, 13), QPoint(1, 13)}));
  p.setBrush(QColor(255, 240, 160));
  p.drawPolygon(QPolygon({QPoint(1, 13), QPoint(4, 7), QPoint(15, 7), QPoint(13, 13)}));
  p.end();
  return QPixmap::fromImage(image);
}

QPixmap moreGlyph()
{
  QImage image = canvas(16, 16);
  QPainter p(&image);
  // A horizontal hue ramp across the swatch. The vertical shade over it lightens the top, leaves
  // the middle untouched and darkens the bottom.
  QLinearGradient hue(1, 0, 15, 0);
  hue.setColorAt(0.0, Qt::red);
  hue.setColorAt(0.2, Qt::yellow);
  hue.setColorAt(0.4, Qt::green);
  hue.setColorAt(0.6, Qt::cyan);
  hue.setColorAt(0.8, Qt::blue);
  hue.setColorAt(1.0, QColor(128, 0, 128));
  p.fillRect(QRect(1, 1, 14, 14), hue);
  QLinearGradient shade(0, 1, 0, 15);
  shade.setColorAt(0.0, QColor(255, 255, 255, 180));
  shade.setColorAt(0.5, QColor(0, 0, 0, 0));
  shade.setColorAt(1.0, QColor(0, 0, 0, 200));
  p.fillRect(QRect(1, 1, 14, 14), shade);
  p.setPen(Qt::black);
  // A 13 by 13 QRect outlined with a one-pixel pen covers pixels 1 to 14, the same 14 by 14 block
  // the fills cover.
  p.drawRect(QRect(1, 1, 13, 13));
  p.end();
  return QPixmap::fromImage(image);
}

QPixmap sampleGlyph()
{
  QImage image = canvas(16, 16);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // At scale 0.85 the dropper is about 15 pixels long on the diagonal and fits the 16 by 16 glyph
  // from its tip at (1, 15).
  drawDropper(p, QPointF(1, 15), 0.85);
  p.end();
  return QPixmap::fromImage(image);
}

QPixmap zoomGlyph()
{
  QImage image = canvas(16, 16);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  drawGlass(p, QPointF(6, 6), 4.5);
  p.end();
  return QPixmap::fromImage(image);
}

QPixmap findGlyph()
{
  QImage image = canvas(16, 16);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1.2));
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
  p.setBrush(Qt::red);
  p.drawEllipse(QPointF(8, 8), 3.5, 3.5);
  // The four crosshair strokes stop 4 pixels from the centre, just short of the red dot, whose
  // edge is at 4.5.
  p.drawLine(QPointF(8, 0), QPointF(8, 4));
  p.drawLine(QPointF(8, 12), QPointF(8, 16));
  p.drawLine(QPointF(0, 8), QPointF(4, 8));
  p.drawLine(QPointF(12, 8), QPointF(16, 8));
  p.end();
  return QPixmap::fromImage(image);
}

QImage mouseUpPicture()
{
  return mousePicture(false);
}

QImage mouseDownPicture()
{
  return mousePicture(true);
}

void registerCursors()
{
  // Both cursors are built once here and stored under their ids; the zoom window later looks them
  // up by id.
  platform::ScreenCursor::registerCursor(SampleCursorId, sampleCursor());
  platform::ScreenCursor::registerCursor(MagnifyCursorId, magnifyCursor());
}

} // namespace PickerArt
