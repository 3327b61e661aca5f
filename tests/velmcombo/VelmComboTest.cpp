/*
 * Tests TVelmCombo, an editable combo box that remembers entries, and the comma-text form it
 * stores them in. The first group checks ListToCommaText and CommaTextToList alone. The rest build
 * a combo, set its list options, character filters and settings location, and drive it by keys,
 * emitted signals or direct calls. They then read back its items, edit text, clipboard and stored
 * value. init installs a dialog recorder and deletes the test settings key before every slot, and
 * cleanup detaches the recorder, so no slot sees another's stored list.
 */
#include "TestEnvironment.h"
#include "tests/velmedit/PasteMenu.h"

#include "common/VelmCombo.h"
#include "platform/Dialogs.h"
#include "platform/SettingsStore.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

namespace {
// The settings location every storing test writes to; init deletes it before each slot.
const QString key = QStringLiteral("Software\\Velmish\\Tandril\\ComboTest");

QString stored(const QString& value)
{
  return platform::RegIniFile(key).ReadString(QString(), value, QStringLiteral("<none>"));
}
} // namespace

class VelmComboTest : public QObject {
  Q_OBJECT

private slots:
  void init();
  void cleanup();

  void commaTextWrite_data();
  void commaTextWrite();
  void commaTextRead_data();
  void commaTextRead();
  void commaTextRoundTrip_data();
  void commaTextRoundTrip();

  void properties();
  void addItem_data();
  void addItem();
  void enterAddsCapsAndIsSwallowed();
  void characterFilter_data();
  void characterFilter();
  void clipboardKeys_data();
  void clipboardKeys();
  void contextMenuPasteIsFiltered();
  void exitAddsWithoutTrim();
  void clickMovesToTop();
  void typedTextIsNotAChoice();
  void readReplacesList();
  void missingValueEmptiesList();
  void writeNeedsPathAndValue_data();
  void writeNeedsPathAndValue();
  void saveToRegistryIgnoresRegStore();
  void oneEntryDropsDownAsAList_data();
  void oneEntryDropsDownAsAList();

private:
  // The recorder installed as the dialog service for each slot. writeNeedsPathAndValue reads from
  // it the message the combo reported.
  std::shared_ptr<platform::RecordingDialogs> m_dialogs;
};

void VelmComboTest::init()
{
  m_dialogs = std::make_shared<platform::RecordingDialogs>();
  platform::Dialogs::setInstance(m_dialogs);
  platform::SettingsStore::user().deleteKey(key);
}

void VelmComboTest::cleanup()
{
  platform::Dialogs::setInstance(nullptr);
}

// An entry is quoted when it holds a blank, comma, quote or control character, and inner quotes
// are doubled. An empty entry among others is written bare. A list of one empty entry is written
// as two quotes, because "" would read back as no entries at all.
void VelmComboTest::commaTextWrite_data()
{
  QTest::addColumn<QStringList>("list");
  QTest::addColumn<QString>("text");
  QTest::newRow("plain") << QStringList{"a", "b"} << "a,b";
  QTest::newRow("blank quoted") << QStringList{"/home/u/My Pages", "x"} << "\"/home/u/My Pages\",x";
  QTest::newRow("comma quoted") << QStringList{"a,b"} << "\"a,b\"";
  QTest::newRow("inner quote doubled") << QStringList{"say \"hi\""} << "\"say \"\"hi\"\"\"";
  QTest::newRow("quote alone is quoted") << QStringList{"a\"b"} << "\"a\"\"b\"";
  QTest::newRow("control character quoted") << QStringList{"a\tb"} << "\"a\tb\"";
  QTest::newRow("one empty entry") << QStringList{""} << "\"\"";
  QTest::newRow("empty among others") << QStringList{"", "a"} << ",a";
  QTest::newRow("no entries") << QStringList{} << "";
}

void VelmComboTest::commaTextWrite()
{
  QFETCH(QStringList, list);
  QFETCH(QString, text);
  QCOMPARE(ListToCommaText(list), text);
}

