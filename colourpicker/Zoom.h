#pragma once

#include "common/TColor.h"

#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QTimer>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QFrame;
class QLabel;
class QMenuBar;
class QSlider;
class TfrmColorPicker;

namespace platform {
class RegIniFile;
}

// The screen area the magnifier copies for the client point at screen
// position p: vw/z by vh/z pixels centred on p, pushed back inside the
// screen, and nothing when it would overlap the magnifier's own window or be
// too small to copy (a source of 2 pixels or less, or a view of 1 pixel or
// less, would make a negative stretch that mirrors the picture).
std::optional<QRect> MagnifySource(const QPoint& p, int vw, int vh, int zoom, const QRect& screen,
                                   const QRect& window);

// A 1-pixel ring on the screen around the copied area: a frameless window
// above everything that takes neither the focus nor the mouse, shaped so
// only the ring shows.
class ScreenFrame : public QWidget {
  Q_OBJECT
public:
  ScreenFrame();
  void showAround(const QRect& area); // the ring is area's outermost pixels

protected:
  void paintEvent(QPaintEvent* event) override;
};

// What lay on the screen under the ring around an area: its outermost
// pixels, taken from a copy of the area.
struct UnderRing {
  QRect area;
  std::vector<QRgb> pixels;
  static UnderRing record(const QRect& area, const QImage& shot);
  // Puts back into shot, a copy of area, every kept pixel that lies in it.
  static void restore(const std::deque<UnderRing>& rings, const QRect& area, QImage& shot);
};

// The magnified view: shows the stored picture; the mouse goes to the form.
class ZoomView : public QWidget {
  Q_OBJECT
public:
  explicit ZoomView(QWidget* parent);
  QImage Canvas;
  std::function<void(QMouseEvent*)> OnMouseDown, OnMouseMove, OnMouseUp;

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// The screen magnifier: drag from the window to an area of the screen to see
// it enlarged; point at the enlarged picture to see a colour in the picker
// dialog, and click to take it.
class TfrmZoom : public QDialog {
  Q_OBJECT

public:
  static const QString PositionName; // "Color Picker Zoom"
  static const QString HelpText;

  explicit TfrmZoom(TfrmColorPicker* picker);
  ~TfrmZoom() override;

  platform::RegIniFile* Reg = nullptr; // given by the dialog before each run
  // Shows the help text; by default a message box that is a child of this
  // window, so the window can stay on top without hiding.
  std::function<void(const QString&)> ShowHelp;

  // The steps, public so the dialog and tests can drive them.
  void Magnify(int x, int y, bool showFrame);
  void DrawSourceFrame(bool visible);
  void ShowIntroFrame();
  void FormResize();
  void FormMouseDown(const QPoint& at);
  void FormMouseMove(const QPoint& at, bool leftDown);
  void FormMouseUp();
  void FormClick();
  void trZoomChange();
  void tmrRefreshTimer();
  void tmrDelayedTimer();
  void mnuHowToUseClick();
  // Restores the stored position, or centres the window when none is stored
  // or it does not read as numbers or lies on no screen.
  void RestorePosition();

  bool magnified() const { return m_magnified; }
  bool dragging() const { return m_dragging; }
  bool frameVisible() const { return m_frameVisible; }
  QRect frameRect() const { return m_frameRect; }
  QPoint lastPoint() const { return m_last; }
  TColor lastColour() const { return m_lastColour; }
  int windowCursor() const { return m_cursorId; }
  QSize viewSize() const;
  QWidget* screenFrame() const { return m_frame; } // the ring on the screen

  QMenuBar* MainMenu1 = nullptr;
  QSlider* trZoom = nullptr;
  QFrame* bvlTop = nullptr;
  QFrame* bvlLeft = nullptr;
  QFrame* bvlBottom = nullptr;
  QFrame* bvlRight = nullptr;
  QLabel* lblHowTo = nullptr;
  ZoomView* view = nullptr;
  QTimer tmrRefresh;
  QTimer tmrDelayed;
  QImage imgMouseUp;
  QImage imgMouseDown;
  int imgMouseDownTag = 0;

protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

private:
  void setWindowCursor(int id);

  TfrmColorPicker* m_picker;
  ScreenFrame* m_frame = nullptr;
  TColor m_lastColour = 0;
  bool m_shown = false;
  bool m_dragging = false;
  bool m_magnified = false;
  bool m_frameVisible = false;
  QPoint m_last;
  QRect m_frameRect;
  // What lay under the rings of the latest steps, a bounded number of them.
  std::deque<UnderRing> m_underRings;
  static constexpr std::size_t kUnderRingsKept = 64;
  int m_cursorId = 0; // 0: the cross
};
