// Grabs a known window from a real X server (run under xvfb-run): the screen
// source reads what is shown, and the magnifier copies it without its own
// frame.
#include "TestEnvironment.h"

#include "colourpicker/ColorPicker.h"
#include "colourpicker/Zoom.h"
#include "platform/ScreenSource.h"

#include <QApplication>
#include <QPainter>
#include <QtTest>

namespace {
// Four coloured quarters, 200 by 200.
class KnownWindow : public QWidget {
public:
  KnownWindow()
      : QWidget(nullptr,
                Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint)
  {
    setGeometry(100, 100, 200, 200);
  }

protected:
  void paintEvent(QPaintEvent*) override
  {
    QPainter p(this);
    p.fillRect(0, 0, 100, 100, QColor(255, 0, 0));
    p.fillRect(100, 0, 100, 100, QColor(0, 255, 0));
    p.fillRect(0, 100, 100, 100, QColor(0, 0, 255));
    p.fillRect(100, 100, 100, 100, QColor(250, 200, 10));
  }
};
// The known window on the screen and a magnifier beside it.
struct OverKnownWindow {
  KnownWindow window;
  TfrmColorPicker picker;
  TfrmZoom* zoom = new TfrmZoom(&picker); // freed with the picker
  bool exposed()
  {
    window.show();
    zoom->move(600, 300);
    zoom->show();
    return QTest::qWaitForWindowExposed(&window) && QTest::qWaitForWindowExposed(zoom);
  }
};

} // namespace

class MagnifierXcbTest : public QObject {
  Q_OBJECT

private slots:
  void grabsAKnownWindow()
  {
    KnownWindow w;
    w.show();
    // Exposed, the window has painted.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    platform::QtScreenSource source;
    QVERIFY(source.available());
    const QImage shot = source.grab(QRect(100, 100, 200, 200));
    QCOMPARE(shot.size(), QSize(200, 200));
    QCOMPARE(shot.pixel(10, 10), qRgb(255, 0, 0));
    QCOMPARE(shot.pixel(150, 50), qRgb(0, 255, 0));
    QCOMPARE(shot.pixel(50, 150), qRgb(0, 0, 255));
    QCOMPARE(shot.pixel(199, 199), qRgb(250, 200, 10));
  }

  void magnifierCopiesWithoutItsFrame()
  {
    OverKnownWindow shown;
    QVERIFY(shown.exposed());
    TfrmZoom* z = shown.zoom;
    // Drag to the corner where the red and green quarters meet.
    const QPoint target = z->view->mapFromGlobal(QPoint(200, 150));
    z->FormMouseDown(QPoint(20, 20));
    z->FormMouseMove(target, true);
    QVERIFY(z->magnified());
    QVERIFY(z->frameVisible());
    // The ring is on the screen once its window has been exposed and painted.
    QVERIFY(QTest::qWaitForWindowExposed(z->screenFrame()));
    const QRect source = z->frameRect();
    z->tmrRefreshTimer(); // a refresh while the ring shows
    const QImage& c = z->view->Canvas;
    const QSize v = z->viewSize();
    // Left half red, right half green, never the ring's white or black.
    QCOMPARE(c.pixel(2, v.height() / 2), qRgb(255, 0, 0));
    QCOMPARE(c.pixel(v.width() - 1, v.height() / 2), qRgb(0, 255, 0));
    // The ring itself is on the screen around the copied area.
    platform::QtScreenSource screen;
    const QImage ring = screen.grab(source);
    QVERIFY(ring.pixel(0, 0) != qRgb(255, 0, 0));
    QCOMPARE(ring.pixel(1, 1), qRgb(255, 0, 0));
    z->FormMouseUp();
  }

  // Dragging on, the ring shown around the area of the step before never
  // comes into the view: the view holds only the window's own colours.
  void dragStepsLeaveTheRingOut()
  {
    OverKnownWindow shown;
    QVERIFY(shown.exposed());
    TfrmZoom* z = shown.zoom;
    const QSize v = z->viewSize();
    const QPoint first = z->view->mapFromGlobal(QPoint(170, 170));
    z->FormMouseDown(QPoint(20, 20));
    z->FormMouseMove(first, true);
    QVERIFY(z->frameVisible());
    // The ring is on the screen once its window has been exposed and painted.
    QVERIFY(QTest::qWaitForWindowExposed(z->screenFrame()));
    for (const QPoint step : {QPoint(4, 3), QPoint(9, 6), QPoint(-5, 8)}) {
      z->FormMouseMove(first + step, true);
      QVERIFY(QTest::qWaitForWindowExposed(z->screenFrame()));
      int ring = 0;
      const QImage& c = z->view->Canvas;
      for (int x = 2; x < v.width(); ++x)
        for (int y = 2; y < v.height(); ++y) {
          const QRgb p = c.pixel(x, y);
          if (p != qRgb(255, 0, 0) && p != qRgb(0, 255, 0) && p != qRgb(0, 0, 255) &&
              p != qRgb(250, 200, 10))
            ++ring;
        }
      QCOMPARE(ring, 0);
    }
    z->FormMouseUp();
  }
};

int main(int argc, char* argv[])
{
  TestEnvironment::install();
  // This test reads a real screen.
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  MagnifierXcbTest tc;
  return QTest::qExec(&tc, argc, argv);
}
#include "MagnifierXcbTest.moc"
