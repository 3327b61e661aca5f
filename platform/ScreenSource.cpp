/*
 * Reads the screen through one replaceable global source: instance() gives a fake shared by
 * setInstance while one is set, else a function-local Qt source. pixel() and available() are built
 * only on the virtual geometry() and grab(), so real and picture-backed sources share them. The
 * picture source counts every grab and records its area before deciding whether to fail.
 */
#include "platform/ScreenSource.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

namespace platform {

namespace {
std::shared_ptr<ScreenSource>& current()
{
  static std::shared_ptr<ScreenSource> source;
  return source;
}

// The part of area that lies on the source, drawn over black.
QImage cutOut(const QImage& from, const QPoint& fromOrigin, const QRect& area)
{
  QImage out(area.size(), QImage::Format_RGB32);
  out.fill(Qt::black);
  QPainter p(&out);
  // The source is drawn shifted by fromOrigin minus the area's corner: for area (10,20 4x4) and
  // origin (0,0) it lands at (-10,-20), so source pixel (10,20) fills out's (0,0) and anything off
  // the source stays black.
  p.drawImage(fromOrigin - area.topLeft(), from);
  return out;
}
} // namespace

ScreenSource& ScreenSource::instance()
{
  static QtScreenSource qt;
  // The shared pointer keeps a set fake alive until it is replaced; the Qt source is used
  // otherwise.
  return current() ? *current() : static_cast<ScreenSource&>(qt);
}

void ScreenSource::setInstance(std::shared_ptr<ScreenSource> source)
{
  current() = std::move(source);
}

std::optional<QRgb> ScreenSource::pixel(const QPoint& at) const
{
  const QImage one = grab(QRect(at, QSize(1, 1)));
  if (one.isNull() || one.width() < 1 || one.height() < 1)
    return std::nullopt;
  return one.pixel(0, 0);
}

bool ScreenSource::available() const
{
  const QRect g = geometry();
  // An invalid geometry (no primary screen) fails before any probe grab is made.
  return g.isValid() && pixel(g.topLeft()).has_value();
}

QRect QtScreenSource::geometry() const
{
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect();
}

QImage QtScreenSource::grab(const QRect& area) const
{
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen || area.isEmpty())
    return {};
  const QPixmap shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  if (shot.isNull() || shot.width() <= 0 || shot.height() <= 0)
    return {};
  QImage image = shot.toImage().convertToFormat(QImage::Format_RGB32);
  image.setDevicePixelRatio(1.0);
  return image;
}

ImageScreenSource::ImageScreenSource(QImage screenImage, bool grabsOk)
    : screen(std::move(screenImage)), grabs(grabsOk)
{
}

QRect ImageScreenSource::geometry() const
{
  return QRect(QPoint(0, 0), screen.size());
}

QImage ImageScreenSource::grab(const QRect& area) const
{
  // Counted and recorded even when the grab fails, so tests see each attempt.
  ++grabCount;
  lastArea = area;
  if (!grabs || area.isEmpty())
    return {};
  return cutOut(screen, QPoint(0, 0), area);
}

} // namespace platform