// Unquoted entries end at a blank or a comma, so "a b,c" gives three entries. Blanks around commas
// are skipped, a trailing comma adds nothing, and an unclosed quote runs to the end of the text,
// commas included.
void VelmComboTest::commaTextRead_data()
{
  QTest::addColumn<QString>("text");
  QTest::addColumn<QStringList>("list");
  QTest::newRow("plain") << "a,b" << QStringList{"a", "b"};
  QTest::newRow("blank ends an entry") << "a b,c" << QStringList{"a", "b", "c"};
  QTest::newRow("blanks around commas") << " a , b " << QStringList{"a", "b"};
  QTest::newRow("quoted keeps blanks") << "\"a b\",c" << QStringList{"a b", "c"};
  QTest::newRow("doubled quotes") << "\"say \"\"hi\"\"\"" << QStringList{"say \"hi\""};
  QTest::newRow("two quotes") << "\"\"" << QStringList{""};
  QTest::newRow("inner empty") << "a,,b" << QStringList{"a", "", "b"};
  QTest::newRow("trailing comma") << "a," << QStringList{"a"};
  QTest::newRow("unclosed quote") << "\"a,b" << QStringList{"a,b"};
  QTest::newRow("empty") << "" << QStringList{};
}

void VelmComboTest::commaTextRead()
{
  QFETCH(QString, text);
  QFETCH(QStringList, list);
  QCOMPARE(CommaTextToList(text), list);
}

void VelmComboTest::commaTextRoundTrip_data()
{
  QTest::addColumn<QStringList>("list");
  QTest::newRow("addresses") << QStringList{"http://a.com/", "http://b.com/x y"};
  QTest::newRow("folder with a space") << QStringList{"C:\\My Documents\\web"};
  QTest::newRow("quotes and commas") << QStringList{"\"", ",", "a\"b,c d"};
  QTest::newRow("one empty") << QStringList{""};
}

void VelmComboTest::commaTextRoundTrip()
{
  QFETCH(QStringList, list);
  QCOMPARE(CommaTextToList(ListToCommaText(list)), list);
}

// setMaxItems turns a negative count into its magnitude, so -10 becomes 10. Version ignores
// writes, even through QObject::setProperty. RegPath gains a leading backslash unless empty, and
// empty stays empty. A new combo is editable.
void VelmComboTest::properties()
{
  TVelmCombo combo;
  combo.setMaxItems(-10);
  QCOMPARE(combo.MaxItems(), 10);
  QCOMPARE(combo.Version(), QStringLiteral("1.05"));
  combo.setProperty("Version", "2");
  QCOMPARE(combo.property("Version").toString(), QStringLiteral("1.05"));
  combo.setRegPath("Software\\X");
  QCOMPARE(combo.RegPath(), QStringLiteral("\\Software\\X"));
  combo.setRegPath("");
  QCOMPARE(combo.RegPath(), QString());
  QVERIFY(combo.isEditable());
}

// AddItem appends, or inserts at the top when MoveSelectedToTop is set. Without PreventDuplicates
// an existing entry is copied, not moved, so "b" appears twice. With it, a match ignoring case
// ("B") adds nothing and keeps the order. Empty text is never added.
void VelmComboTest::addItem_data()
{
  QTest::addColumn<bool>("preventDuplicates");
  QTest::addColumn<bool>("moveToTop");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QStringList>("expected");
  QTest::newRow("appended") << false << false << "d" << QStringList{"a", "b", "c", "d"};
  QTest::newRow("to the top") << false << true << "d" << QStringList{"d", "a", "b", "c"};
  QTest::newRow("duplicate copied to the top")
      << false << true << "b" << QStringList{"b", "a", "b", "c"};
  QTest::newRow("duplicate refused, order kept")
      << true << true << "B" << QStringList{"a", "b", "c"};
  QTest::newRow("empty never added") << false << true << "" << QStringList{"a", "b", "c"};
}

void VelmComboTest::addItem()
{
  QFETCH(bool, preventDuplicates);
  QFETCH(bool, moveToTop);
  QFETCH(QString, text);
  QFETCH(QStringList, expected);
  TVelmCombo combo;
  combo.setItems({"a", "b", "c"});
  combo.setPreventDuplicates(preventDuplicates);
  combo.setMoveSelectedToTop(moveToTop);
  // The edit text is set before AddItem and checked after, since adding must not replace what is
  // being typed.
  combo.setEditText("typed");
  combo.AddItem(text);
  QCOMPARE(combo.Items(), expected);
  QCOMPARE(combo.currentText(), QStringLiteral("typed"));
}

