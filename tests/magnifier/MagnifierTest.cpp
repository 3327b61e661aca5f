/*
 * Tests the colour picker's magnifier window on a fake 1280 by 1024 screen whose pixel colours
 * encode their own coordinates, so a colour read from the view tells which screen pixel it came
 * from. init installs that screen and a recording dialogs object and clears stored settings;
 * cleanup removes them and resets the cursor. Most tests build a Shown picker with its magnifier
 * at (600, 400), call its mouse handlers and timer slots directly, and then check the source
 * rectangle, cursors, ring, view pixels, picked colour, stored position, help box and slider.
 */
#include "TestEnvironment.h"

#include "colourpicker/ColorPicker.h"
#include "colourpicker/PickerArt.h"
#include "colourpicker/Zoom.h"
#include "platform/Dialogs.h"
#include "platform/ScreenCursor.h"
#include "platform/ScreenSource.h"
#include "platform/SettingsStore.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QtTest>

Q_DECLARE_METATYPE(std::optional<QRect>)

namespace {

// The settings key under which the magnifier stores Left, Top and Window State as strings.
const QString kPositions =
    QStringLiteral("Software\\Velmish\\Color Picker\\Form Positions\\Color Picker Zoom");

// A screen whose pixel (x, y) has red x % 256, green y % 256, blue 7.
QImage patternScreen()
{
  // Blue stays 7 everywhere, so any other blue in the view, such as a white ring's 255, came from
  // something drawn on the screen. For example, pixel (300, 260) is red 44, green 4.
  QImage screen(1280, 1024, QImage::Format_RGB32);
  for (int y = 0; y < screen.height(); ++y)
    for (int x = 0; x < screen.width(); ++x)
      screen.setPixel(x, y, qRgb(x % 256, y % 256, 7));
  return screen;
}

// The pattern screen on which every ring the magnifier showed stays drawn.
class RingScreen : public platform::ImageScreenSource {
public:
  using ImageScreenSource::ImageScreenSource;
  // Draws every recorded ring as a white outline on a copy of the screen, records the requested
  // area and returns that part. Shrinking each rectangle by one keeps the one-pixel outline on the
  // rectangle's own edge pixels rather than one past its right and bottom.
  QImage grab(const QRect& area) const override
  {
    QImage shown = screen.copy();
    QPainter p(&shown);
    p.setPen(Qt::white);
    for (const QRect& r : rings)
      p.drawRect(r.adjusted(0, 0, -1, -1));
    p.end();
    lastArea = area;
    return shown.copy(area);
  }
  // Screen rectangles of rings, appended by the test after each drag step.
  QList<QRect> rings;
};

} // namespace

class MagnifierTest : public QObject {
  Q_OBJECT

  std::shared_ptr<platform::ImageScreenSource> screen;
  std::shared_ptr<platform::RecordingDialogs> dialogs;

  // A shown magnifier of a picker dialog, at (600, 400) on the fake screen.
  struct Shown {
    TfrmColorPicker picker;
    TfrmZoom* zoom;
    Shown()
    {
      zoom = new TfrmZoom(&picker);
      zoom->Reg = &picker.registry();
      zoom->move(600, 400);
      zoom->show();
      // Waiting for exposure makes the window's screen geometry real before tests map global
      // points into the view.
      QVERIFY(QTest::qWaitForWindowExposed(zoom));
    }
    // A client point of the view at a screen position.
    QPoint at(const QPoint& global) const { return zoom->view->mapFromGlobal(global); }
  };

private slots:
  void init()
  {
    // A fresh pattern is built for each test because refreshFollowsTheScreen paints the screen
    // red. Deleting the settings key keeps a position stored by one test from moving the next
    // test's window.
    screen = std::make_shared<platform::ImageScreenSource>(patternScreen());
    platform::ScreenSource::setInstance(screen);
    dialogs = std::make_shared<platform::RecordingDialogs>();
    platform::Dialogs::setInstance(dialogs);
    platform::SettingsStore::user().deleteKey(QStringLiteral("Software\\Velmish\\Color Picker"));
  }
  void cleanup()
  {
    platform::ScreenSource::setInstance(nullptr);
    platform::Dialogs::setInstance(nullptr);
    // Dragging sets the magnify cursor, so it is reset here for later tests.
    platform::ScreenCursor::set(0);
  }

