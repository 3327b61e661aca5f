#include "TestEnvironment.h"
#include "tests/velmedit/PasteMenu.h"

#include "common/SecretStore.h"
#include "common/VelmEdit.h"
#include "platform/Dialogs.h"
#include "platform/SettingsStore.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>

namespace {

// The settings key that every storage and browse test writes under; init deletes it before each
// test, so a value read back here was written by the running test.
const QString key = QStringLiteral("Software\\Velmish\\Tandril\\EditTest");

// Types a sequence where "\b" is backspace, "\r" Enter, "^V" Ctrl+V, "^C"
// Ctrl+C and "^X" Ctrl+X (any "^" and a capital: Ctrl and that letter), "~"
// Shift+Insert and "@N" Alt+N; anything else is typed as it is.
void type(QWidget* w, const QString& keys)
{
  // The index is advanced inside the loop for two-character codes, so the loop uses an index
  // rather than a range-for.
  for (qsizetype i = 0; i < keys.size(); ++i) {
    const QChar c = keys[i];
    if (c == QLatin1Char('\b'))
      QTest::keyClick(w, Qt::Key_Backspace);
    else if (c == QLatin1Char('\r'))
      QTest::keyClick(w, Qt::Key_Return);
    else if (c == QLatin1Char('^') && i + 1 < keys.size()) {
      // A trailing "^" or "@" with nothing after it fails the bounds check above and falls through
      // to be typed as a literal character.
      const QChar k = keys[++i];
      // Qt::Key_A to Qt::Key_Z are consecutive, so the key is found by offset from 'A'; for "^V",
      // 'V' - 'A' = 21 and Key_A + 21 is Key_V. The letter must therefore be a capital.
      QTest::keyClick(w, Qt::Key(Qt::Key_A + (k.unicode() - 'A')), Qt::ControlModifier);
    } else if (c == QLatin1Char('@') && i + 1 < keys.size()) {
      const QChar k = keys[++i];
      // The char overload of keyClick is used here, with the letter lowered, so "@N" sends 'n'
      // with Alt held.
      QTest::keyClick(w, k.toLower().toLatin1(), Qt::AltModifier);
    } else if (c == QLatin1Char('~'))
      QTest::keyClick(w, Qt::Key_Insert, Qt::ShiftModifier);
    else
      QTest::keyClicks(w, QString(c));
  }
}

QString stored(const QString& value)
{
  return platform::RegIniFile(key).ReadString(QString(), value, QStringLiteral("<none>"));
}

} // namespace

// Each private slot is one Qt Test case; a slot ending in _data supplies the rows for the slot of
// the same name without that suffix.
class VelmEditTest : public QObject {
  Q_OBJECT

private slots:
  // Runs before every test function and every data row.
  void init();
  // Runs after every test and detaches the shared instances, so no later test uses a recorder or
  // store owned by a finished test.
  void cleanup();

  void keyEventChars_data();
  void keyEventChars();
  void filtering_data();
  void filtering();
  void onKeyPressSeesKeyFirst();
  void clipboardKeys_data();
  void clipboardKeys();
  void contextMenuPasteIsFiltered();
  void droppedTextIsFiltered();
  void unclaimedAltKeyNotTyped_data();
  void unclaimedAltKeyNotTyped();
  void refusedKeysReachTheForm_data();
  void refusedKeysReachTheForm();
  void allowDecimalSetsDecimalPlaces();
  void versionAndAsInteger();

  void minimumOnExit_data();
  void minimumOnExit();
  void notANumberOnExitIsReported();

  void regPathGetsBackslash();
  void writeTriggers_data();
  void writeTriggers();
  void readOnLoad();
  void writeWithoutRegPath();
  void passwordGoesToKeyringOnly();
  void passwordWithoutKeyringIsForgotten();

  void browseButtonFollowsEdit();
  void browseGlyphAndDialog_data();
  void browseGlyphAndDialog();
  void browseStartsInTextFolder();
  void browseRemembersFolder();
  void browseCancelChangesNothing();

private:
  // Holds the dialog calls and message texts the edit produced; tests queue answers on it before a
  // browse, and with none queued the browse tests expect a cancel.
  std::shared_ptr<platform::RecordingDialogs> m_dialogs;
  // Kept so tests can read back what a password edit saved under its secretKey().
  std::shared_ptr<MemorySecretStore> m_secrets;
};

void VelmEditTest::init()
{
  // Both instances are rebuilt on each run, so recorded calls and secrets start empty for every
  // test.
  m_dialogs = std::make_shared<platform::RecordingDialogs>();
  platform::Dialogs::setInstance(m_dialogs);
  m_secrets = std::make_shared<MemorySecretStore>();
  SecretStore::setInstance(m_secrets);
  // Settings written by an earlier test would otherwise be read back by Loaded() or by stored().
  platform::SettingsStore::user().deleteKey(key);
}

void VelmEditTest::cleanup()
{
  platform::Dialogs::setInstance(nullptr);
  SecretStore::setInstance(nullptr);
}

