/*
 * Drives the wizard pages jskfm, op1fm, op1afm, op2fm, op3fm and op4fm through a FormsFixture
 * built at the start of each test, which records host calls, dialog calls and program
 * terminations. A test picks a tool on jskfm, walks to the page that tool leads to, fills fields
 * or clicks buttons, and then checks which page is visible, which messages came up and which host
 * methods were called, in what order. Each data-driven test pairs a _data function that adds rows
 * with a body that fetches the same columns in the same order. State the pages keep in shared() is
 * checked where a step must set or clear it: ReturnPage, HeadText and CursorText.
 */
#include "JskTest.h"
#include "Support.h"

#include "TestEnvironment.h"

#include "jsk/Forms.h"
#include "jsk/Insertion.h"
#include "jsk/RadioGroup.h"
#include "jsk/jskool.h"
#include "jsk/op1.h"
#include "jsk/op1a.h"
#include "jsk/op2.h"
#include "jsk/op3.h"
#include "jsk/op4.h"

#include "common/HostLink.h"
#include "platform/Dialogs.h"
#include "platform/Folders.h"
#include "platform/Help.h"
#include "platform/WindowMessages.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace jsk;

namespace {

void rightClick(QWidget* w)
{
  // Sends a mouse-reason context menu event straight to w at local point (2,2), with the matching
  // global point, so the widget's own context menu handling runs without moving a real mouse.
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), w->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(w, &event);
}

} // namespace

void JskTest::startUp()
{
  // Building the fixture brings up the tool list; the checks below pin its start state: the host
  // was found, only jskfm is visible, the first tool and the first display mode are chosen, seven
  // tools are listed, and getapppath is the only host call so far.
  FormsFixture f;
  QVERIFY(jskfm->HostFound());
  QCOMPARE(FormsFixture::visible(), QStringList{"jskfm"});
  QCOMPARE(jskfm->Caption(), QString("Scriptery - 1.02"));
  QCOMPARE(jskfm->ItemIndex(), 0);
  QCOMPARE(jskfm->rg1->ItemIndex(), 0);
  QCOMPARE(jskfm->lb1()->count(), 7);
  QCOMPARE(jskfm->lb1()->item(4)->text(), QString("ISP Cost Calculator"));
  QCOMPARE(f.host->methods(), QStringList{"getapppath"});
  // The help file path must end with the file name and the topic, joined by '>'.
  QVERIFY(platform::HelpEngine::instance().helpFile().endsWith("/jskools.hlp>concepjs"));
  QCOMPARE(shared().ReturnPage, 1);
  QCOMPARE(f.terminations, 0);
  QVERIFY(f.dialogs->calls.isEmpty());
  // At once, Preview shows the clock as a whole page.
  jskfm->bb2Click();
  // Tool 0 with mode 0 gives clock.htm, and the page is looked up in the program folder.
  QCOMPARE(f.host->calls.last().method, QString("browserpreview"));
  QCOMPARE(f.host->calls.last().args, QStringList{platform::programFolder() + "/clock.htm"});
}

void JskTest::noHostAtStart()
{
  // Passing false makes the fixture start without a host, so startup reports this in a single
  // message dialog and leaves no tool chosen (-1).
  FormsFixture f(false);
  QVERIFY(!jskfm->HostFound());
  QCOMPARE(f.dialogs->calls.size(), 1);
  QCOMPARE(f.dialogs->calls.at(0).kind, QString("messageDlg"));
  QCOMPARE(f.dialogs->calls.at(0).text,
           QString("This program can only be run from within Tandril. Please start Tandril and "
                   "try again."));
  QCOMPARE(jskfm->ItemIndex(), -1);
  // The pages exist all the same.
  QVERIFY(op1fm && op1afm && op2fm && op3fm && op4fm);
}

void JskTest::preview_data()
{
  // tool is the jskfm item index (-1 for none) and mode is the rg1 item index; each row names the
  // page Preview must send. In these rows every mode 2 case sends test.htm whatever the tool, even
  // with none, and the popup sends fmpopup.htm in both mode 0 and mode 1.
  QTest::addColumn<int>("tool");
  QTest::addColumn<int>("mode");
  QTest::addColumn<QString>("page"); // empty: nothing is sent
  QTest::newRow("clock whole") << 0 << 0 << "clock.htm";
  QTest::newRow("clock frame") << 0 << 1 << "fmclock.htm";
  QTest::newRow("timer frame") << 1 << 1 << "fmtimer.htm";
  QTest::newRow("search whole") << 2 << 0 << "srch.htm";
  QTest::newRow("buttons frame") << 3 << 1 << "fmanbt.htm";
  QTest::newRow("cost whole") << 4 << 0 << "time2.htm";
  QTest::newRow("cost frame") << 4 << 1 << "fmcost.htm";
  QTest::newRow("popup whole") << 5 << 0 << "fmpopup.htm";
  QTest::newRow("popup frame") << 5 << 1 << "fmpopup.htm";
  QTest::newRow("jump whole") << 6 << 0 << "jlist.htm";
  QTest::newRow("jump buttons") << 6 << 2 << "test.htm";
  QTest::newRow("timer buttons") << 1 << 2 << "test.htm";
  QTest::newRow("no tool whole") << -1 << 0 << "";
  QTest::newRow("no tool frame") << -1 << 1 << "";
  QTest::newRow("no tool buttons") << -1 << 2 << "test.htm";
}

