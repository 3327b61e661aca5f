// The slider that acts when it is let go.
#include "TestSlimwell.h"

#include "common/MouseTrackBar.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

// A key pressed on the focused bar moves it; its release reports where it
// ended. A key held down moves the bar on with every repeat, and its release
// is told once, when it is let go: X sends a held key's repeats as release
// and press pairs, which Qt marks as repeats where it can; the ones it does
// not mark are known by the key still being down.
void TestSlimwell::trackBarKeys_data()
{
  QTest::addColumn<Qt::Orientation>("orientation");
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("start");
  QTest::addColumn<int>("repeats");
  QTest::addColumn<bool>("marked");
  QTest::addColumn<int>("expected");

  for (const Qt::Orientation o : {Qt::Vertical, Qt::Horizontal}) {
    const char* name = o == Qt::Vertical ? "vertical" : "horizontal";
    auto row = [&](const char* key, int k, int start, int expected) {
      QTest::addRow("%s, %s", name, key) << o << k << start << 0 << false << expected;
    };
    auto held = [&](const char* key, int k, int start, int repeats, bool marked, int expected) {
      QTest::addRow("%s, %s held, %s repeats", name, key, marked ? "marked" : "unmarked")
          << o << k << start << repeats << marked << expected;
    };
    row("Down", Qt::Key_Down, 20, 21);
    row("Right", Qt::Key_Right, 20, 21);
    row("Up", Qt::Key_Up, 20, 19);
    row("Left", Qt::Key_Left, 20, 19);
    row("Page Down", Qt::Key_PageDown, 20, 30);
    row("Page Up", Qt::Key_PageUp, 20, 10);
    row("Page Up at the top", Qt::Key_PageUp, 4, 0);
    row("Page Down at the bottom", Qt::Key_PageDown, 90, 95);
    row("Home", Qt::Key_Home, 20, 0);
    row("End", Qt::Key_End, 20, 95);
    held("Right", Qt::Key_Right, 20, 6, true, 27);
    held("Right", Qt::Key_Right, 20, 6, false, 27);
    held("Up", Qt::Key_Up, 3, 6, false, 0);
    held("Page Down", Qt::Key_PageDown, 60, 6, false, 95);
  }
}

void TestSlimwell::trackBarKeys()
{
  QFETCH(Qt::Orientation, orientation);
  QFETCH(int, key);
  QFETCH(int, start);
  QFETCH(int, repeats);
  QFETCH(bool, marked);
  QFETCH(int, expected);

  TMouseTrackBar bar(orientation);
  bar.setRange(0, 95);
  bar.setPageSize(10);
  bar.setPosition(start);
  bar.resize(orientation == Qt::Vertical ? QSize(30, 150) : QSize(150, 30));
  bar.show();
  bar.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&bar));
  bar.setFocus();
  QCOMPARE(QApplication::focusWidget(), &bar);
  // The keyboard as the window system has it; where the repeats are marked
  // it is not asked, as where the system cannot say.
  bool down = false;
  bar.keyHeld = [&](const QKeyEvent&) { return down && !marked; };
  QList<int> released; // the position each key-up reports
  QObject::connect(&bar, &TMouseTrackBar::keyUp, &bar,
                   [&](int k, Qt::KeyboardModifiers) { released << k << bar.Position(); });
  auto send = [&](bool press, bool repeat) {
    QTest::simulateEvent(QApplication::focusWidget(), press, key, {}, QString(), repeat);
  };

  down = true;
  send(true, false);
  for (int repeat = 0; repeat < repeats; ++repeat) {
    send(false, marked);
    send(true, marked);
    QVERIFY2(released.isEmpty(), qPrintable(QString("repeat %1").arg(repeat)));
  }
  QCOMPARE(bar.Position(), expected);
  QVERIFY(released.isEmpty());
  down = false;
  send(false, false);
  QCOMPARE(released, QList<int>({key, expected}));
}

void TestSlimwell::trackBarMouse()
{
  // Minimum at the top; a press on the track below the handle pages down,
  // and the release reports where it ended.
  TMouseTrackBar bar(Qt::Vertical);
  bar.setRange(0, 95);
  bar.setPageSize(10);
  bar.resize(30, 200);
  bar.show();
  QVERIFY(QTest::qWaitForWindowExposed(&bar));
  QSignalSpy down(&bar, &TMouseTrackBar::mouseDown);
  QList<int> released;
  QObject::connect(&bar, &TMouseTrackBar::mouseUp, &bar,
                   [&](Qt::MouseButton b, Qt::KeyboardModifiers, int, int y) {
                     released << int(b) << y << bar.Position();
                   });

  const QPoint below(bar.width() / 2, bar.height() - 5);
  QTest::mousePress(&bar, Qt::LeftButton, {}, below);
  QCOMPARE(down.size(), 1);
  QCOMPARE(bar.Position(), 10);
  QVERIFY(released.isEmpty());
  QTest::mouseRelease(&bar, Qt::LeftButton, {}, below);
  QCOMPARE(released, QList<int>({int(Qt::LeftButton), below.y(), 10}));
  // Released, the paging stops.
  QTest::qWait(600);
  QCOMPARE(bar.Position(), 10);
}