// Rows state which character KeyEventChar must take from a key event. Shift+Insert, Ctrl+Insert
// and Shift+Delete must give the same codes as Ctrl+V, Ctrl+C and Ctrl+X (22, 3, 24). "ctrl+x"
// with empty event text must still give 24, so the result comes from the key and modifiers, not
// only from the text. Delete, whose text is "\x7f", must give no character.
void VelmEditTest::keyEventChars_data()
{
  QTest::addColumn<int>("qtKey");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("expected"); // -1: no character
  QTest::newRow("ctrl+c") << int(Qt::Key_C) << int(Qt::ControlModifier) << "\x03" << 3;
  QTest::newRow("ctrl+v") << int(Qt::Key_V) << int(Qt::ControlModifier) << "\x16" << 22;
  QTest::newRow("ctrl+x") << int(Qt::Key_X) << int(Qt::ControlModifier) << "" << 24;
  QTest::newRow("enter") << int(Qt::Key_Return) << 0 << "\r" << 13;
  QTest::newRow("keypad enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "\r" << 13;
  QTest::newRow("backspace") << int(Qt::Key_Backspace) << 0 << "\b" << 8;
  QTest::newRow("digit") << int(Qt::Key_5) << 0 << "5" << int('5');
  QTest::newRow("shifted letter") << int(Qt::Key_A) << int(Qt::ShiftModifier) << "A" << int('A');
  QTest::newRow("left arrow") << int(Qt::Key_Left) << 0 << "" << -1;
  QTest::newRow("delete") << int(Qt::Key_Delete) << 0 << "\x7f" << -1;
  QTest::newRow("ctrl+left") << int(Qt::Key_Left) << int(Qt::ControlModifier) << "" << -1;
  QTest::newRow("ctrl+a") << int(Qt::Key_A) << int(Qt::ControlModifier) << "\x01" << 1;
  QTest::newRow("shift+insert") << int(Qt::Key_Insert) << int(Qt::ShiftModifier) << "" << 22;
  QTest::newRow("ctrl+insert") << int(Qt::Key_Insert) << int(Qt::ControlModifier) << "" << 3;
  QTest::newRow("shift+delete") << int(Qt::Key_Delete) << int(Qt::ShiftModifier) << "" << 24;
}

// Calls KeyEventChar on a bare event with no widget, so only the mapping itself is tested.
void VelmEditTest::keyEventChars()
{
  QFETCH(int, qtKey);
  QFETCH(int, modifiers);
  QFETCH(QString, text);
  QFETCH(int, expected);
  // The event text is passed as given by each row, so events whose text is empty are also covered.
  const QKeyEvent event(QEvent::KeyPress, qtKey, Qt::KeyboardModifiers(modifiers), text);
  const std::optional<QChar> c = KeyEventChar(event);
  // A missing character is compared as -1, the value the data column uses for "no character".
  QCOMPARE(c ? int(c->unicode()) : -1, expected);
}

// Each row builds an edit for one revision and set of filter settings, places the caret or
// selection, types the keys and expects the text that results.
void VelmEditTest::filtering_data()
{
  QTest::addColumn<int>("revision"); // 13 or 14
  QTest::addColumn<bool>("numeric");
  QTest::addColumn<bool>("decimal");
  QTest::addColumn<int>("places");
  QTest::addColumn<int>("max");
  QTest::addColumn<QString>("allow");
  QTest::addColumn<QString>("block");
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("selStart"); // -1: caret at the end, no selection
  QTest::addColumn<int>("selLength");
  QTest::addColumn<QString>("keys");
  QTest::addColumn<QString>("expected");

  // 25 followed by 5 gives 255, which equals the max and is accepted; the next row's 6 would make
  // 256 and is refused.
  QTest::newRow("max reached exactly") << 13 << true << false << 0 << 255 << ""
                                       << ""
                                       << "25" << -1 << 0 << "5"
                                       << "255";
  QTest::newRow("max exceeded") << 13 << true << false << 0 << 255 << ""
                                << ""
                                << "25" << -1 << 0 << "6"
                                << "25";
  QTest::newRow("max, empty text, any digit") << 13 << true << false << 0 << 255 << ""
                                              << ""
                                              << "" << -1 << 0 << "9"
                                              << "9";
  // With the caret at 0, the 1 is tested as it would land: 1 before "30" gives 130, not 301.
  QTest::newRow("max looks at the caret") << 13 << true << false << 0 << 255 << ""
                                          << ""
                                          << "30" << 0 << 0 << "1"
                                          << "130";
  // A 9 at the caret in front of "25" would make 925, above 255, so the text stays.
  QTest::newRow("max at the caret refuses") << 13 << true << false << 0 << 255 << ""
                                            << ""
                                            << "25" << 0 << 0 << "9"
                                            << "25";
  // Only digits survive; the letter, the minus sign and the space are all refused.
  QTest::newRow("letters refused") << 13 << true << false << 0 << 0 << ""
                                   << ""
                                   << "" << -1 << 0 << "1a-2 "
                                   << "12";
  // The point is refused when decimals are off; the next row allows one point and drops the
  // second.
  QTest::newRow("no decimal point") << 13 << true << false << 0 << 0 << ""
                                    << ""
                                    << "1" << -1 << 0 << ".5"
                                    << "15";
  QTest::newRow("one decimal point") << 13 << true << true << 0 << 0 << ""
                                     << ""
                                     << "1" << -1 << 0 << ".5.2"
                                     << "1.52";
  QTest::newRow("backspace passes") << 13 << true << false << 0 << 0 << ""
                                    << ""
                                    << "123" << -1 << 0 << "\b"
                                    << "12";
  // In revision 13 a digit typed over part of the text replaces the whole of it, not only the
  // selected "23".
  QTest::newRow("1.3: digit over a selection clears all") << 13 << true << false << 0 << 0 << ""
                                                          << ""
                                                          << "12345" << 1 << 2 << "9"
                                                          << "9";
  QTest::newRow("1.3: no limit on places") << 13 << true << true << 0 << 0 << ""
                                           << ""
                                           << "1.25" << -1 << 0 << "37"
                                           << "1.2537";
  // With two places, a third digit after the point is refused; the following row accepts the
  // second place and drops the fourth digit.
  QTest::newRow("1.4: places reached") << 14 << true << true << 2 << 0 << ""
                                       << ""
                                       << "1.25" << -1 << 0 << "3"
                                       << "1.25";
  QTest::newRow("1.4: one more place") << 14 << true << true << 2 << 0 << ""
                                       << ""
                                       << "1.2" << -1 << 0 << "34"
                                       << "1.23";
  // The places limit refuses the digit even though the caret sits before the point.
  QTest::newRow("1.4: places reached, caret before the point") << 14 << true << true << 2 << 0 << ""
                                                               << ""
                                                               << "1.25" << 0 << 0 << "9"
                                                               << "1.25";
  QTest::newRow("1.4: backspace still works") << 14 << true << true << 2 << 0 << ""
                                              << ""
                                              << "1.25" << -1 << 0 << "\b"
                                              << "1.2";
  // In revision 14 the selected "23" is removed before the max check, so 9 goes into "1" and gives
  // 19, which is within 500.
  QTest::newRow("1.4: with max, selection deleted first") << 14 << true << false << 0 << 500 << ""
                                                          << ""
                                                          << "123" << 1 << 2 << "9"
                                                          << "19";
  QTest::newRow("1.4: without max, plain replace") << 14 << true << false << 0 << 0 << ""
                                                   << ""
                                                   << "123" << 1 << 2 << "9"
                                                   << "19";
  QTest::newRow("blocked characters") << 13 << false << false << 0 << 0 << ""
                                      << "<>\""
                                      << "" << -1 << 0 << "a<b>\"c"
                                      << "abc";
  QTest::newRow("allowed characters, case matters") << 13 << false << false << 0 << 0 << "abc"
                                                    << ""
                                                    << "" << -1 << 0 << "aAbdc"
                                                    << "abc";
  QTest::newRow("allowed characters keep backspace") << 13 << false << false << 0 << 0 << "abc"
                                                     << ""
                                                     << "ab" << -1 << 0 << "\b"
                                                     << "a";
  // The clipboard holds "zz", so neither the allowed-set filter nor the numeric filter in the next
  // row lets any of it in.
  QTest::newRow("allowed characters filter a paste") << 13 << false << false << 0 << 0 << "abc"
                                                     << ""
                                                     << "a" << -1 << 0 << "^V"
                                                     << "a";
  QTest::newRow("numeric edit filters a paste") << 13 << true << false << 0 << 0 << ""
                                                << ""
                                                << "1" << -1 << 0 << "^V"
                                                << "1";
}

// Sets every filter property from the row, which also covers defaults such as max 0 and empty
// character sets.
void VelmEditTest::filtering()
{
  QFETCH(int, revision);
  QFETCH(bool, numeric);
  QFETCH(bool, decimal);
  QFETCH(int, places);
  QFETCH(int, max);
  QFETCH(QString, allow);
  QFETCH(QString, block);
  QFETCH(QString, text);
  QFETCH(int, selStart);
  QFETCH(int, selLength);
  QFETCH(QString, keys);
  QFETCH(QString, expected);

  // Gives the paste rows a clipboard whose letters every filter here refuses.
  QApplication::clipboard()->setText("zz");
  // Revision 13 is used for any value other than 14.
  TVelmEdit edit(nullptr, revision == 14 ? TVelmEditRevision::Rev14 : TVelmEditRevision::Rev13);
  edit.setNumericOnly(numeric);
  edit.setAllowDecimal(decimal);
  edit.setDecimalPlaces(places);
  edit.setMax(max);
  edit.setAllowChars(allow);
  edit.setBlockChars(block);
  edit.setText(text);
  // A row with selStart -1 leaves the caret where setText put it, at the end.
  if (selStart >= 0)
    edit.setSelection(selStart, selLength);
  type(&edit, keys);
  QCOMPARE(edit.text(), expected);
  // Only revision 14 with a max deletes the selection before inserting, so only then is the caret
  // checked to be one past the start.
  if (revision == 14 && max > 0 && selLength > 0)
    QCOMPARE(edit.cursorPosition(), selStart + 1); // the caret after the typed digit
}

// The OnKeyPress handler receives every key by reference before the filter. 'a' is turned into
// '7', which the numeric filter then accepts, while 'x' is still reported to the handler but then
// refused, leaving "7".
void VelmEditTest::onKeyPressSeesKeyFirst()
{
  TVelmEdit edit;
  edit.setNumericOnly(true);
  QList<int> seen;
  edit.OnKeyPress = [&seen](TVelmEdit*, QChar& k) {
    seen << k.unicode();
    if (k == QLatin1Char('a'))
      k = QLatin1Char('7'); // a handler may turn a key into another
  };
  type(&edit, "ax");
  QCOMPARE(seen, (QList<int>{'a', 'x'}));
  QCOMPARE(edit.text(), QStringLiteral("7"));
}

// Clipboard and select-all keys work whatever the filter; what they paste
// passes the filter as if typed at the caret, one character after another.
void VelmEditTest::clipboardKeys_data()
{
  QTest::addColumn<bool>("numeric");
  QTest::addColumn<int>("max");
  QTest::addColumn<QString>("allow");
  QTest::addColumn<QString>("block");
  QTest::addColumn<int>("maxLength");
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("selStart"); // -1: caret at the end, no selection
  QTest::addColumn<int>("selLength");
  QTest::addColumn<QString>("clip");
  QTest::addColumn<QString>("keys");
  QTest::addColumn<QString>("expected");
  QTest::addColumn<QString>("clipAfter");

  // The paste is filtered character by character: letters and the space are dropped, giving "123".
  QTest::newRow("digits of a paste") << true << 0 << ""
                                     << "" << 32767 << "" << -1 << 0 << "1a2 b3"
                                     << "^V"
                                     << "123"
                                     << "1a2 b3";
  // "3" and "30" stay within 255, but "300" would pass it, so the paste stops after two
  // characters.
  QTest::newRow("paste stops where max would be passed") << true << 255 << ""
                                                         << "" << 32767 << "" << -1 << 0 << "300"
                                                         << "^V"
                                                         << "30"
                                                         << "300";
  // The selected "99" of "199" is replaced and "55" is tested at the caret: 155 is within 255.
  QTest::newRow("paste over a selection") << true << 255 << ""
                                          << "" << 32767 << "199" << 1 << 2 << "55"
                                          << "^V"
                                          << "155"
                                          << "55";
  QTest::newRow("shift+insert filtered too") << true << 0 << ""
                                             << "" << 32767 << "" << -1 << 0 << "4x5"
                                             << "~"
                                             << "45"
                                             << "4x5";
  // '#' is not in the allowed set and the two hex digits fill maxLength 2.
  QTest::newRow("allowed characters and length") << false << 0 << "0123456789ABCDEFabcdef"
                                                 << "" << 2 << "" << -1 << 0 << "#ff"
                                                 << "^V"
                                                 << "ff"
                                                 << "#ff";
  QTest::newRow("blocked characters") << false << 0 << ""
                                      << "<>" << 32767 << "" << -1 << 0 << "a<b>"
                                      << "^V"
                                      << "ab"
                                      << "a<b>";
  QTest::newRow("line breaks dropped") << true << 0 << ""
                                       << "" << 32767 << "" << -1 << 0 << "12\r\n34"
                                       << "^V"
                                       << "1234"
                                       << "12\r\n34";
  // No character of "zz" passes, so the selected "12" is not deleted.
  QTest::newRow("nothing usable keeps the selection") << true << 0 << ""
                                                      << "" << 32767 << "12" << 0 << 2 << "zz"
                                                      << "^V"
                                                      << "12"
                                                      << "zz";
  // Ctrl+A selects everything and the digit then replaces it.
  QTest::newRow("select all then type") << true << 0 << ""
                                        << "" << 32767 << "123" << -1 << 0 << ""
                                        << "^A7"
                                        << "7"
                                        << "";
  QTest::newRow("select all and copy") << true << 0 << ""
                                       << "" << 32767 << "123" << -1 << 0 << ""
                                       << "^A^C"
                                       << "123"
                                       << "123";
  // Cut empties the edit and puts the text on the clipboard even though Ctrl+X is not an allowed
  // character.
  QTest::newRow("select all and cut") << false << 0 << "abc"
                                      << "" << 32767 << "abc" << -1 << 0 << ""
                                      << "^A^X"
                                      << ""
                                      << "abc";
}

// Each row sets filter, length and text, runs the keys and checks both the edit's text and the
// clipboard.
void VelmEditTest::clipboardKeys()
{
  QFETCH(bool, numeric);
  QFETCH(int, max);
  QFETCH(QString, allow);
  QFETCH(QString, block);
  QFETCH(int, maxLength);
  QFETCH(QString, text);
  QFETCH(int, selStart);
  QFETCH(int, selLength);
  QFETCH(QString, clip);
  QFETCH(QString, keys);
  QFETCH(QString, expected);
  QFETCH(QString, clipAfter);

  QApplication::clipboard()->setText(clip);
  TVelmEdit edit;
  edit.setNumericOnly(numeric);
  edit.setMax(max);
  edit.setAllowChars(allow);
  edit.setBlockChars(block);
  edit.setMaxLength(maxLength);
  edit.setText(text);
  if (selStart >= 0)
    edit.setSelection(selStart, selLength);
  // Counts OnChange calls so that a paste can be checked to be reported once.
  int changes = 0;
  edit.OnChange = [&changes](TVelmEdit*) { ++changes; };
  type(&edit, keys);
  QCOMPARE(edit.text(), expected);
  QCOMPARE(QApplication::clipboard()->text(), clipAfter);
  // A paste is one change, not one per character.
  if (keys == QLatin1String("^V") && expected != text)
    QCOMPARE(changes, 1);
}

// The window is shown and the edit focused because pasteFromContextMenu needs the context menu to
// open as the active popup. "9q8" becomes "98": the letter is dropped and 98 stays within 999.
void VelmEditTest::contextMenuPasteIsFiltered()
{
  QApplication::clipboard()->setText(QStringLiteral("9q8"));
  QWidget window;
  TVelmEdit edit(&window);
  edit.setNumericOnly(true);
  edit.setMax(999);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  edit.setFocus();
  QVERIFY(pasteFromContextMenu(&edit));
  QCOMPARE(edit.text(), QStringLiteral("98"));
}

// Text dropped from another program passes the filter as a paste does, at
// the point of the drop.
void VelmEditTest::droppedTextIsFiltered()
{
  // A numeric edit with max 9999 starting at "15", so a dropped "2x3" can be checked for both the
  // filter and the drop position.
  QWidget window;
  TVelmEdit edit(&window);
  edit.setNumericOnly(true);
  edit.setMax(9999);
  edit.setText(QStringLiteral("15"));
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QMimeData text;
  text.setText(QStringLiteral("2x3"));
  // A point between the "1" and the "5".
  QPoint at(0, edit.height() / 2);
  // Scans along the middle row, one pixel at a time, for the first x that the edit maps to caret
  // position 1. If none is found, x stays 0.
  for (int x = 0; x < edit.width(); ++x)
    if (edit.cursorPositionAt(QPoint(x, at.y())) == 1) {
      at.setX(x);
      break;
    }
  // An enter event goes first, as in a real drag, before the drop event is sent.
  QDragEnterEvent enter(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&edit, &enter);
  QDropEvent drop(QPointF(at), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&edit, &drop);
  // The drop must be accepted rather than ignored, even though part of it is refused.
  QVERIFY(drop.isAccepted());
  // "2x3" loses the 'x' and "23" goes in at position 1 of "15", giving "1235".
  QCOMPARE(edit.text(), QStringLiteral("1235"));
}

// An Alt+letter that no control takes as its access key is never typed, in
// the suite's edits and in every plain edit of the application.
void VelmEditTest::unclaimedAltKeyNotTyped_data()
{
  // 0 plain TVelmEdit, 1 numeric TVelmEdit, 2 plain QLineEdit, 3 QPlainTextEdit,
  // 4 QSpinBox (keys go through its inner line edit)
  QTest::addColumn<int>("kind");
  // Keys use the type helper's codes, so "@N" is Alt+N.
  QTest::addColumn<QString>("keys");
  QTest::addColumn<QString>("expected");
  QTest::newRow("edit") << 0 << "ab@Nc"
                        << "abc";
  QTest::newRow("numeric edit") << 1 << "1@N2"
                                << "12";
  QTest::newRow("plain line edit") << 2 << "ab@Nc"
                                   << "abc";
  QTest::newRow("plain text edit") << 3 << "ab@Nc"
                                   << "abc";
  QTest::newRow("spin box") << 4 << "1@N2"
                            << "12";
  // An editable combo box, which the switch below builds for kind 5.
  QTest::newRow("editable combo box") << 5 << "ab@Nc"
                                      << "abc";
  // Checks that the Alt rule does not also drop letters typed with Shift.
  QTest::newRow("shifted letters still typed") << 0 << "aBc"
                                               << "aBc";
}

// Builds one widget of the row's kind in a form, types into it and reads the text back through a
// kind-specific getter.
void VelmEditTest::unclaimedAltKeyNotTyped()
{
  QFETCH(int, kind);
  QFETCH(QString, keys);
  QFETCH(QString, expected);
  QWidget form;
  auto* layout = new QVBoxLayout(&form);
  QWidget* target = nullptr;
  std::function<QString()> text;
  switch (kind) {
  case 0:
  case 1: {
    auto* velm = new TVelmEdit(&form);
    velm->setNumericOnly(kind == 1);
    target = velm;
    text = [velm] { return velm->text(); };
    break;
  }
  case 2: {
    auto* edit = new QLineEdit(&form);
    target = edit;
    text = [edit] { return edit->text(); };
    break;
  }
  case 3: {
    auto* edit = new QPlainTextEdit(&form);
    target = edit;
    text = [edit] { return edit->toPlainText(); };
    break;
  }
  case 5: {
    auto* combo = new QComboBox(&form);
    combo->setEditable(true);
    target = combo;
    text = [combo] { return combo->currentText(); };
    break;
  }
  // Covers kind 4, the spin box.
  default: {
    auto* spin = new QSpinBox(&form);
    spin->setRange(0, 999);
    // Empties the spin box's displayed text so typed digits start from nothing.
    spin->clear();
    target = spin;
    text = [spin] { return spin->text(); };
    break;
  }
  }
  layout->addWidget(target);
  form.show();
  // The test waits for the form to be the active window before focusing the target, so keys reach
  // a focused widget in an active window.
  form.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  target->setFocus();
  type(target, keys);
  QCOMPARE(text(), expected);
}

// A control key the filter refuses goes on to the form; a refused
// character, and a key the edit takes, stay with the edit.
void VelmEditTest::refusedKeysReachTheForm_data()
{
  // Escape, Enter and Ctrl+O are refused and must reach the form. A refused letter is kept from
  // the form. Backspace and a digit are taken by the edit and change its text.
  QTest::addColumn<int>("qtKey");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<bool>("reachesForm");
  QTest::addColumn<QString>("text");
  QTest::newRow("escape") << int(Qt::Key_Escape) << 0 << true << "12";
  QTest::newRow("enter") << int(Qt::Key_Return) << 0 << true << "12";
  QTest::newRow("ctrl+o") << int(Qt::Key_O) << int(Qt::ControlModifier) << true << "12";
  QTest::newRow("refused letter") << int(Qt::Key_X) << 0 << false << "12";
  QTest::newRow("backspace") << int(Qt::Key_Backspace) << 0 << false << "1";
  QTest::newRow("digit") << int(Qt::Key_3) << 0 << false << "123";
}

// The edit is a child of a Form that records the keys reaching it. One key is pressed on the edit
// and the form's list and the edit's text are then checked.
void VelmEditTest::refusedKeysReachTheForm()
{
  QFETCH(int, qtKey);
  QFETCH(int, modifiers);
  QFETCH(bool, reachesForm);
  QFETCH(QString, text);
  // The form notes the keys that reach it (the modifier keys' own presses
  // aside).
  class Form : public QWidget {
  public:
    // The keys that reached the form, in order, with the modifier keys' own presses left out.
    QList<int> keys;

  protected:
    void keyPressEvent(QKeyEvent* e) override
    {
      // QTest::keyClick with modifiers also sends presses of the modifier keys themselves; these
      // are skipped so that only the tested key is compared.
      if (e->key() != Qt::Key_Control && e->key() != Qt::Key_Shift)
        keys << e->key();
    }
  } form;
  // Owned by form through the parent, so it is deleted with it.
  auto* edit = new TVelmEdit(&form);
  edit->setNumericOnly(true);
  edit->setText("12");
  form.show();
  form.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key(qtKey), Qt::KeyboardModifiers(modifiers));
  // Either exactly the pressed key reached the form, or nothing did.
  QCOMPARE(form.keys, reachesForm ? QList<int>{qtKey} : QList<int>{});
  QCOMPARE(edit->text(), text);
}