// With scAddOnCR and scWriteOnCR, Return adds the typed text and saves the list. MaxItems 3 with
// move-to-top drops the last entry, so a, b, c plus d becomes d, a, b, stored as "d,a,b".
void VelmComboTest::enterAddsCapsAndIsSwallowed()
{
  TVelmCombo combo;
  combo.setItems({"a", "b", "c"});
  combo.setMaxItems(3);
  combo.setMoveSelectedToTop(true);
  combo.setOptions(scAddOnCR | scWriteOnCR);
  combo.setRegPath(key);
  combo.setRegValue("List");
  combo.setRegStore(true);
  QSignalSpy returned(combo.lineEdit(), &QLineEdit::returnPressed);
  combo.setEditText("");
  QTest::keyClicks(&combo, "d");
  QTest::keyClick(&combo, Qt::Key_Return);
  QCOMPARE(combo.Items(), (QStringList{"d", "a", "b"}));
  QCOMPARE(returned.count(), 0); // the edit part never sees Enter
  QCOMPARE(stored("List"), QStringLiteral("d,a,b"));
}

// AllowChars keeps only the listed characters and BlockChars removes the listed ones, both
// ignoring case. '.' gets past an allow list that lacks it but not a block list that names it:
// with hex digits allowed, "F.g1" keeps "F.1".
void VelmComboTest::characterFilter_data()
{
  QTest::addColumn<QString>("allow");
  QTest::addColumn<QString>("block");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("expected");
  QTest::newRow("allowed ignores case, point passes") << "1234567890abcdef"
                                                      << ""
                                                      << "F.g1"
                                                      << "F.1";
  QTest::newRow("blocked ignores case") << ""
                                        << "xyz"
                                        << "aXbyc"
                                        << "abc";
  QTest::newRow("blocked point") << ""
                                 << "."
                                 << "a.b"
                                 << "ab";
}

void VelmComboTest::characterFilter()
{
  QFETCH(QString, allow);
  QFETCH(QString, block);
  QFETCH(QString, typed);
  QFETCH(QString, expected);
  TVelmCombo combo;
  combo.setAllowChars(allow);
  combo.setBlockChars(block);
  QList<int> seen;
  // OnKeyPress runs for every typed character, refused ones included, so seen gets one entry per
  // key.
  combo.OnKeyPress = [&seen](TVelmCombo*, QChar& k) { seen << k.unicode(); };
  QTest::keyClicks(&combo, typed);
  QCOMPARE(combo.currentText(), expected);
  QCOMPARE(seen.size(), typed.size());
  QVERIFY(seen.contains(0)); // the event sees refused keys as #0
}

// Clipboard and select-all keys work whatever the allowed characters; a
// paste keeps only what could be typed. Keys go where the user's go: to the
// focused widget of a shown window.
void VelmComboTest::clipboardKeys_data()
{
  // keys holds pairs of a key code and its modifier. clipAfter shows that copy and cut put the
  // selected text on the clipboard and that a filtered paste leaves the clipboard as it was. The
  // Alt row expects neither the text nor the clipboard to change.
  QTest::addColumn<QString>("allow");
  QTest::addColumn<QString>("block");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("clip");
  QTest::addColumn<QList<int>>("keys"); // Qt key codes, each with its modifier after it
  QTest::addColumn<QString>("expected");
  QTest::addColumn<QString>("clipAfter");

  const int ctrl = int(Qt::ControlModifier);
  QTest::newRow("ctrl+v filtered") << "1234567890abcdef"
                                   << ""
                                   << ""
                                   << "#FF00zz00" << QList<int>{Qt::Key_V, ctrl} << "FF0000"
                                   << "#FF00zz00";
  QTest::newRow("shift+insert filtered")
      << ""
      << "xyz"
      << "a"
      << "bXc" << QList<int>{Qt::Key_Insert, int(Qt::ShiftModifier)} << "abc"
      << "bXc";
  QTest::newRow("select all and copy")
      << "1234567890abcdef"
      << ""
      << "c0ffee"
      << "" << QList<int>{Qt::Key_A, ctrl, Qt::Key_C, ctrl} << "c0ffee"
      << "c0ffee";
  QTest::newRow("select all and cut") << "1234567890abcdef"
                                      << ""
                                      << "c0ffee"
                                      << "" << QList<int>{Qt::Key_A, ctrl, Qt::Key_X, ctrl} << ""
                                      << "c0ffee";
  QTest::newRow("unclaimed alt key") << ""
                                     << ""
                                     << "ab"
                                     << "" << QList<int>{Qt::Key_N, int(Qt::AltModifier)} << "ab"
                                     << "";
}

