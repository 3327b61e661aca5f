/*
 * Tests TWhatsThis, the right-click "What's This ?" menu. A recording dialogs object stands in for
 * the real one: it logs each popup menu it is asked to show and answers from a queue. The help
 * engine records requests instead of opening windows. Each test builds widgets with control tags,
 * sends a mouse press through HandleMouseDown or a watched widget, then checks the logged menus
 * and help requests. init resets both recorders before every test, so each test sees only its own
 * calls.
 */
#include "TestEnvironment.h"

#include "common/GradientForm.h"
#include "common/WhatsThis.h"
#include "platform/Dialogs.h"
#include "platform/Help.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QWidget>
#include <QtTest>

class WhatsThisTest : public QObject {
  Q_OBJECT

private slots:
  void init();
  void cleanup();

  void versionIsFixed();
  void rightClick_data();
  void rightClick();
  void gradientFormClientAreaIsTheForm_data();
  void gradientFormClientAreaIsTheForm();
  void notChosenShowsNothing();
  void watchRoutesMousePresses();
  void noMenuObjectsLeftBehind();

private:
  // Shared with platform::Dialogs as its instance: answers queues the menu choices to return, and
  // calls logs each dialog shown, with its kind, items and position.
  std::shared_ptr<platform::RecordingDialogs> m_dialogs;
};

void WhatsThisTest::init()
{
  // A fresh recorder per test, so calls and queued answers from an earlier test cannot leak into
  // this one.
  m_dialogs = std::make_shared<platform::RecordingDialogs>();
  platform::Dialogs::setInstance(m_dialogs);
  // The help file name is part of every expected request string, for example "popup animcraft.hlp
  // 6".
  platform::HelpEngine::instance().setHelpFile("animcraft.hlp");
  platform::HelpEngine::instance().setShowWindows(false);
  platform::HelpEngine::instance().clearRequests();
}

// Unsets the global instance so nothing after the test reaches this test's recorder.
void WhatsThisTest::cleanup()
{
  platform::Dialogs::setInstance(nullptr);
}

// setVersion is ignored: both the getter and the "Version" property keep returning 1.01.
void WhatsThisTest::versionIsFixed()
{
  TWhatsThis ct;
  QCOMPARE(ct.Version(), QStringLiteral("1.01"));
  ct.setVersion("2.0");
  QCOMPARE(ct.Version(), QStringLiteral("1.01"));
  QCOMPARE(ct.property("Version").toString(), QStringLiteral("1.01"));
}

void WhatsThisTest::rightClick_data()
{
  QTest::addColumn<int>("formTag");
  QTest::addColumn<int>("panelTag");
  QTest::addColumn<int>("controlTag");
  QTest::addColumn<QString>("clicked"); // "form", "panel" or "control"
  QTest::addColumn<int>("button");
  QTest::addColumn<QString>("request"); // empty: no menu at all
  // With form tag -21 and nothing else tagged, a right click on the form asks for context help,
  // and the request ends in " 21".
  QTest::newRow("bare form opens a topic")
      << -21 << 0 << 0 << "form" << int(Qt::RightButton) << "context animcraft.hlp";
  QTest::newRow("button shows its popup")
      << -21 << 0 << 6 << "control" << int(Qt::RightButton) << "popup animcraft.hlp 6";
  // The control's tag is 0, so the panel's 5 is used, giving "popup animcraft.hlp 5".
  QTest::newRow("untagged control takes its panel's")
      << 0 << 5 << 0 << "control" << int(Qt::RightButton) << "popup animcraft.hlp 5";
  // The panel is untagged too, and the form's -21 is not reached, so no menu is shown at all.
  QTest::newRow("only one level up") << -21 << 0 << 0 << "control" << int(Qt::RightButton) << "";
  QTest::newRow("left button never") << -21 << 5 << 6 << "control" << int(Qt::LeftButton) << "";
  QTest::newRow("middle button never") << -21 << 5 << 6 << "control" << int(Qt::MiddleButton) << "";
}