void JskTest::preview()
{
  QFETCH(int, tool);
  QFETCH(int, mode);
  QFETCH(QString, page);
  FormsFixture f;
  // Drops the getapppath call made at startup, so only the calls Preview makes remain.
  f.host->calls.clear();
  jskfm->setItemIndex(tool);
  jskfm->rg1->setItemIndex(mode);
  jskfm->bb2Click();
  // An empty page means no tool in mode 0 or 1: no host call at all, and a single message.
  if (page.isEmpty()) {
    QVERIFY(f.host->calls.isEmpty());
    QCOMPARE(f.messages(), QStringList{"No Javascript tool has been selected."});
    return;
  }
  QCOMPARE(f.host->methods(), QStringList{"browserpreview"});
  QCOMPARE(f.host->calls.at(0).args, QStringList{platform::programFolder() + "/" + page});
  // The page itself lies beside the program.
  QVERIFY2(QFile::exists(TestEnvironment::binDir() + "/" + page), qPrintable(page));
}

void JskTest::nextAndBack_data()
{
  // first is the page Next leads to from the tool list, and returnPage is the value ReturnPage
  // must hold afterwards: 1 for the tools that go straight to op1fm, otherwise the digit in the
  // name of the builder page (op2fm gives 2).
  QTest::addColumn<int>("tool");
  QTest::addColumn<QString>("first");
  QTest::addColumn<int>("returnPage");
  QTest::newRow("clock") << 0 << "op1fm" << 1;
  QTest::newRow("timer") << 1 << "op1fm" << 1;
  QTest::newRow("search") << 2 << "op1fm" << 1;
  QTest::newRow("buttons") << 3 << "op2fm" << 2;
  QTest::newRow("cost") << 4 << "op1fm" << 1;
  QTest::newRow("popup") << 5 << "op3fm" << 3;
  QTest::newRow("jump list") << 6 << "op4fm" << 4;
}

void JskTest::nextAndBack()
{
  QFETCH(int, tool);
  QFETCH(QString, first);
  QFETCH(int, returnPage);
  FormsFixture f;
  // Stale texts are put in first, so the check below shows that choosing a tool clears them.
  shared().HeadText = "left over";
  shared().CursorText = "left over";
  f.chooseTool(tool);
  QCOMPARE(FormsFixture::visible(), QStringList{first});
  QVERIFY(shared().HeadText.isEmpty() && shared().CursorText.isEmpty());
  QCOMPARE(shared().ReturnPage, returnPage);

  // A double click does the same as Next.
  // Fill the builder pages so that their Next lets the user on.
  op2fm->Buttons = {{"a.gif", "b.gif", "A", "a.htm"}};
  op2fm->ListBox1()->addItem("A");
  op4fm->e2()->setText("go.gif");
  op4fm->Jumps = {{"A", "a.htm"}};
  op4fm->ListBox1()->addItem("A");
  // Tools whose first page is op1fm need no step here: they are already on op1fm.
  if (first == "op2fm")
    op2fm->bb1Click();
  else if (first == "op3fm")
    op3fm->BitBtn1Click();
  else if (first == "op4fm")
    op4fm->bb1Click();
  QCOMPARE(FormsFixture::visible(), QStringList{"op1fm"});

  // Back from the options page goes to the page the tool came through...
  button(op1fm, "bb2")->click();
  QCOMPARE(FormsFixture::visible(), QStringList{first == "op1fm" ? "jskfm" : first});
  // ...and Back from there to the tool list.
  if (first == "op2fm")
    button(op2fm, "bb2")->click();
  else if (first == "op3fm")
    button(op3fm, "BitBtn2")->click();
  else if (first == "op4fm")
    button(op4fm, "bb3")->click();
  QCOMPARE(FormsFixture::visible(), QStringList{"jskfm"});
  // Coming back to the tool list resets ReturnPage to 1.
  QCOMPARE(shared().ReturnPage, 1);

  // Double-click on the tool list: the same as Next.
  QListWidget* list = jskfm->lb1();
  list->setCurrentRow(tool);
  // The signal is emitted by hand with the row already made current, so the handler sees the same
  // selection that Next would.
  emit list->itemDoubleClicked(list->item(tool));
  QCOMPARE(FormsFixture::visible(), QStringList{first});
  // None of these moves between pages may end the program.
  QCOMPARE(f.terminations, 0);
}

void JskTest::nextWithoutTool()
{
  FormsFixture f;
  // With -1 no tool is chosen; Next must show the message and stay on jskfm.
  jskfm->setItemIndex(-1);
  button(jskfm, "BitBtn1")->click();
  QCOMPARE(f.messages(), QStringList{"No Javascript tool has been selected."});
  QCOMPARE(FormsFixture::visible(), QStringList{"jskfm"});
}

void JskTest::optionsDefaults_data()
{
  // In these rows e1 and e3 start with the tool's caption from the list, and e2 with the caption's
  // first three characters plus .htm: Search Pad gives Sea.htm, ISP Cost Calculator gives ISP.htm.
  QTest::addColumn<int>("tool");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<QString>("fileName");
  QTest::newRow("jump list") << 6 << "Jump List"
                             << "Jum.htm";
  QTest::newRow("cost") << 4 << "ISP Cost Calculator"
                        << "ISP.htm";
  QTest::newRow("search") << 2 << "Search Pad"
                          << "Sea.htm";
  QTest::newRow("clock") << 0 << "Clock"
                         << "Clo.htm";
}