  // The source area for a view of 160 by 140 on a 1280 by 1024 screen, the
  // magnifier's window at (600, 400, 211, 223).
  void sourceRectangle_data()
  {
    QTest::addColumn<QPoint>("p");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("vw");
    QTest::addColumn<int>("vh");
    QTest::addColumn<std::optional<QRect>>("source");

    using R = std::optional<QRect>;
    // Centred at factor 2, the source is 80 by 70 and starts at 300 - 40 = 260 and 300 - 35 = 265.
    QTest::newRow("centred") << QPoint(300, 300) << 2 << 160 << 140 << R(QRect(260, 265, 80, 70));
    QTest::newRow("left and top edge")
        << QPoint(10, 5) << 2 << 160 << 140 << R(QRect(0, 0, 80, 70));
    // Near an edge the rectangle is pushed back inside the screen: 1275 - 40 = 1235 becomes 1280 -
    // 80 = 1200, and at the bottom the top becomes 1024 - 70 = 954.
    QTest::newRow("right edge") << QPoint(1275, 300) << 2 << 160 << 140
                                << R(QRect(1200, 265, 80, 70));
    QTest::newRow("bottom edge") << QPoint(300, 1020) << 2 << 160 << 140
                                 << R(QRect(260, 954, 80, 70));
    QTest::newRow("factor 1") << QPoint(300, 300) << 1 << 160 << 140
                              << R(QRect(220, 230, 160, 140));
    // Sizes are truncated: 140 / 16 = 8.75 gives 8 rows, and the top is 300 - 4 = 296.
    QTest::newRow("factor 16") << QPoint(300, 300) << 16 << 160 << 140 << R(QRect(295, 296, 10, 8));
    // The source would span x 610 to 689 and y 415 to 484, inside the window's x 600 to 810 and y
    // 400 to 622, so nothing is returned.
    QTest::newRow("over the window") << QPoint(650, 450) << 2 << 160 << 140 << R();
    // The source may end at column 599, right beside the window's first column 600. At x 561 it
    // reaches column 600 and is refused.
    QTest::newRow("touching the window")
        << QPoint(560, 450) << 2 << 160 << 140 << R(QRect(520, 415, 80, 70));
    QTest::newRow("overlapping by one") << QPoint(561, 450) << 2 << 160 << 140 << R();
    // Too small to copy: the stretch would mirror the picture.
    QTest::newRow("source 2 wide") << QPoint(300, 300) << 16 << 47 << 140 << R();
    QTest::newRow("view 1 high") << QPoint(300, 300) << 1 << 160 << 1 << R();
    // 48 / 16 = 3 is the smallest size accepted, centred as 300 - 1 = 299; 47 / 16 = 2 and a
    // one-row view are refused.
    QTest::newRow("source 3 square")
        << QPoint(300, 300) << 16 << 48 << 48 << R(QRect(299, 299, 3, 3));
  }
  void sourceRectangle()
  {
    QFETCH(QPoint, p);
    QFETCH(int, zoom);
    QFETCH(int, vw);
    QFETCH(int, vh);
    QFETCH(std::optional<QRect>, source);
    QCOMPARE(MagnifySource(p, vw, vh, zoom, QRect(0, 0, 1280, 1024), QRect(600, 400, 211, 223)),
             source);
  }