// In revision 14, turning decimals on sets two places when none were set, keeps four when four
// were already set, and turning decimals off sets zero places. Revision 13 leaves the places at 0.
void VelmEditTest::allowDecimalSetsDecimalPlaces()
{
  TVelmEdit rev14(nullptr, TVelmEditRevision::Rev14);
  rev14.setAllowDecimal(true);
  QCOMPARE(rev14.DecimalPlaces(), 2);
  rev14.setDecimalPlaces(4);
  rev14.setAllowDecimal(true);
  QCOMPARE(rev14.DecimalPlaces(), 4);
  rev14.setAllowDecimal(false);
  QCOMPARE(rev14.DecimalPlaces(), 0);

  TVelmEdit rev13;
  rev13.setAllowDecimal(true);
  QCOMPARE(rev13.DecimalPlaces(), 0);
}

// Version comes from the revision. Writing it through setProperty must leave it reading "1.3", so
// the write does not take effect. AsInteger gives 0 for empty text, for "1.5" and for letters, and
// gives the number for plain digits.
void VelmEditTest::versionAndAsInteger()
{
  TVelmEdit rev13;
  TVelmEdit rev14(nullptr, TVelmEditRevision::Rev14);
  QCOMPARE(rev13.Version(), QStringLiteral("1.3"));
  QCOMPARE(rev14.Version(), QStringLiteral("1.4"));
  rev13.setProperty("Version", "9.9");
  QCOMPARE(rev13.property("Version").toString(), QStringLiteral("1.3"));

  rev13.setText("");
  QCOMPARE(rev13.AsInteger(), 0);
  rev13.setText("123");
  QCOMPARE(rev13.AsInteger(), 123);
  rev13.setText("1.5");
  QCOMPARE(rev13.AsInteger(), 0);
  rev13.setText("abc");
  QCOMPARE(rev13.AsInteger(), 0);
}