void JskTest::optionsDefaults()
{
  QFETCH(int, tool);
  QFETCH(QString, caption);
  QFETCH(QString, fileName);
  FormsFixture f;
  jskfm->setItemIndex(tool);
  // ShowPage is called directly, without going through the tool list's Next.
  ShowPage(jskfm, op1fm);
  QCOMPARE(op1fm->e1()->text(), caption);
  QCOMPARE(op1fm->e2()->text(), fileName);
  QCOMPARE(op1fm->e3()->text(), caption);

  // Each showing resets the three fields, also on the way back from the
  // window options; the display method stays.
  op1fm->e1()->setText("Mine");
  op1fm->e2()->setText("mine.htm");
  // After the index is set, the click handler is called by hand, so the page reacts as it would to
  // a click.
  op1fm->rg1->setItemIndex(1);
  op1fm->rg1Click();
  // With mode 1, bb1 leads on to op1afm; its Back shows op1fm again, which must restore e1 and e2
  // to the defaults yet keep mode 1.
  op1fm->bb1Click();
  QCOMPARE(FormsFixture::visible(), QStringList{"op1afm"});
  button(op1afm, "bb2")->click();
  QCOMPARE(op1fm->e1()->text(), caption);
  QCOMPARE(op1fm->e2()->text(), fileName);
  QCOMPARE(op1fm->rg1->ItemIndex(), 1);
}

// An Alt+letter that no control on the page takes is never typed into its
// fields.
void JskTest::altLetterNotTypedInOptions()
{
  FormsFixture f;
  jskfm->setItemIndex(ToolClock);
  ShowPage(jskfm, op1fm);
  // Key clicks go to the focus widget, so the window must be exposed before focus is set.
  QVERIFY(QTest::qWaitForWindowExposed(op1fm));
  op1fm->e1()->setFocus();
  // The cursor goes to the end, so any letter typed would be appended to the caption.
  op1fm->e1()->end(false);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::AltModifier);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::AltModifier);
  // After both keys the field must still hold the clock's default caption, unchanged.
  QCOMPARE(op1fm->e1()->text(), QString("Clock"));
}

void JskTest::displayMethodControls_data()
{
  // method is the rg1 item clicked; the row gives bb1's caption and whether the file name controls
  // (Label2, e2) and the button caption controls (Label3, e3) are enabled. In-page needs neither
  // and finishes at once; automatic needs a file name but no button caption.
  QTest::addColumn<int>("method");
  QTest::addColumn<QString>("next");
  QTest::addColumn<bool>("fileName");
  QTest::addColumn<bool>("buttonCaption");
  QTest::newRow("in page") << 0 << "Finished" << false << false;
  QTest::newRow("button") << 1 << "Next >>" << true << true;
  QTest::newRow("automatic") << 2 << "Next >>" << true << false;
}

void JskTest::displayMethodControls()
{
  QFETCH(int, method);
  QFETCH(QString, next);
  QFETCH(bool, fileName);
  QFETCH(bool, buttonCaption);
  FormsFixture f;
  f.chooseTool(ToolClock);
  // A real click on the item, so the page's own click handling updates the other controls.
  op1fm->rg1->item(method)->click();
  QCOMPARE(op1fm->bb1()->text(), next);
  QCOMPARE(op1fm->findChild<QLabel*>("Label2")->isEnabled(), fileName);
  QCOMPARE(op1fm->e2()->isEnabled(), fileName);
  QCOMPARE(op1fm->findChild<QLabel*>("Label3")->isEnabled(), buttonCaption);
  QCOMPARE(op1fm->e3()->isEnabled(), buttonCaption);
}

void JskTest::popupWindowNeverInPage()
{
  FormsFixture f;
  // Mode 0 is set beforehand, so the test shows that choosing the popup tool overrides it.
  op1fm->rg1->setItemIndex(0);
  f.chooseTool(ToolPopupWindow);
  op3fm->BitBtn1Click(); // an empty memo is fine
  QCOMPARE(FormsFixture::visible(), QStringList{"op1fm"});
  // Leaving op3fm must switch the display method to 2 and make bb1 read Next >>.
  QCOMPARE(op1fm->rg1->ItemIndex(), 2);
  QCOMPARE(op1fm->bb1()->text(), QString("Next >>"));
  // Clicking mode 0 again must not take: the index stays 2 and the caption stays Next >>.
  op1fm->rg1->item(0)->click();
  QCOMPARE(op1fm->rg1->ItemIndex(), 2);
  QCOMPARE(op1fm->bb1()->text(), QString("Next >>"));
}

