#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <memory>
#include <optional>

namespace platform {

// Reading what the screen shows (the display's device context in the
// system). Pictures are in device pixels. A platform that refuses screen
// grabs (native Wayland gives an empty picture) reports itself unavailable
// through a probe grab, so callers disable sampling rather than guessing by
// platform name. Tests replace the instance with an ImageScreenSource.
class ScreenSource {
public:
  virtual ~ScreenSource() = default;

  static ScreenSource& instance(); // the Qt implementation unless a fake was set
  static void setInstance(std::shared_ptr<ScreenSource> source); // nullptr restores Qt's

  // The primary screen's rectangle in screen coordinates.
  virtual QRect geometry() const = 0;
  // The area as shown now; a null image when the grab fails. Parts outside
  // every screen read as black.
  virtual QImage grab(const QRect& area) const = 0;

  // The colour of one screen pixel, std::nullopt when it cannot be read.
  std::optional<QRgb> pixel(const QPoint& at) const;
  // Whether a 1x1 grab gives a picture.
  bool available() const;
};

class QtScreenSource : public ScreenSource {
public:
  QRect geometry() const override;
  QImage grab(const QRect& area) const override;
};

// A screen made of a picture, placed at the origin: for tests, and wherever
// a fixed picture stands for the display.
class ImageScreenSource : public ScreenSource {
public:
  explicit ImageScreenSource(QImage screen, bool grabs = true);
  QRect geometry() const override;
  QImage grab(const QRect& area) const override;

  QImage screen;
  bool grabs; // false: every grab fails, as on a platform that refuses them
  mutable int grabCount = 0;
  mutable QRect lastArea;
};

} // namespace platform