void WhatsThisTest::rightClick()
{
  QFETCH(int, formTag);
  QFETCH(int, panelTag);
  QFETCH(int, controlTag);
  QFETCH(QString, clicked);
  QFETCH(int, button);
  QFETCH(QString, request);

  QWidget form;
  SetControlTag(&form, formTag);
  auto* panel = new QWidget(&form);
  SetControlTag(panel, panelTag);
  auto* control = new QPushButton("Add", panel);
  SetControlTag(control, controlTag);
  QObject* sender = clicked == "form"    ? static_cast<QObject*>(&form)
                    : clicked == "panel" ? static_cast<QObject*>(panel)
                                         : static_cast<QObject*>(control);

  TWhatsThis ct(&form);
  // Answer 0 picks the menu's first and only item.
  m_dialogs->answers.push_back(0); // the user chooses the item
  ct.HandleMouseDown(sender, static_cast<Qt::MouseButton>(button));

  const QStringList requests = platform::HelpEngine::instance().requests();
  if (request.isEmpty()) {
    QVERIFY(m_dialogs->calls.isEmpty());
    QVERIFY(requests.isEmpty());
    return;
  }
  QCOMPARE(m_dialogs->calls.size(), 1);
  QCOMPARE(m_dialogs->calls[0].kind, QStringLiteral("popupMenu"));
  QCOMPARE(m_dialogs->calls[0].items, QStringList{"&What's This ?"});
  // The menu opens 2 pixels right of and below the cursor.
  QCOMPARE(m_dialogs->calls[0].pos, QCursor::pos() + QPoint(2, 2));
  QCOMPARE(requests.size(), 1);
  // For context requests, only the prefix and the trailing 21 are checked; whatever lies between
  // them is not pinned.
  if (request.startsWith("context"))
    QVERIFY2(requests[0].startsWith(request) && requests[0].endsWith(" 21"),
             qPrintable(requests[0]));
  else
    QCOMPARE(requests[0], request);
}

void WhatsThisTest::gradientFormClientAreaIsTheForm_data()
{
  QTest::addColumn<QString>("clicked");
  QTest::addColumn<int>("controlTag");
  QTest::addColumn<QString>("request");
  QTest::newRow("untagged control on the form") << "control" << 0 << "context animcraft.hlp";
  QTest::newRow("tagged control on the form") << "control" << 6 << "popup animcraft.hlp 6";
  QTest::newRow("bare client area") << "client" << 0 << "context animcraft.hlp";
}

void WhatsThisTest::gradientFormClientAreaIsTheForm()
{
  QFETCH(QString, clicked);
  QFETCH(int, controlTag);
  QFETCH(QString, request);
  // Controls of a form with its own caption bar sit on its client area, but
  // their parent, for help, is the form.
  TGradientForm form;
  SetControlTag(&form, -21);
  auto* control = new QPushButton("Add", form.contentsWidget());
  SetControlTag(control, controlTag);
  TWhatsThis ct(&form);
  m_dialogs->answers.push_back(0);
  ct.HandleMouseDown(clicked == "control" ? static_cast<QObject*>(control)
                                          : static_cast<QObject*>(form.contentsWidget()),
                     Qt::RightButton);
  const QStringList requests = platform::HelpEngine::instance().requests();
  QCOMPARE(requests.size(), 1);
  if (request.startsWith("context"))
    QVERIFY2(requests[0].startsWith(request) && requests[0].endsWith(" 21"),
             qPrintable(requests[0]));
  else
    QCOMPARE(requests[0], request);
}

void WhatsThisTest::notChosenShowsNothing()
{
  QPushButton control("Add");
  SetControlTag(&control, 6);
  TWhatsThis ct;
  // No answer is queued here, so the menu is logged but gives no choice. The clicked tag 6 is
  // still kept as context().
  ct.HandleMouseDown(&control, Qt::RightButton); // the fake dismisses the menu
  QCOMPARE(m_dialogs->calls.size(), 1);
  QVERIFY(platform::HelpEngine::instance().requests().isEmpty());
  QCOMPARE(ct.context(), 6);
}

void WhatsThisTest::watchRoutesMousePresses()
{
  QWidget form;
  auto* label = new QLabel("Frames", &form);
  SetControlTag(label, 9);
  TWhatsThis ct(&form);
  // Watch makes real mouse presses on the label reach the handler. The later left click adds no
  // menu call.
  ct.Watch(label);
  m_dialogs->answers.push_back(0);
  QTest::mouseClick(label, Qt::RightButton);
  QTest::mouseClick(label, Qt::LeftButton);
  QCOMPARE(m_dialogs->calls.size(), 1);
  QCOMPARE(platform::HelpEngine::instance().requests(), QStringList{"popup animcraft.hlp 9"});
}

void WhatsThisTest::noMenuObjectsLeftBehind()
{
  QWidget form;
  SetControlTag(&form, 3);
  TWhatsThis ct(&form);
  // Twenty dismissed menus must leave neither extra widgets in the application nor children under
  // ct, so each menu is gone after its use.
  const auto menusBefore = QApplication::allWidgets().size();
  for (int i = 0; i < 20; ++i)
    ct.HandleMouseDown(&form, Qt::RightButton);
  QCOMPARE(m_dialogs->calls.size(), 20);
  QCOMPARE(QApplication::allWidgets().size(), menusBefore);
  QCOMPARE(ct.children().size(), 0);
}

VELMISH_TEST_MAIN(WhatsThisTest)
#include "WhatsThisTest.moc"