void JskTest::buttonListAdd_data()
{
  QTest::addColumn<QStringList>("fields"); // Edit1 .. Edit4
  // messages lists every complaint in field order; an empty list means the entry is added.
  QTest::addColumn<QStringList>("messages");
  const QString m1 = "You need to have text in the Default Image box.";
  const QString m2 = "You need to have text in the MouseOver Image box.";
  const QString m3 = "You need to have text in the Image Text box.";
  const QString m4 = "You need to have text in the URL Target box.";
  QTest::newRow("all four") << QStringList{"/i/a.gif", "/i/b.gif", "A", "a.htm"} << QStringList();
  QTest::newRow("none") << QStringList{"", "", "", ""} << QStringList{m1, m2, m3, m4};
  QTest::newRow("no text") << QStringList{"/i/a.gif", "/i/b.gif", "", "a.htm"} << QStringList{m3};
  QTest::newRow("no images") << QStringList{"", "", "A", "a.htm"} << QStringList{m1, m2};
  QTest::newRow("no url") << QStringList{"/i/a.gif", "/i/b.gif", "A", ""} << QStringList{m4};
  // The host's list of pictures to copy is split at ";": such a name would
  // be linked but never copied.
  const auto semicolon = [](const QString& picture) {
    // Builds the refusal with the picture's full path, worded as the page must word it.
    return "The picture " + picture +
           " cannot be copied beside your document: its name holds \";\". Please rename the "
           "picture.";
  };
  // A blank and a non-ASCII letter beside the semicolon check that the path is reported exactly as
  // it was typed.
  QTest::newRow("a mouse-over picture with ;")
      << QStringList{"/i/a.gif", QString::fromUtf8("/i/m;x \u00e9.gif"), "A", "a.htm"}
      << QStringList{semicolon(QString::fromUtf8("/i/m;x \u00e9.gif"))};
  QTest::newRow("a default picture with ;") << QStringList{"/i;j/a.gif", "/i/b.gif", "A", "a.htm"}
                                            << QStringList{semicolon("/i;j/a.gif")};
}

void JskTest::buttonListAdd()
{
  QFETCH(QStringList, fields);
  QFETCH(QStringList, messages);
  FormsFixture f;
  f.chooseTool(ToolAnimatedButtons);
  // Edit(i) counts from 1, so fields[0] goes into Edit(1).
  for (int i = 0; i < 4; ++i)
    op2fm->Edit(i + 1)->setText(fields.at(i));
  // Clicking SpeedButton2 runs the add step under test.
  op2fm->findChild<QToolButton*>("SpeedButton2")->click();
  QCOMPARE(f.messages(), messages);
  const bool added = messages.isEmpty();
  QCOMPARE(op2fm->ListBox1()->count(), added ? 1 : 0);
  QCOMPARE(op2fm->Buttons.size(), added ? 1 : 0);
  if (added) {
    // The list shows only the third field, the button's text, while Buttons keeps all four fields
    // in their order.
    QCOMPARE(op2fm->ListBox1()->item(0)->text(), fields.at(2));
    const ButtonEntry& b = op2fm->Buttons.at(0);
    QCOMPARE((QStringList{b.defaultImage, b.overImage, b.text, b.url}), fields);
  }
  // The fields keep their text.
  for (int i = 0; i < 4; ++i)
    QCOMPARE(op2fm->Edit(i + 1)->text(), fields.at(i));
}

void JskTest::buttonListNext_data()
{
  // Both size checks share one message; with no buttons a second message follows it. Width and
  // height are only checked for being empty, so text that is not a number passes.
  QTest::addColumn<QString>("width");
  QTest::addColumn<QString>("height");
  QTest::addColumn<int>("buttons");
  QTest::addColumn<QStringList>("messages");
  const QString size = "You need to specify an Image Height and an Image Width.";
  const QString empty = "There is nothing to insert into your HTML document.";
  QTest::newRow("fine") << "20"
                        << "20" << 1 << QStringList();
  QTest::newRow("no width") << ""
                            << "20" << 1 << QStringList{size};
  QTest::newRow("no height") << "20"
                             << "" << 1 << QStringList{size};
  QTest::newRow("no buttons") << "20"
                              << "20" << 0 << QStringList{empty};
  QTest::newRow("nothing") << ""
                           << "" << 0 << QStringList{size, empty};
  QTest::newRow("not a number passes") << "wide"
                                       << "x" << 1 << QStringList();
}

void JskTest::buttonListNext()
{
  QFETCH(QString, width);
  QFETCH(QString, height);
  QFETCH(int, buttons);
  QFETCH(QStringList, messages);
  FormsFixture f;
  f.chooseTool(ToolAnimatedButtons);
  op2fm->e1()->setText(width);
  op2fm->e2()->setText(height);
  // Buttons and ListBox1 are filled together, so the page sees matching entries.
  for (int i = 0; i < buttons; ++i) {
    op2fm->Buttons.append(ButtonEntry{"a", "b", "c", "d"});
    op2fm->ListBox1()->addItem("c");
  }
  button(op2fm, "bb1")->click();
  QCOMPARE(f.messages(), messages);
  // Any message keeps the user on op2fm; with none the wizard moves on to op1fm.
  QCOMPARE(FormsFixture::visible(), QStringList{messages.isEmpty() ? "op1fm" : "op2fm"});
}

void JskTest::listDelete_data()
{
  // selected is the row highlighted before Delete (-1 for none), left is the labels that remain,
  // and selectedAfter is the row that must be current and selected afterwards. Deleting row 1 of
  // three leaves row 1, now C, selected; deleting the last row leaves nothing selected instead of
  // moving up.
  QTest::addColumn<bool>("jumpList");
  QTest::addColumn<int>("selected");
  QTest::addColumn<QStringList>("left");
  QTest::addColumn<int>("selectedAfter");
  // The same four cases run for both lists, told apart by the prefix of the row name.
  for (const bool jump : {false, true}) {
    const QByteArray prefix = jump ? "jump list " : "buttons ";
    QTest::newRow(prefix + "second of three") << jump << 1 << QStringList{"A", "C"} << 1;
    QTest::newRow(prefix + "first of three") << jump << 0 << QStringList{"B", "C"} << 0;
    QTest::newRow(prefix + "last of three") << jump << 2 << QStringList{"A", "B"} << -1;
    QTest::newRow(prefix + "nothing selected") << jump << -1 << QStringList{"A", "B", "C"} << -1;
  }
}

