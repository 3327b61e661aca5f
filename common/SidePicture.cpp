/*
 * Paints the side picture on a TPaintBox: the box passes on paint events and left clicks as
 * signals, and DrawCorrectPicture, called from the paint handler, picks the low- or full-colour
 * resource by the screen's depth, sizes the box to the picture and draws it with its key colour
 * replaced by the box's background.
 */
#include "common/SidePicture.h"

#include "common/Resources.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {}

void TPaintBox::paintEvent(QPaintEvent*)
{
  emit paint();
}

void TPaintBox::mousePressEvent(QMouseEvent* event)
{
  m_pressed = event->button() == Qt::LeftButton;
  QWidget::mousePressEvent(event);
}

void TPaintBox::mouseReleaseEvent(QMouseEvent* event)
{
  const bool wasPressed = m_pressed;
  m_pressed = false;
  // A click needs both a left press and a left release inside the box; releasing outside it emits
  // nothing.
  if (wasPressed && event->button() == Qt::LeftButton &&
      rect().contains(event->position().toPoint()))
    emit click();
  QWidget::mouseReleaseEvent(event);
}

namespace {
int g_bitsPerPixelOverride = 0;
}

int ScreenBitsPerPixel()
{
  if (g_bitsPerPixelOverride > 0)
    return g_bitsPerPixelOverride;
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    return screen->depth();
  // With no primary screen the depth counts as 24, so the full-colour picture is chosen.
  return 24;
}

void SetScreenBitsPerPixelOverride(int bitsPerPixel)
{
  g_bitsPerPixelOverride = bitsPerPixel;
}

QString ChooseSidePicture(const QString& LowColourRes, const QString& FullColourRes,
                          int bitsPerPixel)
{
  return bitsPerPixel <= 8 ? LowColourRes : FullColourRes;
}

QImage BrushCopyPicture(const QImage& picture, const QColor& brush)
{
  QImage out = picture.convertToFormat(QImage::Format_RGB32);
  if (out.isNull() || out.width() == 0 || out.height() == 0)
    return out;
  // Both sides are forced opaque, so only the RGB value decides whether a pixel matches the
  // bottom-left key colour.
  const QRgb key = out.pixel(0, out.height() - 1) | 0xFF000000u;
  const QRgb fill = brush.rgb() | 0xFF000000u;
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      if ((line[x] | 0xFF000000u) == key)
        line[x] = fill;
    }
  }
  return out;
}

void DrawCorrectPicture(const QString& LowColourRes, const QString& FullColourRes,
                        QWidget* PaintBox)
{
  if (!PaintBox)
    return;
  const QString name = ChooseSidePicture(LowColourRes, FullColourRes, ScreenBitsPerPixel());
  const QImage bitmap = resources::loadBitmap(name);
  if (PaintBox->size() != bitmap.size())
    PaintBox->resize(bitmap.size());
  const QColor brush = PaintBox->palette().color(PaintBox->backgroundRole());
  QPainter painter(PaintBox);
  painter.drawImage(QPoint(0, 0), BrushCopyPicture(bitmap, brush));
}