void VelmComboTest::clipboardKeys()
{
  QFETCH(QString, allow);
  QFETCH(QString, block);
  QFETCH(QString, text);
  QFETCH(QString, clip);
  QFETCH(QList<int>, keys);
  QFETCH(QString, expected);
  QFETCH(QString, clipAfter);
  // Each row sets the clipboard first, so a paste row reads its own text and a copy row starts
  // from "".
  QApplication::clipboard()->setText(clip);
  QWidget window;
  TVelmCombo combo(&window);
  combo.setAllowChars(allow);
  combo.setBlockChars(block);
  combo.setEditText(text);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  // Keys go to QApplication::focusWidget, which is the combo's line edit only once the shown
  // window has real focus. The cursor is moved to the end so a paste appends: "a" followed by the
  // filtered "bc" gives "abc".
  combo.setFocus();
  combo.lineEdit()->end(false);
  // Steps two at a time, pairing each code with the modifier after it. An odd trailing entry is
  // never sent.
  for (qsizetype i = 0; i + 1 < keys.size(); i += 2)
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(keys[i]),
                    Qt::KeyboardModifiers(keys[i + 1]));
  QCOMPARE(combo.currentText(), expected);
  QCOMPARE(QApplication::clipboard()->text(), clipAfter);
}

void VelmComboTest::contextMenuPasteIsFiltered()
{
  QApplication::clipboard()->setText(QStringLiteral("#12 34 56"));
  QWidget window;
  TVelmCombo combo(&window);
  combo.setAllowChars(QStringLiteral("1234567890abcdef"));
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  // A paste from the line edit's own context menu must go through the same filter, so only the hex
  // digits of "#12 34 56" remain.
  QVERIFY(pasteFromContextMenu(combo.lineEdit()));
  QCOMPARE(combo.currentText(), QStringLiteral("123456"));
}

// With MaxItems 2, the list still grows to three on exit, so adding on exit does not trim. OnExit
// runs before the add, and the write that follows stores all three entries.
void VelmComboTest::exitAddsWithoutTrim()
{
  TVelmCombo combo;
  combo.setItems({"a", "b"});
  combo.setMaxItems(2);
  combo.setOptions(scAddOnExit | scWriteOnExit);
  combo.setRegPath(key);
  combo.setRegValue("List");
  combo.setRegStore(true);
  QStringList seenByExit;
  combo.OnExit = [&seenByExit](TVelmCombo* c) { seenByExit = c->Items(); };
  combo.setEditText("c");
  combo.DoExit();
  QCOMPARE(seenByExit, (QStringList{"a", "b"})); // the event runs first
  QCOMPARE(combo.Items(), (QStringList{"a", "b", "c"}));
  QCOMPARE(stored("List"), QStringLiteral("a,b,c"));
}

void VelmComboTest::clickMovesToTop()
{
  TVelmCombo combo;
  combo.setItems({"a", "b", "c"});
  combo.setMoveSelectedToTop(true);
  int clicks = 0;
  QStringList seenByClick;
  combo.OnClick = [&](TVelmCombo* c) {
    ++clicks;
    seenByClick = c->Items();
  };
  combo.setCurrentIndex(2);
  // Emitting activated stands in for a user's choice from the list. With MoveSelectedToTop, the
  // chosen entry moves to index 0 and stays current, and OnClick runs once after the move, seeing
  // the new order.
  emit combo.activated(2);
  QCOMPARE(combo.Items(), (QStringList{"c", "a", "b"}));
  QCOMPARE(combo.currentIndex(), 0);
  QCOMPARE(combo.currentText(), QStringLiteral("c"));
  QCOMPARE(clicks, 1);
  QCOMPARE(seenByClick, (QStringList{"c", "a", "b"}));
}

void VelmComboTest::typedTextIsNotAChoice()
{
  TVelmCombo combo;
  combo.setItems({"Alpha", "beta"});
  combo.setMoveSelectedToTop(true);
  int clicks = 0;
  combo.OnClick = [&](TVelmCombo*) { ++clicks; };
  combo.show();
  combo.setFocus();
  // The text matches "beta" only when case is ignored. Finishing the edit must not pick, move or
  // re-case that entry, and must not fire OnClick.
  combo.lineEdit()->setText("BETA");
  emit combo.lineEdit()->editingFinished();
  QCOMPARE(combo.currentText(), QStringLiteral("BETA"));
  QCOMPARE(combo.Items(), (QStringList{"Alpha", "beta"}));
  QCOMPARE(clicks, 0);
}

void VelmComboTest::readReplacesList()
{
  // Five entries are stored, the first quoted because of its blanks.
  platform::RegIniFile(key).WriteString(QString(), "List",
                                        "\"C:\\My Documents\\web\",/srv/www,x,y,z");
  TVelmCombo combo;
  combo.setItems({"design-time"});
  combo.setMaxItems(4);
  combo.setRegPath(key);
  combo.setRegValue("List");
  combo.setRegStore(true);
  // With RegStore set, Loaded replaces the design-time items with the stored list, cut to MaxItems
  // (four of five kept), and makes the first entry current.
  combo.Loaded();
  QCOMPARE(combo.Items(), (QStringList{"C:\\My Documents\\web", "/srv/www", "x", "y"}));
  QCOMPARE(combo.currentText(), QStringLiteral("C:\\My Documents\\web"));
}