void JskTest::listDelete()
{
  QFETCH(bool, jumpList);
  QFETCH(int, selected);
  QFETCH(QStringList, left);
  QFETCH(int, selectedAfter);
  FormsFixture f;
  f.chooseTool(jumpList ? ToolJumpList : ToolAnimatedButtons);
  QListWidget* list = jumpList ? op4fm->ListBox1() : op2fm->ListBox1();
  // Entries go in through each page's own add handler, so the list and the records behind it start
  // in step.
  for (const QString& name : QStringList{"A", "B", "C"}) {
    if (jumpList) {
      op4fm->Edit1()->setText(name);
      op4fm->Edit2()->setText(name.toLower() + ".htm");
      op4fm->bb4Click();
    } else {
      for (int i = 1; i <= 4; ++i)
        op2fm->Edit(i)->setText(i == 3 ? name : name.toLower() + QString::number(i));
      op2fm->bb4Click();
    }
  }
  if (selected >= 0)
    list->setCurrentRow(selected, QItemSelectionModel::ClearAndSelect);
  else
    list->clearSelection();
  list->setFocus();
  // Delete is pressed as a key on the focused list rather than by calling a handler.
  QTest::keyClick(list, Qt::Key_Delete);

  QStringList shown;
  for (int i = 0; i < list->count(); ++i)
    shown << list->item(i)->text();
  QCOMPARE(shown, left);
  // The records behind the list must lose the same entry, and the survivors must keep their own
  // fields, so removing the wrong index shows up as a mismatch.
  QStringList records;
  if (jumpList)
    for (const JumpEntry& j : op4fm->Jumps) {
      records << j.label;
      QCOMPARE(j.target, j.label.toLower() + ".htm");
    }
  else
    for (const ButtonEntry& b : op2fm->Buttons) {
      records << b.text;
      QCOMPARE(b.url, b.text.toLower() + "4");
      QCOMPARE(b.defaultImage, b.text.toLower() + "1");
    }
  QCOMPARE(records, left);
  const QListWidgetItem* current = list->currentItem();
  // A current item that is not selected counts as no selection.
  QCOMPARE(current && current->isSelected() ? list->row(current) : -1, selectedAfter);
}

void JskTest::jumpListAdd_data()
{
  // Each empty field gives its own message, the label's first.
  QTest::addColumn<QString>("label");
  QTest::addColumn<QString>("target");
  QTest::addColumn<QStringList>("messages");
  const QString noLabel = "You must have something in the Label box.";
  const QString noTarget = "You must have something in the URL Target box.";
  QTest::newRow("both") << "News"
                        << "news.htm" << QStringList();
  QTest::newRow("no label") << ""
                            << "news.htm" << QStringList{noLabel};
  QTest::newRow("no target") << "News"
                             << "" << QStringList{noTarget};
  QTest::newRow("neither") << ""
                           << "" << QStringList{noLabel, noTarget};
}

void JskTest::jumpListAdd()
{
  QFETCH(QString, label);
  QFETCH(QString, target);
  QFETCH(QStringList, messages);
  FormsFixture f;
  f.chooseTool(ToolJumpList);
  op4fm->Edit1()->setText(label);
  op4fm->Edit2()->setText(target);
  // On op4fm, SpeedButton1 runs the add step; the browse button there is sb1 (see
  // browseForImages).
  op4fm->findChild<QToolButton*>("SpeedButton1")->click();
  QCOMPARE(f.messages(), messages);
  QCOMPARE(op4fm->Jumps.size(), messages.isEmpty() ? 1 : 0);
  QCOMPARE(op4fm->ListBox1()->count(), messages.isEmpty() ? 1 : 0);
  if (messages.isEmpty()) {
    QCOMPARE(op4fm->Jumps.at(0).label, label);
    QCOMPARE(op4fm->Jumps.at(0).target, target);
    QCOMPARE(op4fm->ListBox1()->item(0)->text(), label);
  }
}

void JskTest::jumpListNext_data()
{
  // image is e2's text and entries is how many jumps are seeded. The image check comes first, and
  // a name holding ';' gets the same refusal as on the buttons page.
  QTest::addColumn<QString>("image");
  QTest::addColumn<int>("entries");
  QTest::addColumn<QStringList>("messages");
  const QString noImage = "You must choose an image to click";
  const QString noItems = "You have no items in your list";
  QTest::newRow("fine") << "/i/go.gif" << 2 << QStringList();
  QTest::newRow("no image") << "" << 2 << QStringList{noImage};
  QTest::newRow("no entries") << "/i/go.gif" << 0 << QStringList{noItems};
  QTest::newRow("neither") << "" << 0 << QStringList{noImage, noItems};
  QTest::newRow("a picture with ;")
      << "/i/go;1.gif" << 2
      << QStringList{"The picture /i/go;1.gif cannot be copied beside your document: its name "
                     "holds \";\". Please rename the picture."};
}