  void dragMagnifiesAndPointingPicks()
  {
    Shown s;
    TfrmZoom* z = s.zoom;
    const QSize v = z->viewSize();
    QVERIFY(v.width() > 100 && v.height() > 100);
    const QPoint target = s.at(QPoint(200, 150));
    // Pressing starts a drag, which stops the refresh timer.
    z->FormMouseDown(QPoint(20, 20));
    QVERIFY(z->dragging());
    QVERIFY(!z->tmrRefresh.isActive());
    // Moving with the button held magnifies around the screen point under the cursor and switches
    // both cursors to the magnifier's.
    z->FormMouseMove(target, true);
    QCOMPARE(platform::ScreenCursor::current(), PickerArt::MagnifyCursorId);
    QCOMPARE(z->windowCursor(), PickerArt::MagnifyCursorId);
    QVERIFY(z->magnified());
    // At factor 2 the source is half the view in each direction, centred on (200, 150); a 160 by
    // 140 view would give (160, 115, 80, 70).
    const int sw = v.width() / 2, sh = v.height() / 2;
    const QRect source(200 - sw / 2, 150 - sh / 2, sw, sh);
    QCOMPARE(z->frameRect(), source);
    QVERIFY(z->frameVisible());
    // The whole area is read; the view shows it from one pixel in, inside
    // the ring.
    QCOMPARE(screen->lastArea, source);
    // Nearest-neighbour: the view's corner shows the first copied pixel as a
    // 2 by 2 block.
    QCOMPARE(z->view->Canvas.pixel(2, 2), qRgb(source.x() + 1, source.y() + 1, 7));
    QCOMPARE(z->view->Canvas.pixel(3, 3), qRgb(source.x() + 1, source.y() + 1, 7));
    // Column 4 already shows the next source column, so each source pixel covers exactly 2 by 2
    // view pixels.
    QCOMPARE(z->view->Canvas.pixel(4, 2), qRgb(source.x() + 2, source.y() + 1, 7));

    // Releasing ends the drag, hides the ring and restarts the periodic refresh.
    z->FormMouseUp();
    QVERIFY(!z->dragging());
    QVERIFY(!z->frameVisible());
    QVERIFY(z->tmrRefresh.isActive());
    // Back over the window: picking is armed and the colour shows.
    z->FormMouseMove(QPoint(4, 2), false);
    QCOMPARE(platform::ScreenCursor::current(), 0);
    QCOMPARE(z->windowCursor(), PickerArt::SampleCursorId);
    QCOMPARE(z->lastColour(), RGBToTColor(source.x() + 2, source.y() + 1, 7));
    QCOMPARE(s.picker.CurrentColour(), z->lastColour());
    // A click after arming accepts the dialog and hides it.
    z->FormClick();
    QVERIFY(!z->isVisible());
    QCOMPARE(z->result(), int(QDialog::Accepted));
  }

  void firstClickOnlyArms()
  {
    Shown s;
    TfrmZoom* z = s.zoom;
    // With real click events, the first click only arms picking and the second closes the
    // magnifier.
    QTest::mouseClick(z->view, Qt::LeftButton, {}, QPoint(30, 30));
    QVERIFY(z->isVisible());
    QCOMPARE(z->windowCursor(), PickerArt::SampleCursorId);
    QTest::mouseClick(z->view, Qt::LeftButton, {}, QPoint(30, 30));
    QVERIFY(!z->isVisible());
  }

  void overlapLeavesViewUnchanged()
  {
    Shown s;
    TfrmZoom* z = s.zoom;
    z->FormMouseDown(QPoint(20, 20));
    z->FormMouseMove(s.at(QPoint(200, 150)), true);
    const QImage before = z->view->Canvas;
    const int grabs = screen->grabCount;
    // The source around this point would overlap the magnifier, so no grab happens and the view
    // keeps its last picture.
    z->FormMouseMove(QPoint(50, 50), true); // over the magnifier itself
    QCOMPARE(screen->grabCount, grabs);
    QCOMPARE(z->view->Canvas, before);
  }

  void refreshFollowsTheScreen()
  {
    Shown s;
    TfrmZoom* z = s.zoom;
    z->FormMouseDown(QPoint(20, 20));
    z->FormMouseMove(s.at(QPoint(200, 150)), true);
    z->FormMouseUp();
    screen->screen.fill(Qt::red);
    // The refresh grabs the same area again, so the view shows the new red.
    z->tmrRefreshTimer();
    QCOMPARE(z->view->Canvas.pixel(2, 2), qRgb(255, 0, 0));
    QVERIFY(!z->frameVisible()); // the refresh shows no frame
    // Changing the factor shows the ring until the delayed timer fires once, which hides the ring
    // and stops that timer.
    z->trZoom->setValue(4);      // a new factor shows the frame for a while
    QVERIFY(z->frameVisible());
    QVERIFY(z->tmrDelayed.isActive());
    z->tmrDelayedTimer();
    QVERIFY(!z->frameVisible());
    QVERIFY(!z->tmrDelayed.isActive());
  }