// A min of 1 raises "0" to "1" on exit, but empty text is left empty; a min of 0 sets no limit, so
// "-3" is kept.
void VelmEditTest::minimumOnExit_data()
{
  QTest::addColumn<int>("min");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("expected");
  QTest::newRow("below") << 1 << "0"
                         << "1";
  QTest::newRow("empty stays") << 1 << ""
                               << "";
  QTest::newRow("above") << 5 << "9"
                         << "9";
  QTest::newRow("no limit") << 0 << "-3"
                            << "-3";
}

// Checks that DoExit applies the minimum before OnExit runs and before the text is stored, since
// all three must show the same value.
void VelmEditTest::minimumOnExit()
{
  QFETCH(int, min);
  QFETCH(QString, text);
  QFETCH(QString, expected);
  TVelmEdit edit;
  edit.setMin(min);
  edit.setText(text);
  // Storage on exit is set up so the stored value can be compared with the clamped text.
  edit.setRegPath(key);
  edit.setRegValue("Frames");
  edit.setRegStore(true);
  edit.setOptions(seOnExit);
  QString seenByExit = "<not run>";
  edit.OnExit = [&seenByExit](TVelmEdit* e) { seenByExit = e->text(); };
  edit.DoExit();
  QCOMPARE(edit.text(), expected);
  QCOMPARE(seenByExit, expected);
  QCOMPARE(stored("Frames"), expected);
}