void JskTest::jumpListNext()
{
  QFETCH(QString, image);
  QFETCH(int, entries);
  QFETCH(QStringList, messages);
  FormsFixture f;
  f.chooseTool(ToolJumpList);
  op4fm->e2()->setText(image);
  for (int i = 0; i < entries; ++i) {
    op4fm->Jumps.append(JumpEntry{"L", "t.htm"});
    op4fm->ListBox1()->addItem("L");
  }
  button(op4fm, "bb1")->click();
  QCOMPARE(f.messages(), messages);
  QCOMPARE(FormsFixture::visible(), QStringList{messages.isEmpty() ? "op1fm" : "op4fm"});
}

void JskTest::cancelAndCloseEndProgram_data()
{
  // cancel names the button captioned Cancel on each page; only op4fm calls it BitBtn1.
  QTest::addColumn<QString>("form");
  QTest::addColumn<QString>("cancel");
  QTest::newRow("tool list") << "jskfm"
                             << "bb3";
  QTest::newRow("options") << "op1fm"
                           << "bb3";
  QTest::newRow("window options") << "op1afm"
                                  << "bb3";
  QTest::newRow("buttons") << "op2fm"
                           << "bb3";
  QTest::newRow("popup text") << "op3fm"
                              << "bb3";
  QTest::newRow("jump list") << "op4fm"
                             << "BitBtn1";
}

void JskTest::cancelAndCloseEndProgram()
{
  QFETCH(QString, form);
  QFETCH(QString, cancel);
  FormsFixture f;
  // Maps the row names to the page objects, so one test body serves all six pages.
  const QMap<QString, QWidget*> forms{{"jskfm", jskfm}, {"op1fm", op1fm}, {"op1afm", op1afm},
                                      {"op2fm", op2fm}, {"op3fm", op3fm}, {"op4fm", op4fm}};
  QWidget* page = forms.value(form);
  QVERIFY(page);
  // Shows the page as if it had been reached from the tool list.
  ShowPage(jskfm, page);
  QPushButton* b = button(page, cancel.toLatin1());
  QCOMPARE(b->text(), QString("Cancel"));
  b->click();
  // Each Cancel and each closed window count one termination in the fixture.
  QCOMPARE(f.terminations, 1);
  page->close();
  QCOMPARE(f.terminations, 2);
}

void JskTest::whatsThisPopups_data()
{
  // popup is the number the help request must end with. Label2 and e2 share 10, and gb1, cb4 and
  // e4 on op1afm all share 12.
  QTest::addColumn<QString>("form");
  QTest::addColumn<QString>("control");
  QTest::addColumn<int>("popup"); // 0: the menu shows, its item shows nothing
  QTest::newRow("caption label") << "op1fm"
                                 << "Label1" << 0;
  QTest::newRow("caption field") << "op1fm"
                                 << "e1" << 8;
  QTest::newRow("file name label") << "op1fm"
                                   << "Label2" << 10;
  QTest::newRow("file name field") << "op1fm"
                                   << "e2" << 10;
  QTest::newRow("button caption") << "op1fm"
                                  << "e3" << 11;
  QTest::newRow("display method") << "op1fm"
                                  << "rg1" << 9;
  QTest::newRow("display method item") << "op1fm"
                                       << "rg1_1" << 9;
  QTest::newRow("window options") << "op1afm"
                                  << "gb1" << 12;
  QTest::newRow("window option box") << "op1afm"
                                     << "cb4" << 12;
  QTest::newRow("window width") << "op1afm"
                                << "e4" << 12;
}

void JskTest::whatsThisPopups()
{
  QFETCH(QString, form);
  QFETCH(QString, control);
  QFETCH(int, popup);
  FormsFixture f;
  QWidget* page = form == "op1fm" ? static_cast<QWidget*>(op1fm) : op1afm;
  ShowPage(jskfm, page);
  platform::HelpEngine::instance().clearRequests();
  // The queued answer 0 picks the menu's first and only item.
  f.dialogs->answers.push_back(0); // "What's This?"
  auto* w = page->findChild<QWidget*>(control);
  QVERIFY(w);
  // The context menu is raised on the control itself; the dialogs recorder must log it as one
  // popupMenu call.
  rightClick(w);
  QCOMPARE(f.dialogs->calls.size(), 1);
  QCOMPARE(f.dialogs->calls.at(0).kind, QString("popupMenu"));
  QCOMPARE(f.dialogs->calls.at(0).items, QStringList{"What's This?"});
  const QStringList requests = platform::HelpEngine::instance().requests();
  if (popup == 0) {
    QVERIFY(requests.isEmpty());
  } else {
    // Otherwise exactly one request of the form "popup ... N" must reach the help engine.
    QCOMPARE(requests.size(), 1);
    QVERIFY2(requests.at(0).startsWith("popup ") &&
                 requests.at(0).endsWith(QString(" %1").arg(popup)),
             qPrintable(requests.at(0)));
  }
  // The tool list's Help shows the topic, not a popup.
  platform::HelpEngine::instance().clearRequests();
  // Requests are cleared first, so only the Help button's request counts; it must be a context
  // request ending in 1, not a popup.
  button(jskfm, "BitBtn2")->click();
  QCOMPARE(platform::HelpEngine::instance().requests().size(), 1);
  QVERIFY(platform::HelpEngine::instance().requests().at(0).startsWith("context "));
  QVERIFY(platform::HelpEngine::instance().requests().at(0).endsWith(" 1"));
}