  void introBeforeAnythingIsMagnified()
  {
    Shown s;
    TfrmZoom* z = s.zoom;
    // The left edge of a 62-wide picture centred in the area left of bvlRight.
    const int x = z->bvlRight->x() / 2 - 31;
    // Before anything is magnified, each delayed tick swaps between the pressed and released
    // pictures, drawn at (x, 10) and 87 high, and the timer keeps running.
    z->tmrDelayedTimer();
    QCOMPARE(z->imgMouseDownTag, 1);
    QCOMPARE(z->view->Canvas.copy(x, 10, 62, 87), z->imgMouseDown);
    z->tmrDelayedTimer();
    QCOMPARE(z->imgMouseDownTag, 0);
    QCOMPARE(z->view->Canvas.copy(x, 10, 62, 87), z->imgMouseUp);
    QVERIFY(z->tmrDelayed.isActive());
    // The picture covers rows 10 to 96, and the text starts at row 102.
    QCOMPARE(z->lblHowTo->y(), 87 + 15);
    // The whole text shows, above the view's bottom line.
    QVERIFY2(z->lblHowTo->height() >= z->lblHowTo->heightForWidth(z->lblHowTo->width()),
             qPrintable(QString("%1 < %2")
                            .arg(z->lblHowTo->height())
                            .arg(z->lblHowTo->heightForWidth(z->lblHowTo->width()))));
    QVERIFY2(z->lblHowTo->geometry().bottom() < z->bvlBottom->y(),
             qPrintable(
                 QString("%1 >= %2").arg(z->lblHowTo->geometry().bottom()).arg(z->bvlBottom->y())));
  }

  void escapeClosesKeepingColour()
  {
    Shown s;
    TfrmZoom* z = s.zoom;
    s.picker.SetCurrentColour(RGBToTColor(1, 2, 3));
    // Escape hides the magnifier without picking, so the colour set just before survives.
    QTest::keyClick(z, Qt::Key_Escape);
    QVERIFY(!z->isVisible());
    QCOMPARE(s.picker.CurrentColour(), RGBToTColor(1, 2, 3));
  }

  void hideSavesPosition()
  {
    Shown s;
    s.zoom->move(321, 234);
    s.zoom->hide();
    platform::SettingsStore& st = platform::SettingsStore::user();
    QCOMPARE(st.readString(kPositions, QStringLiteral("Left")), QStringLiteral("321"));
    QCOMPARE(st.readString(kPositions, QStringLiteral("Top")), QStringLiteral("234"));
  }

  // Stored positions: a usable one wins, anything else centres the window.
  void restorePosition_data()
  {
    QTest::addColumn<QString>("top");
    QTest::addColumn<QString>("left");
    QTest::addColumn<bool>("restored");
    QTest::newRow("stored") << "100"
                            << "150" << true;
    QTest::newRow("not a number") << "abc"
                                  << "150" << false;
    // A left of 50000 lies beyond the 1280-pixel-wide screen.
    QTest::newRow("off every screen") << "100"
                                      << "50000" << false;
    QTest::newRow("none") << ""
                          << "" << false;
  }
  void restorePosition()
  {
    QFETCH(QString, top);
    QFETCH(QString, left);
    QFETCH(bool, restored);
    platform::SettingsStore& st = platform::SettingsStore::user();
    // An empty top means nothing is written, so after init's delete no stored position exists.
    if (!top.isEmpty()) {
      st.writeString(kPositions, QStringLiteral("Top"), top);
      st.writeString(kPositions, QStringLiteral("Left"), left);
      st.writeString(kPositions, QStringLiteral("Window State"), QStringLiteral("Normal"));
    }
    TfrmColorPicker picker;
    TfrmZoom zoom(&picker);
    zoom.Reg = &picker.registry();
    zoom.RestorePosition();
    if (restored)
      QCOMPARE(zoom.pos(), QPoint(150, 100));
    else
      QCOMPARE(zoom.pos(),
               QRect(0, 0, 1280, 1024).center() - QPoint(zoom.width() / 2, zoom.height() / 2));
    // Bad or missing values fall back to centring without showing any dialog.
    QVERIFY(dialogs->calls.isEmpty());
  }

