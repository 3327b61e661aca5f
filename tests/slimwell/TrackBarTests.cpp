// The slider that acts when it is let go.
#include "TestSlimwell.h"

#include "common/MouseTrackBar.h"

#include <QSignalSpy>
#include <QTest>

void TestSlimwell::trackBarKeys_data()
{
  QTest::addColumn<Qt::Orientation>("orientation");
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("start");
  QTest::addColumn<int>("expected");

  for (const Qt::Orientation o : {Qt::Vertical, Qt::Horizontal}) {
    const char* name = o == Qt::Vertical ? "vertical" : "horizontal";
    auto row = [&](const char* key) -> QTestData& {
      return QTest::addRow("%s, %s", name, key) << o;
    };
    row("Down") << int(Qt::Key_Down) << 20 << 21;
    row("Right") << int(Qt::Key_Right) << 20 << 21;
    row("Up") << int(Qt::Key_Up) << 20 << 19;
    row("Left") << int(Qt::Key_Left) << 20 << 19;
    row("Page Down") << int(Qt::Key_PageDown) << 20 << 30;
    row("Page Up") << int(Qt::Key_PageUp) << 20 << 10;
    row("Page Up at the top") << int(Qt::Key_PageUp) << 4 << 0;
    row("Page Down at the bottom") << int(Qt::Key_PageDown) << 90 << 95;
    row("Home") << int(Qt::Key_Home) << 20 << 0;
    row("End") << int(Qt::Key_End) << 20 << 95;
  }
}

void TestSlimwell::trackBarKeys()
{
  QFETCH(Qt::Orientation, orientation);
  QFETCH(int, key);
  QFETCH(int, start);
  QFETCH(int, expected);

  TMouseTrackBar bar(orientation);
  bar.setRange(0, 95);
  bar.setPageSize(10);
  bar.setPosition(start);
  bar.resize(orientation == Qt::Vertical ? QSize(30, 150) : QSize(150, 30));
  bar.show();
  QList<int> released; // the position each key-up reports
  QObject::connect(&bar, &TMouseTrackBar::keyUp, &bar,
                   [&](int k, Qt::KeyboardModifiers) { released << k << bar.Position(); });

  QTest::keyPress(&bar, Qt::Key(key));
  QCOMPARE(bar.Position(), expected);
  QVERIFY(released.isEmpty());
  QTest::keyRelease(&bar, Qt::Key(key));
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