void JskTest::finishedInPage()
{
  FormsFixture f;
  f.chooseTool(ToolClock);
  // Mode 0 makes bb1 read Finished and insert at once.
  op1fm->rg1->item(0)->click();
  op1fm->e1()->setText("What time is it?");
  f.host->calls.clear();
  button(op1fm, "bb1")->click();
  // An in-page clock sends, in this order: the document check, the text at the cursor, the text
  // into the body tag and the head text.
  QCOMPARE(f.host->methods(),
           (QStringList{"isopendoc", "puttextatcursor", "puttextinbody", "puttexthead"}));
  // calls.at(1) is puttextatcursor, whose text starts with the caption as an h2 heading followed
  // by CRLF.
  QVERIFY(f.host->calls.at(1).args.at(0).startsWith("<h2>What time is it?</h2>\r\n<form"));
  QCOMPARE(f.messages(), QStringList{"JavaScript insertion complete."});
  // After a successful insertion the wizard goes back to the tool list.
  QCOMPARE(FormsFixture::visible(), QStringList{"jskfm"});

  // A second pass starts from the pages' values and sends only its own texts.
  f.chooseTool(ToolSearchPad);
  f.host->calls.clear();
  button(op1fm, "bb1")->click();
  // The search pad sends no body text, so puttextinbody is missing from its list.
  QCOMPARE(f.host->methods(), (QStringList{"isopendoc", "puttextatcursor", "puttexthead"}));
  QVERIFY(f.host->calls.at(1).args.at(0).startsWith("<h2>Search Pad</h2>"));

  // No document: nothing is sent, and the page still gives way to the list.
  f.host->answer("isopendoc", {"false"});
  f.chooseTool(ToolCostCalculator);
  f.host->calls.clear();
  button(op1fm, "bb1")->click();
  QCOMPARE(f.host->methods(), QStringList{"isopendoc"});
  QCOMPARE(f.messages().last(), QString("No document open in Tandril"));
  QCOMPARE(FormsFixture::visible(), QStringList{"jskfm"});
}

void JskTest::finishedSeparateWindow()
{
  FormsFixture f;
  // getworkdir answers with a temporary folder ending in '/', which is where the popup page is
  // written.
  QTemporaryDir doc(TestEnvironment::root() + "/doc-XXXXXX");
  f.host->answer("getworkdir", {doc.path() + "/"});
  f.chooseTool(ToolPopupWindow);
  // The memo's lines end in \n; the written page must carry them with \r\n.
  op3fm->m1()->setPlainText("<p>Hello</p>\n<p>there</p>\n");
  op3fm->BitBtn1Click();
  op1fm->rg1->item(1)->click();
  // The caption keeps its blanks in the page title but becomes Good_News as the window name: outer
  // blanks trimmed, the inner blank turned into '_'.
  op1fm->e1()->setText("  Good News  ");
  op1fm->e3()->setText("Open it");
  op1fm->bb1Click();
  QCOMPARE(FormsFixture::visible(), QStringList{"op1afm"});
  // The expected window options below have exactly two yes values, status and resizable, and
  // width=400, with the height left at 300.
  op1afm->cb(2)->setChecked(true);
  op1afm->cb(4)->setChecked(true);
  op1afm->e4()->setText("400");
  f.host->calls.clear();
  button(op1afm, "bb1")->click();
  QCOMPARE(f.host->methods(),
           (QStringList{"isopendoc", "getworkdir", "currentdocname", "puttextatcursor"}));
  // Mode 1 puts only the button that opens the window at the cursor; the page itself goes to
  // Pop.htm on disk and is not sent to the host.
  QCOMPARE(f.host->calls.last().args.at(0),
           QString("\r\n<form>\r\n<input type=\"button\" value=\"Open it\" "
                   "onClick=\"window.open('Pop.htm','Good_News','toolbar=no,location=no,"
                   "directories=no,status=yes,menubar=no,scrollbars=no,resizable=yes,"
                   "copyhistory=no,width=400,height=300')\"><BR>\r\n</form>"));
  QFile page(doc.path() + "/Pop.htm");
  QVERIFY(page.open(QIODevice::ReadOnly));
  QCOMPARE(page.readAll(),
           QByteArray("<HTML>\r\n<HEAD>\r\n<TITLE>\r\n  Good News  \r\n</TITLE>\r\n</HEAD>\r\n"
                      "<BODY>\r\n\r\n<p>Hello</p>\r\n<p>there</p>\r\n</BODY>\r\n</HTML>\r\n"));
  QCOMPARE(FormsFixture::visible(), QStringList{"jskfm"});
}

void JskTest::stoppedInsertionKeepsPage()
{
  FormsFixture f;
  f.chooseTool(ToolTimer);
  // Mode 2 with a file name that holds a folder part.
  op1fm->rg1->item(2)->click();
  op1fm->e2()->setText("../Tim.htm");
  op1fm->bb1Click();
  f.host->calls.clear();
  button(op1afm, "bb1")->click();
  // The name is refused after isopendoc with a single message, and op1afm stays up so the user can
  // correct it.
  QCOMPARE(f.host->methods(), QStringList{"isopendoc"});
  QCOMPARE(f.messages().size(), 1);
  QCOMPARE(FormsFixture::visible(), QStringList{"op1afm"});
}