  void helpShowsOverTheWindow()
  {
    Shown s;
    TfrmZoom* z = s.zoom;
    bool checked = false;
    // The zero timer fires while the help box is the active modal widget, checks the box and then
    // accepts it; checked proves the lambda ran.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box);
      QCOMPARE(box->parentWidget(), z);
      QCOMPARE(box->text(), TfrmZoom::HelpText);
      QCOMPARE(box->windowTitle(), s.picker.windowTitle());
      QVERIFY(z->isVisible());
      QVERIFY(z->windowFlags() & Qt::WindowStaysOnTopHint);
      checked = true;
      box->accept();
    });
    z->mnuHowToUseClick();
    QVERIFY(checked);
    QVERIFY(z->isVisible());
  }

  // The factor's slider: 1 at the top, and Up moves the handle up, to a
  // smaller factor; Down the other way.
  void sliderKeysFollowTheHandle_data()
  {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("factor");
    // Starting from 2, Up and Page Up reach the minimum 1 at the top, Down gives 3, and End gives
    // the maximum 16 at the bottom.
    QTest::newRow("up") << int(Qt::Key_Up) << 1;
    QTest::newRow("down") << int(Qt::Key_Down) << 3;
    QTest::newRow("page up") << int(Qt::Key_PageUp) << 1;
    QTest::newRow("home") << int(Qt::Key_Home) << 1;
    QTest::newRow("end") << int(Qt::Key_End) << 16;
  }
  void sliderKeysFollowTheHandle()
  {
    QFETCH(int, key);
    QFETCH(int, factor);
    Shown s;
    TfrmZoom* z = s.zoom;
    QCOMPARE(z->trZoom->value(), 2);
    QVERIFY(z->trZoom->invertedAppearance()); // the smallest factor at the top
    z->trZoom->setFocus();
    QTest::keyClick(z->trZoom, Qt::Key(key));
    QCOMPARE(z->trZoom->value(), factor);
  }

  // Dragging on with the ring of each step left on the screen (as a ring
  // window taken away leaves its pixels until the windows under it paint
  // again), the view shows only what lies under the rings.
  void ringNeverCopiedIntoTheView()
  {
    auto ringScreen = std::make_shared<RingScreen>(patternScreen());
    platform::ScreenSource::setInstance(ringScreen);
    Shown s;
    TfrmZoom* z = s.zoom;
    const QSize v = z->viewSize();
    z->FormMouseDown(QPoint(20, 20));
    QPoint at = s.at(QPoint(200, 150));
    for (const QPoint step : {QPoint(0, 0), QPoint(4, 3), QPoint(9, 6), QPoint(-5, 8)}) {
      z->FormMouseMove(at + step, true);
      QVERIFY(z->frameVisible());
      // The current ring is left drawn on the fake screen before the refresh grabs it.
      ringScreen->rings << z->screenFrame()->geometry();
      z->tmrRefreshTimer(); // a refresh while the ring shows
      const QImage& c = z->view->Canvas;
      int ring = 0;
      // Every view pixel from (2, 2), where the copied picture begins, must keep blue 7; any white
      // ring pixel copied in would be counted.
      for (int x = 2; x < v.width(); ++x)
        for (int y = 2; y < v.height(); ++y)
          ring += qBlue(c.pixel(x, y)) != 7;
      QCOMPARE(ring, 0);
    }
    z->FormMouseUp();
  }

  void zoomButtonRunsTheMagnifier()
  {
    TfrmColorPicker picker;
    picker.show();
    QVERIFY(picker.btnZoom->isEnabled());
    picker.btnZoom->setChecked(true);
    // The zero timer checks that btnZoomClick has shown the magnifier with the picker's registry
    // and then closes it; afterwards the button must be unchecked.
    QTimer::singleShot(0, [&] {
      TfrmZoom* z = picker.zoomForm();
      QVERIFY(z && z->isVisible());
      QCOMPARE(z->Reg, &picker.registry());
      z->close();
    });
    picker.btnZoomClick();
    QVERIFY(!picker.btnZoom->isChecked());
  }
};

// The moc include below is needed because a Q_OBJECT class is declared in this .cpp file.
VELMISH_TEST_MAIN(MagnifierTest)
#include "MagnifierTest.moc"