// With a min set, the text "1.5" is reported in one message dialog. OnExit then does not run,
// nothing is stored, and the text is not changed.
void VelmEditTest::notANumberOnExitIsReported()
{
  TVelmEdit edit;
  edit.setMin(1);
  edit.setText("1.5");
  edit.setRegPath(key);
  edit.setRegValue("Frames");
  edit.setRegStore(true);
  edit.setOptions(seOnExit);
  bool exitRan = false;
  edit.OnExit = [&exitRan](TVelmEdit*) { exitRan = true; };
  edit.DoExit(); // no exception escapes
  QCOMPARE(m_dialogs->texts(), QStringList{"'1.5' is not a valid integer value"});
  QVERIFY(!exitRan);
  QCOMPARE(stored("Frames"), QStringLiteral("<none>"));
  QCOMPARE(edit.text(), QStringLiteral("1.5"));
}

// A backslash is added in front only when missing, and an empty path stays a null string rather
// than becoming "\".
void VelmEditTest::regPathGetsBackslash()
{
  TVelmEdit edit;
  edit.setRegPath("Software\\X");
  QCOMPARE(edit.RegPath(), QStringLiteral("\\Software\\X"));
  edit.setRegPath("\\Software\\Y");
  QCOMPARE(edit.RegPath(), QStringLiteral("\\Software\\Y"));
  edit.setRegPath("");
  QCOMPARE(edit.RegPath(), QString());
}