void VelmComboTest::missingValueEmptiesList()
{
  TVelmCombo combo;
  combo.setItems({"design-time"});
  combo.setEditText("kept");
  combo.setRegPath(key);
  combo.setRegValue("None");
  combo.setRegStore(true);
  QWidget form;
  combo.setParent(&form);
  // A missing stored value empties the list but leaves the edit text alone.
  form.show(); // loading happens when shown
  QCOMPARE(combo.Items(), QStringList());
  QCOMPARE(combo.currentText(), QStringLiteral("kept"));
  // form is destroyed before the stack-allocated combo declared above it, so the combo must stop
  // being its child or form's destructor would delete it.
  combo.setParent(nullptr);
}

void VelmComboTest::writeNeedsPathAndValue_data()
{
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("value");
  QTest::newRow("no path") << ""
                           << "List";
  QTest::newRow("no value") << key << "";
}

// Either an empty path or an empty value makes WriteToRegistry report the error through the dialog
// service and write nothing under key.
void VelmComboTest::writeNeedsPathAndValue()
{
  QFETCH(QString, path);
  QFETCH(QString, value);
  TVelmCombo combo;
  combo.setItems({"a"});
  combo.setRegPath(path);
  combo.setRegValue(value);
  combo.WriteToRegistry();
  QCOMPARE(m_dialogs->texts(),
           QStringList{"Internal VelmCombo Error : You have called WriteToRegistry while the "
                       "RegPath or RegValue properties are blank."});
  QVERIFY(!platform::SettingsStore::user().keyExists(key));
}

void VelmComboTest::saveToRegistryIgnoresRegStore()
{
  TVelmCombo combo;
  combo.setItems({"http://a.com/", ""});
  combo.setRegPath(key);
  combo.setRegValue("Sites");
  // SaveToRegistry writes even though RegStore was never set. The empty last entry is written
  // bare, which leaves a trailing comma.
  combo.SaveToRegistry();
  QCOMPARE(stored("Sites"), QStringLiteral("http://a.com/,"));
}

// A list of one entry opens below the box as a plain list, its row shown
// whole, for the remembered-entries combo and for a fixed-choice list.
void VelmComboTest::oneEntryDropsDownAsAList_data()
{
  QTest::addColumn<bool>("editable");
  QTest::newRow("remembered entries") << true;
  QTest::newRow("fixed choices") << false;
}
void VelmComboTest::oneEntryDropsDownAsAList()
{
  QFETCH(bool, editable);
  QWidget window;
  window.resize(300, 200);
  QComboBox* combo = nullptr;
  // The editable case uses TVelmCombo and the fixed case a plain QComboBox with
  // UsePlainDropDownList, so both drop-down styles are checked.
  if (editable) {
    combo = new TVelmCombo(&window);
  } else {
    combo = new QComboBox(&window);
    UsePlainDropDownList(combo);
  }
  combo->addItem("http://www.example.com/");
  combo->setCurrentIndex(0);
  combo->setGeometry(10, 10, 200, 21);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  combo->showPopup();
  // The popup is the top-level window holding the view. The checks below require it to be separate
  // from the form, to start no higher than one pixel above the box's bottom edge, and to show its
  // one row without a scroll range.
  QWidget* popup = combo->view()->window();
  // QTRY_VERIFY keeps processing events until the popup becomes visible, since showing it need not
  // take effect at once.
  QTRY_VERIFY(popup->isVisible());
  QVERIFY(popup != &window);
  // Below the box, not laid over it as a menu.
  QVERIFY(popup->geometry().top() >= combo->mapToGlobal(QPoint(0, combo->height())).y() - 1);
  // The one row fits: nothing to scroll.
  const QRect row = combo->view()->visualRect(combo->model()->index(0, 0));
  QVERIFY(combo->view()->viewport()->rect().contains(row));
  QCOMPARE(combo->view()->verticalScrollBar()->maximum(), 0);
  combo->hidePopup();
}

// Expands to main with the private environment installed before QApplication, so the settings
// writes above stay in the temporary folder.
VELMISH_TEST_MAIN(VelmComboTest)
#include "VelmComboTest.moc"