void JskTest::sidePicture()
{
  FormsFixture f;
  QWidget* pb2 = jskfm->findChild<QWidget*>("pb2");
  QVERIFY(pb2);
  // Before the form is rendered the picture has one size; after grab() has rendered it, the size
  // must be 109 by 176.
  QCOMPARE(pb2->size(), QSize(110, 220));
  jskfm->grab();
  QCOMPARE(pb2->size(), QSize(109, 176));
  ShowPage(jskfm, op4fm);
  QWidget* other = op4fm->findChild<QWidget*>("pb2");
  op4fm->grab();
  // op4fm's picture must get the same size once that form is rendered.
  QCOMPARE(other->size(), QSize(109, 176));
}

void JskTest::browseForImages()
{
  FormsFixture f;
  f.chooseTool(ToolAnimatedButtons);
  // Answers are used in order: the first browse gets a path, the second an empty string, as if
  // cancelled.
  f.dialogs->answers.push_back(QString("/pics/home.gif"));
  f.dialogs->answers.push_back(QString()); // cancelled: the field keeps its text
  op2fm->findChild<QToolButton*>("SpeedButton1")->click();
  op2fm->Edit(2)->setText("kept.gif");
  op2fm->findChild<QToolButton*>("SpeedButton3")->click();
  QCOMPARE(op2fm->Edit(1)->text(), QString("/pics/home.gif"));
  QCOMPARE(op2fm->Edit(2)->text(), QString("kept.gif"));
  // The buttons page browses with no filter, while op4fm's sb1 uses the image filter checked
  // below.
  QCOMPARE(f.dialogs->calls.at(0).filter, QString());

  // Back to the tool list, so that another tool can be chosen.
  button(op2fm, "bb2")->click();
  f.chooseTool(ToolJumpList);
  // Both op4fm and op3fm start with the stay-on-top hint; only op4fm loses it below.
  QVERIFY(op4fm->windowFlags() & Qt::WindowStaysOnTopHint);
  QVERIFY(op3fm->windowFlags() & Qt::WindowStaysOnTopHint);
  f.dialogs->answers.push_back(QString("/pics/go.jpg"));
  op4fm->findChild<QToolButton*>("sb1")->click();
  QCOMPARE(op4fm->e2()->text(), QString("/pics/go.jpg"));
  QCOMPARE(f.dialogs->calls.last().filter,
           QString("Images (*.jpg; *.jpeg; *.gif)|*.jpg;*.jpeg;*.gif|All files (*.*)|*.*"));
  // The page stops staying on top for good, and stays where it was.
  QVERIFY(!(op4fm->windowFlags() & Qt::WindowStaysOnTopHint));
  QCOMPARE(FormsFixture::visible(), QStringList{"op4fm"});
}

namespace {

// The footer buttons of a form by their role, in the form's coordinates.
struct Footer {
  // A null rectangle means that no button with that role's caption was found.
  QRect next, back, cancel;
};

Footer footerOf(QWidget* form)
{
  // Sorts every push button by caption: Next >> and Finished both count as next, and a later
  // button with the same caption overwrites an earlier one.
  Footer footer;
  for (QPushButton* b : form->findChildren<QPushButton*>()) {
    // The button's origin is mapped into form coordinates, so nested buttons can be compared
    // across forms.
    const QRect r(b->mapTo(form, QPoint(0, 0)), b->size());
    const QString text = b->text();
    if (text == "Next >>" || text == "Finished")
      footer.next = r;
    else if (text == "<< Back")
      footer.back = r;
    else if (text == "Cancel")
      footer.cancel = r;
  }
  return footer;
}

} // namespace

// Every form has the same size and its footer buttons in the same places,
// so no button lands under the one just pressed on the previous form but
// the one of the same role.
void JskTest::footerInTheSamePlace()
{
  FormsFixture f;
  // jskfm is in the list too, so the loop also compares it with itself.
  const QList<QWidget*> forms{jskfm, op2fm, op3fm, op4fm, op1fm, op1afm};
  const Footer list = footerOf(jskfm);
  QVERIFY(list.back.isNull()); // the tool list has no Back
  for (QWidget* form : forms) {
    const Footer footer = footerOf(form);
    QCOMPARE(form->size(), jskfm->size());
    QVERIFY(!footer.next.isNull() && !footer.cancel.isNull());
    QCOMPARE(footer.next, list.next);
    QCOMPARE(footer.cancel, list.cancel);
    // Back is compared with op1fm's, since jskfm has none of its own.
    if (form != jskfm)
      QCOMPARE(footer.back, footerOf(op1fm).back);
    // No Cancel or Back on any form may overlap any form's Next, so a second click at the same
    // spot can never hit a button of another role.
    for (QWidget* other : forms) {
      const Footer o = footerOf(other);
      QVERIFY(!footer.cancel.intersects(o.next));
      QVERIFY(footer.back.isNull() || !footer.back.intersects(o.next));
    }
  }

  // A form the user moved: the next one appears in its place.
  jskfm->move(jskfm->pos() + QPoint(37, 23));
  const QPoint at = jskfm->pos();
  f.chooseTool(ToolPopupWindow);
  QCOMPARE(FormsFixture::visible(), QStringList{"op3fm"});
  QCOMPARE(op3fm->pos(), at);
  op3fm->BitBtn1Click();
  QCOMPARE(op1fm->pos(), at);
}