void VelmEditTest::writeTriggers_data()
{
  QTest::addColumn<int>("options");
  QTest::addColumn<bool>("regStore");
  QTest::addColumn<QString>("keys");
  QTest::addColumn<bool>("exit");
  QTest::addColumn<QString>("expected");
  QTest::newRow("on change, every key") << int(seOnChange) << true << "ab" << false << "ab";
  QTest::newRow("on enter, the current text")
      << int(seOnCarriageReturn) << true << "ab\r" << false << "ab";
  QTest::newRow("on enter, not on other keys")
      << int(seOnCarriageReturn) << true << "ab" << false << "<none>";
  QTest::newRow("on exit") << int(seOnExit) << true << "ab" << true << "ab";
  QTest::newRow("on exit, not before") << int(seOnExit) << true << "ab\r" << false << "<none>";
  QTest::newRow("not stored") << int(seOnChange | seOnExit | seOnCarriageReturn) << false << "ab\r"
                              << true << "<none>";
}

// Loaded() runs before typing, so the typed keys come after the loading step, which finds no
// stored value here.
void VelmEditTest::writeTriggers()
{
  QFETCH(int, options);
  QFETCH(bool, regStore);
  QFETCH(QString, keys);
  QFETCH(bool, exit);
  QFETCH(QString, expected);
  TVelmEdit edit;
  edit.setRegPath(key);
  edit.setRegValue("Caption");
  edit.setRegStore(regStore);
  edit.setOptions(options);
  edit.Loaded();
  type(&edit, keys);
  if (exit)
    edit.DoExit();
  QCOMPARE(stored("Caption"), expected);
  // None of these paths may raise an error dialog.
  QVERIFY(m_dialogs->calls.isEmpty());
}

// Loaded() replaces the text with the stored "250" and reports one change; a second Loaded() does
// nothing. A missing value keeps the current text. A control never loaded by hand is loaded when
// its form is shown.
void VelmEditTest::readOnLoad()
{
  platform::RegIniFile(key).WriteString(QString(), "Delay", "250");
  TVelmEdit edit;
  edit.setText("100");
  edit.setRegPath(key);
  edit.setRegValue("Delay");
  edit.setRegStore(true);
  int changes = 0;
  edit.OnChange = [&changes](TVelmEdit*) { ++changes; };
  edit.Loaded();
  QCOMPARE(edit.text(), QStringLiteral("250"));
  QCOMPARE(changes, 1);
  edit.Loaded(); // once only
  QCOMPARE(changes, 1);

  TVelmEdit missing;
  missing.setText("100");
  missing.setRegPath(key);
  missing.setRegValue("Missing");
  missing.setRegStore(true);
  missing.Loaded();
  QCOMPARE(missing.text(), QStringLiteral("100"));

  // Showing runs the loading step for a control nobody loaded.
  QWidget form;
  auto* shown = new TVelmEdit(&form);
  shown->setRegPath(key);
  shown->setRegValue("Delay");
  shown->setRegStore(true);
  form.show();
  QCOMPARE(shown->text(), QStringLiteral("250"));
  QVERIFY(shown->isLoaded());
}

// Writing with no path set must report an internal error through the dialog instance.
void VelmEditTest::writeWithoutRegPath()
{
  TVelmEdit edit;
  edit.setRegValue("X");
  edit.setText("abc");
  edit.WriteToRegistry();
  QCOMPARE(
      m_dialogs->texts(),
      QStringList{"TVelmEdit Internal Error : WriteToRegistry called while sRegPath was blank !"});
}

// A password edit must keep its text only in the secret store, under secretKey(), never in the
// settings key. A second edit with the same path and value reads it back on load. Clearing the
// text and exiting removes the secret.
void VelmEditTest::passwordGoesToKeyringOnly()
{
  TVelmEdit edit;
  // Setting a password character must switch the edit to password echo.
  edit.setPasswordChar('*');
  QCOMPARE(edit.echoMode(), QLineEdit::Password);
  edit.setRegPath(key);
  edit.setRegValue("Password");
  edit.setRegStore(true);
  edit.setOptions(seOnChange | seOnExit);
  edit.Loaded();
  type(&edit, "s3cret");
  edit.DoExit();
  QCOMPARE(stored("Password"), QStringLiteral("<none>"));
  QVERIFY(!platform::SettingsStore::user().valueExists(key, "Password"));
  QCOMPARE(m_secrets->read(edit.secretKey()), std::optional<QString>("s3cret"));

  TVelmEdit again;
  again.setPasswordChar('*');
  again.setRegPath(key);
  again.setRegValue("Password");
  again.setRegStore(true);
  again.Loaded();
  QCOMPARE(again.text(), QStringLiteral("s3cret"));

  // Clearing the field forgets the secret.
  again.setOptions(seOnExit);
  again.clear();
  again.DoExit();
  QVERIFY(!m_secrets->read(again.secretKey()));
}

// Replaces init's store with one built with false; cleanup still resets it. The password must then
// end up neither in settings nor read back, and no dialog may be shown.
void VelmEditTest::passwordWithoutKeyringIsForgotten()
{
  SecretStore::setInstance(std::make_shared<MemorySecretStore>(false));
  TVelmEdit edit;
  edit.setPasswordChar('*');
  edit.setRegPath(key);
  edit.setRegValue("Password");
  edit.setRegStore(true);
  edit.setOptions(seOnExit);
  edit.setText("s3cret");
  edit.DoExit();
  QVERIFY(!platform::SettingsStore::user().valueExists(key, "Password"));

  TVelmEdit again;
  again.setPasswordChar('*');
  again.setRegPath(key);
  again.setRegValue("Password");
  again.setRegStore(true);
  again.Loaded();
  QCOMPARE(again.text(), QString());
  QVERIFY(m_dialogs->calls.isEmpty());
}

// The browse button is a sibling of the edit in the form, 24 pixels wide with the edit's height,
// placed at its right edge: 10 + 100 gives x 110, a move to 30 gives 130, and a width of 150 gives
// 180. It follows the edit's enabled state, never takes focus, and is deleted when browsing is
// turned off or the edit is deleted.
void VelmEditTest::browseButtonFollowsEdit()
{
  QWidget form;
  auto* edit = new TVelmEdit(&form);
  edit->setGeometry(10, 20, 100, 21);
  edit->setFileBrowser(true);
  form.show();
  QToolButton* button = edit->browseButton();
  QVERIFY(button);
  QCOMPARE(button->parentWidget(), &form);
  QCOMPARE(button->geometry(), QRect(110, 20, 24, 21));
  QVERIFY(button->isVisible());
  edit->move(30, 40);
  QCOMPARE(button->geometry(), QRect(130, 40, 24, 21));
  edit->resize(150, 21);
  QCOMPARE(button->geometry(), QRect(180, 40, 24, 21));
  edit->setEnabled(false);
  QVERIFY(!button->isEnabled());
  edit->setEnabled(true);
  QVERIFY(button->isEnabled());
  QCOMPARE(button->focusPolicy(), Qt::NoFocus);

  // QPointer becomes null when the button is deleted, which is how its removal is detected.
  QPointer<QToolButton> gone = button;
  edit->setFileBrowser(false);
  QVERIFY(gone.isNull());
  edit->setFileBrowser(true);
  gone = edit->browseButton();
  delete edit;
  QVERIFY(gone.isNull());
}

// Revision 14 shows the open glyph even for a save glyph but still opens the save dialog; revision
// 13 shows the glyph that was set.
void VelmEditTest::browseGlyphAndDialog_data()
{
  QTest::addColumn<int>("revision");
  QTest::addColumn<int>("glyph");
  QTest::addColumn<QString>("shownGlyph");
  QTest::addColumn<QString>("dialog");
  QTest::newRow("1.3 save") << 13 << int(sgSave) << "SAVEFILE"
                            << "saveFileName";
  QTest::newRow("1.4 save shows the open glyph") << 14 << int(sgSave) << "OPENFILE"
                                                 << "saveFileName";
  QTest::newRow("1.3 open") << 13 << int(sgOpen) << "OPENFILE"
                            << "openFileName";
}

// The dialog answer queued before the click becomes the edit's text, and the filter, and for save
// dialogs the default extension, are passed to the dialog unchanged.
void VelmEditTest::browseGlyphAndDialog()
{
  QFETCH(int, revision);
  QFETCH(int, glyph);
  QFETCH(QString, shownGlyph);
  QFETCH(QString, dialog);
  QWidget form;
  auto* edit =
      new TVelmEdit(&form, revision == 14 ? TVelmEditRevision::Rev14 : TVelmEditRevision::Rev13);
  // Properties in the order a form sets them: FileBrowser before FileGlyph.
  edit->setFileBrowser(true);
  edit->setFileFilter("Animation files|*.jas|All files|*.*");
  edit->setFileDefaultExt("jas");
  edit->setFileGlyph(TVelmGlyph(glyph));
  edit->Loaded();
  QCOMPARE(edit->browseButton()->property("glyph").toString(), shownGlyph);
  QVERIFY(!edit->browseButton()->icon().isNull());

  m_dialogs->answers.push_back(QStringLiteral("/home/u/anim/new.jas"));
  edit->browseButton()->click();
  QCOMPARE(m_dialogs->calls.size(), 1);
  QCOMPARE(m_dialogs->calls[0].kind, dialog);
  QCOMPARE(m_dialogs->calls[0].filter, QStringLiteral("Animation files|*.jas|All files|*.*"));
  if (dialog == "saveFileName")
    QCOMPARE(m_dialogs->calls[0].defaultExt, QStringLiteral("jas"));
  QCOMPARE(edit->text(), QStringLiteral("/home/u/anim/new.jas"));
}

// The dialog starts in the folder of the path in the text, with a trailing slash, when that folder
// exists; otherwise it starts in the remembered folder.
void VelmEditTest::browseStartsInTextFolder()
{
  QTemporaryDir dir;
  TVelmEdit edit;
  edit.setFileBrowserInitDirRegPath(key);
  edit.setFileBrowserInitDirRegValue("LastDir");
  platform::RegIniFile(key).WriteString(QString(), "LastDir", "/remembered/");
  edit.setText(dir.path() + "/picture.gif");
  edit.BrowseClick();
  QCOMPARE(m_dialogs->calls[0].folder, dir.path() + "/");

  // A folder that does not exist falls back on the remembered one.
  edit.setText("/no/such/folder/picture.gif");
  edit.BrowseClick();
  QCOMPARE(m_dialogs->calls[1].folder, QStringLiteral("/remembered/"));
}

// With nothing remembered the dialog gets an empty folder, and the chosen file's folder is stored
// with a trailing slash for the next browse.
void VelmEditTest::browseRemembersFolder()
{
  TVelmEdit edit;
  edit.setFileBrowserInitDirRegPath(key);
  edit.setFileBrowserInitDirRegValue("LastDir");
  m_dialogs->answers.push_back(QStringLiteral("/home/u/sounds/tune.au"));
  edit.BrowseClick();
  QCOMPARE(m_dialogs->calls[0].folder, QString());
  QCOMPARE(stored("LastDir"), QStringLiteral("/home/u/sounds/"));
}

// Nothing is queued on the dialog recorder, so the browse gives no file name.
void VelmEditTest::browseCancelChangesNothing()
{
  TVelmEdit edit;
  edit.setFileBrowserInitDirRegPath(key);
  edit.setFileBrowserInitDirRegValue("LastDir");
  edit.setText("keep");
  edit.BrowseClick(); // the fake cancels
  QCOMPARE(edit.text(), QStringLiteral("keep"));
  // No folder is remembered when no file was chosen.
  QCOMPARE(stored("LastDir"), QStringLiteral("<none>"));
}

VELMISH_TEST_MAIN(VelmEditTest)
#include "VelmEditTest.moc"
