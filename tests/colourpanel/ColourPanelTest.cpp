/*
 * Drives TVelmColourPicker, a text entry with a drop-down list and a button, through Qt Test.
 * Data-driven rows feed text, typed keys and clipboard contents into the entry, then compare the
 * resulting text, colour, mode and any recorded dialog messages. Before each slot, init installs a
 * fresh RecordingDialogs, so message boxes are recorded rather than shown, and it resets the
 * panel's static dialog runner. cleanup then removes the recorder. Tests that depend on focus, key
 * routing or the drop-down list give the panel a parent window and wait for it to be exposed
 * before sending keys.
 */
#include "TestEnvironment.h"
#include "tests/velmedit/PasteMenu.h"

#include "colourpicker/VelmColourPicker.h"
#include "common/ColourText.h"
#include "common/VelmCombo.h"
#include "platform/Dialogs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QDialog>
#include <QToolButton>
#include <QtTest>

using platform::RecordingDialogs;

namespace {
// The exact text the panel reports for a non-hex character; parse compares recorded dialog texts
// against it, so a wording change in the panel must be matched here.
const QString kHexMessage = QStringLiteral(
    "HTML colours must be entered using hexadecimal characters.  This includes the numbers "
    "from 0 to 9 and the letters from A to F.");
// Expected only when a decimal piece exceeds 255 and warnings are on; with warnings off the same
// input raises no message.
const QString kRangeMessage = QStringLiteral("All values must be between 0 and 255.");

// Types keys into the entry the way the user does.
void typeKeys(TVelmColourPicker& panel, const QString& keys)
{
  // Each character is sent as its Latin-1 key code, so it passes through the entry's key filter
  // one key at a time, unlike setText.
  for (QChar c : keys)
    QTest::keyClick(panel.entry(), c.toLatin1());
}
} // namespace

// Each slot gets a fresh recorder from init, so dialogs->calls holds only what that slot caused.
class ColourPanelTest : public QObject {
  Q_OBJECT

  std::shared_ptr<RecordingDialogs> dialogs;

private slots:
  void init()
  {
    dialogs = std::make_shared<RecordingDialogs>();
    // Every message box the panel raises goes into the recorder; tests assert on dialogs->calls or
    // dialogs->texts() instead of a modal window blocking the run.
    platform::Dialogs::setInstance(dialogs);
    // The runner is static, so one installed by button or ctrlEnterOpensDialog would otherwise
    // carry into later slots; an empty one is installed first.
    TVelmColourPicker::setDialogRunner({});
  }
  // Detaches the recorder so a finished test's recorder is not written to afterwards.
  void cleanup() { platform::Dialogs::setInstance(nullptr); }

  void startsEmptyInHexMode()
  {
    TVelmColourPicker panel;
    // 113 wide at least, wider where the font needs it for "255,255,255".
    QVERIFY(panel.width() >= 113);
    QCOMPARE(panel.height(), 27);
    QCOMPARE(panel.Text(), QString());
    QVERIFY(!panel.decimalMode());
    // An empty entry reads as clBtnFace, the same colour every invalid entry gives in the rows
    // below.
    QCOMPARE(panel.colour(), clBtnFace);
    QCOMPARE(panel.Version(), QStringLiteral("1.4"));
    // setVersion is accepted but ignored: the version stays 1.4.
    panel.setVersion(QStringLiteral("9"));
    QCOMPARE(panel.Version(), QStringLiteral("1.4"));
    // Entry and button share a 3-pixel top margin and 21-pixel height; the entry ends at width -
    // 26 and the button starts at width - 24, a 2-pixel gap that widthChangeKeepsButtonBesideEntry
    // checks again at width 200.
    QCOMPARE(panel.entry()->geometry(), QRect(3, 3, panel.width() - 29, 21));
    QCOMPARE(panel.button()->geometry(), QRect(panel.width() - 24, 3, 21, 21));
  }

  // The longest decimal text shows whole in the panel's default size: with
  // the caret at its end the edit has not scrolled it.
  void defaultSizeShowsLongestDecimal()
  {
    QWidget window;
    auto* panel = new TVelmColourPicker(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QLineEdit* edit = panel->entry()->lineEdit();
    // The caret's x with the entry empty marks where text starts.
    const int start = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    panel->SetRGBMode(true);
    const QString longest = QStringLiteral("255,255,255");
    panel->setText(longest);
    edit->setFocus();
    // end(false) puts the caret after the last character without selecting anything.
    edit->end(false);
    const int end = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    // Had the edit scrolled, the caret would sit less than the text's advance from the start; one
    // pixel is allowed for rounding, and the message reports how many pixels were lost.
    QVERIFY2(end - start >= edit->fontMetrics().horizontalAdvance(longest) - 1,
             qPrintable(QStringLiteral("scrolled by %1 pixels")
                            .arg(edit->fontMetrics().horizontalAdvance(longest) - (end - start))));
    // The caret must also lie within the edit's visible width.
    QVERIFY(edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().right() <= edit->width());
  }

  // Pastes and clipboard keys in the entry: the pasted text passes the
  // entry's filter, and a "#" goes before the six digits are counted.
  void pasteAndClipboardKeys_data()
  {
    QTest::addColumn<bool>("decimal");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("clip");
    QTest::addColumn<QList<int>>("keys"); // Qt key codes, each with its modifier after it
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("colour");
    QTest::addColumn<QString>("clipAfter");
    // Each key in the keys column is followed by its modifier as an int; this value fills the
    // modifier slot.
    const int ctrl = int(Qt::ControlModifier);
    // The # goes before the six-digit count, so all six digits survive and the colour is red; the
    // clipboard is left as it was.
    QTest::newRow("hash dropped before the cut")
        << false << ""
        << "#FF0000" << QList<int>{Qt::Key_V, ctrl} << "FF0000" << int(clRed) << "#FF0000";
    QTest::newRow("shift+insert over all")
        << false << "123456"
        << "#00ff00" << QList<int>{Qt::Key_A, ctrl, Qt::Key_Insert, int(Qt::ShiftModifier)}
        << "00ff00" << int(clLime) << "#00ff00";
    // Nine characters: dropping the # leaves 0000FF00, which is then cut to its first six, 0000FF,
    // blue.
    QTest::newRow("too long is cut after the filter")
        << false << ""
        << "#0000FF00" << QList<int>{Qt::Key_V, ctrl} << "0000FF" << int(clBlue) << "#0000FF00";
    // In decimal mode the blanks are filtered out, giving 255,128,0, while the clipboard keeps its
    // blanks.
    QTest::newRow("decimal blanks dropped")
        << true << ""
        << "255, 128, 0" << QList<int>{Qt::Key_V, ctrl} << "255,128,0"
        << int(RGBToTColor(255, 128, 0)) << "255, 128, 0";
    // Copy leaves entry and colour unchanged and puts the whole selection on the clipboard.
    QTest::newRow("select all and copy") << false << "FF8000"
                                         << "" << QList<int>{Qt::Key_A, ctrl, Qt::Key_C, ctrl}
                                         << "FF8000" << int(RGBToTColor(255, 128, 0)) << "FF8000";
    // Cut empties the entry, so the colour falls back to clBtnFace while the clipboard takes
    // FF8000.
    QTest::newRow("select all and cut")
        << false << "FF8000"
        << "" << QList<int>{Qt::Key_A, ctrl, Qt::Key_X, ctrl} << "" << int(clBtnFace) << "FF8000";
  }
  void pasteAndClipboardKeys()
  {
    QFETCH(bool, decimal);
    QFETCH(QString, start);
    QFETCH(QString, clip);
    QFETCH(QList<int>, keys);
    QFETCH(QString, entry);
    QFETCH(int, colour);
    QFETCH(QString, clipAfter);
    // Set before the panel exists; rows whose clip is empty show that copy and cut wrote to it.
    QApplication::clipboard()->setText(clip);
    QWidget window;
    auto* panel = new TVelmColourPicker(&window);
    panel->SetRGBMode(decimal);
    panel->setText(start);
    window.show();
    // Shown and exposed so focus and key routing into the combo's line edit behave as they do for
    // the user.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    panel->entry()->setFocus();
    // The caret goes after the start text, so a paste without Ctrl+A inserts at the end.
    panel->entry()->lineEdit()->end(false);
    // Keys go in (key, modifier) pairs to the focus widget, which is the combo's line edit; the i
    // + 1 bound skips an unpaired trailing key.
    for (qsizetype i = 0; i + 1 < keys.size(); i += 2)
      QTest::keyClick(QApplication::focusWidget(), Qt::Key(keys[i]),
                      Qt::KeyboardModifiers(keys[i + 1]));
    QCOMPARE(panel->Text(), entry);
    QCOMPARE(panel->colour(), colour);
    QCOMPARE(panel->decimalMode(), decimal);
    QCOMPARE(QApplication::clipboard()->text(), clipAfter);
    // No row in this table may raise a message box.
    QVERIFY(dialogs->calls.isEmpty());
  }

  void contextMenuPasteDropsHash()
  {
    QApplication::clipboard()->setText(QStringLiteral("#FF0000"));
    QWidget window;
    auto* panel = new TVelmColourPicker(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // pasteFromContextMenu uses the edit's own context-menu Paste, covering text that arrives
    // without a key press; the # is still dropped.
    QVERIFY(pasteFromContextMenu(panel->entry()->lineEdit()));
    QCOMPARE(panel->Text(), QStringLiteral("FF0000"));
    QCOMPARE(panel->colour(), clRed);
    QVERIFY(panel->HexValid());
  }

  // The drop-down opens on the line of the current mode, so Enter keeps it.
  void dropDownOpensOnCurrentMode_data()
  {
    QTest::addColumn<bool>("decimal");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("row");
    QTest::newRow("hexadecimal") << false << "FF8000" << 0;
    QTest::newRow("decimal") << true << "255,128,0" << 1;
  }
  void dropDownOpensOnCurrentMode()
  {
    QFETCH(bool, decimal);
    QFETCH(QString, text);
    QFETCH(int, row);
    QWidget window;
    auto* panel = new TVelmColourPicker(&window);
    panel->SetRGBMode(decimal);
    panel->setText(text);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    panel->entry()->setFocus();
    // F4 opens the combo's list from the keyboard.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4);
    QAbstractItemView* list = panel->entry()->view();
    QVERIFY(list->isVisible());
    // Row 0 is the hexadecimal form and row 1 the decimal one; the list opens on the current
    // mode's row.
    QCOMPARE(list->currentIndex().row(), row);
    // Return on that row chooses the current mode again, so mode and text stay as they were.
    QTest::keyClick(list, Qt::Key_Return);
    QVERIFY(!list->isVisible());
    QCOMPARE(panel->decimalMode(), decimal);
    QCOMPARE(panel->Text(), text);
  }

  void widthChangeKeepsButtonBesideEntry()
  {
    TVelmColourPicker panel;
    panel.show();
    // The entry gets 200 - 29 = 171, and the button follows at 3 + 171 + 2 = 176.
    panel.resize(200, 27);
    QCOMPARE(panel.entry()->width(), 171);
    QCOMPARE(panel.button()->x(), panel.entry()->x() + panel.entry()->width() + 2);
  }

  // Text written, the mode it is parsed in, and what the panel then holds.
  void parse_data()
  {
    QTest::addColumn<bool>("decimal");
    QTest::addColumn<bool>("warnings");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("colour");
    QTest::addColumn<bool>("hexValid");
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QString>("message");

    QTest::newRow("hash dropped") << false << false << "#FF0000"
                                  << "FF0000" << int(clRed) << true << "FF0000"
                                  << "";
    // The entry keeps lower case as typed, while GetHexColour answers in upper case.
    QTest::newRow("lower case") << false << false << "00ff80"
                                << "00ff80" << int(RGBToTColor(0, 255, 128)) << true << "00FF80"
                                << "";
    // Fewer than six hex digits: invalid, and no message.
    QTest::newRow("short hex") << false << false << "FF00"
                               << "FF00" << int(clBtnFace) << false << ""
                               << "";
    // Not hexadecimal: the message, and the entry counts as invalid.
    QTest::newRow("six not hex") << false << false << "FF.000"
                                 << "FF.000" << int(clBtnFace) << false << "" << kHexMessage;
    // A decimal entry has a colour and a hex form, yet HexValid is false because the text is not
    // hexadecimal.
    QTest::newRow("decimal") << true << false << "255,128,0"
                             << "255,128,0" << int(RGBToTColor(255, 128, 0)) << false << "FF8000"
                             << "";
    // A trailing comma still yields three pieces and a colour.
    QTest::newRow("trailing comma") << true << false << "1,2,3,"
                                    << "1,2,3," << int(RGBToTColor(1, 2, 3)) << false << "010203"
                                    << "";
    QTest::newRow("two pieces") << true << false << "1,2"
                                << "1,2" << int(clBtnFace) << false << ""
                                << "";
    // Above 255 with warnings off: invalid and silent; the next row turns warnings on and gets the
    // range message.
    QTest::newRow("over 255 quiet") << true << false << "300,0,0"
                                    << "300,0,0" << int(clBtnFace) << false << ""
                                    << "";
    QTest::newRow("over 255 warned") << true << true << "300,0,0"
                                     << "300,0,0" << int(clBtnFace) << false << "" << kRangeMessage;
  }
  void parse()
  {
    QFETCH(bool, decimal);
    QFETCH(bool, warnings);
    QFETCH(QString, text);
    QFETCH(QString, entry);
    QFETCH(int, colour);
    QFETCH(bool, hexValid);
    QFETCH(QString, hex);
    QFETCH(QString, message);

    TVelmColourPicker panel;
    // Warnings and mode are set before the text, so the single setText below is parsed under them.
    panel.setWarnings(warnings);
    panel.SetRGBMode(decimal);
    int changes = 0;
    // Counts OnChange calls; each setText must raise it exactly once, valid or not.
    panel.OnChange = [&changes](TVelmColourPicker*) { ++changes; };
    panel.setText(text);
    QCOMPARE(panel.Text(), entry);
    QCOMPARE(panel.colour(), colour);
    QCOMPARE(panel.HexValid(), hexValid);
    QCOMPARE(panel.GetHexColour(), hex);
    QCOMPARE(changes, 1);
    // An empty message column means no dialog text at all.
    QCOMPARE(dialogs->texts(), message.isEmpty() ? QStringList() : QStringList{message});
  }

  // Keys typed into the entry: start text and mode, the keys, the result.
  void keys_data()
  {
    QTest::addColumn<bool>("decimal");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("decimalAfter");
    QTest::addColumn<int>("colour");

    // A comma after a full six-digit hex entry converts it, 0xFF,0x80,0x00 becoming 255,128,0, and
    // switches to decimal.
    QTest::newRow("hex to decimal") << false << "FF8000"
                                    << ","
                                    << "255,128,0" << true << int(RGBToTColor(255, 128, 0));
    // Fewer than six digits: the mode switches, but the digits stay as decimal 255 followed by the
    // comma.
    QTest::newRow("digits not converted") << false << "255"
                                          << ","
                                          << "255," << true << int(clBtnFace);
    // Partial hex converts in whole pairs, FF and 80 becoming 255 and 128; with no third piece yet
    // the colour is clBtnFace.
    QTest::newRow("partial hex") << false << "FF80"
                                 << ","
                                 << "255,128," << true << int(clBtnFace);
    // A letter typed in decimal mode switches back to hexadecimal; the resulting 25512C reads as
    // 0x25, 0x51, 0x2C.
    QTest::newRow("letter back to hex") << true << "255,128,0"
                                        << "C"
                                        << "25512C" << false << int(RGBToTColor(0x25, 0x51, 0x2C));
    QTest::newRow("typing hex") << false << ""
                                << "00FF00"
                                << "00FF00" << false << int(clLime);
    // The seventh digit is refused, so the entry keeps six.
    QTest::newRow("hex limit") << false << ""
                               << "00FF001"
                               << "00FF00" << false << int(clLime);
    QTest::newRow("decimal typed") << true << ""
                                   << "1,2,3"
                                   << "1,2,3" << true << int(RGBToTColor(1, 2, 3));
    // A non-hex letter in hexadecimal mode is refused and the entry is unchanged.
    QTest::newRow("comma refused in hex") << false << "12"
                                          << "G"
                                          << "12" << false << int(clBtnFace);
  }
  void keys()
  {
    QFETCH(bool, decimal);
    QFETCH(QString, start);
    QFETCH(QString, keys);
    QFETCH(QString, entry);
    QFETCH(bool, decimalAfter);
    QFETCH(int, colour);

    TVelmColourPicker panel;
    panel.SetRGBMode(decimal);
    panel.setText(start);
    // Typed keys are inserted at the caret, so it is placed after the start text to append to it.
    panel.entry()->lineEdit()->setCursorPosition(start.size());
    typeKeys(panel, keys);
    QCOMPARE(panel.Text(), entry);
    QCOMPARE(panel.decimalMode(), decimalAfter);
    QCOMPARE(panel.colour(), colour);
  }

  void badHexPieceOnCommaLeavesEntry()
  {
    TVelmColourPicker panel;
    panel.setText(QStringLiteral("F.00"));
    // F.00 holds a non-hex piece, so the comma's conversion fails: text and mode stay, and one
    // message box is raised whose text includes the piece, as checked below.
    typeKeys(panel, QStringLiteral(","));
    QCOMPARE(panel.Text(), QStringLiteral("F.00"));
    QVERIFY(!panel.decimalMode());
    QCOMPARE(dialogs->calls.size(), 1);
    QCOMPARE(dialogs->calls[0].kind, QStringLiteral("messageBox"));
    QVERIFY(dialogs->calls[0].text.contains(QStringLiteral("'$F.'")));
  }

  void dropDownOffersBothForms_data()
  {
    QTest::addColumn<bool>("decimal");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("hex") << false << "FF8000" << QStringList{"FF8000", "255,128,0"};
    QTest::newRow("decimal") << true << "255,128,0" << QStringList{"FF8000", "255,128,0"};
    // Invalid or non-hex text offers no items at all.
    QTest::newRow("invalid") << false << "FF00" << QStringList{};
    QTest::newRow("not hex") << false << "FFFFFG" << QStringList{};
  }
  void dropDownOffersBothForms()
  {
    QFETCH(bool, decimal);
    QFETCH(QString, text);
    QFETCH(QStringList, items);
    TVelmColourPicker panel;
    panel.SetRGBMode(decimal);
    panel.setText(text);
    // DropDown fills the list from the current text without changing the text.
    panel.DropDown();
    QCOMPARE(panel.entry()->Items(), items);
    QCOMPARE(panel.Text(), text);
  }

  void choosingFromListSwitchesMode()
  {
    TVelmColourPicker panel;
    panel.setText(QStringLiteral("FF8000"));
    panel.DropDown();
    panel.entry()->setCurrentIndex(1);
    // setCurrentIndex only moves the list; ChooseFromList applies the row, 1 being the decimal
    // form.
    panel.ChooseFromList(1);
    QVERIFY(panel.decimalMode());
    QCOMPARE(panel.Text(), QStringLiteral("255,128,0"));
    panel.DropDown();
    panel.entry()->setCurrentIndex(0);
    panel.ChooseFromList(0);
    QVERIFY(!panel.decimalMode());
    QCOMPARE(panel.Text(), QStringLiteral("FF8000"));
    // Converting there and back keeps the colour exactly.
    QCOMPARE(panel.colour(), RGBToTColor(255, 128, 0));
  }

  void programTextIsNotCutToHexLength()
  {
    // A saved decimal text written in hexadecimal mode stays whole and is
    // simply invalid, with no message.
    TVelmColourPicker panel;
    panel.setText(QStringLiteral("255,0,0"));
    QCOMPARE(panel.Text(), QStringLiteral("255,0,0"));
    // Invalid text reads as clBtnFace.
    QCOMPARE(panel.colour(), clBtnFace);
    QVERIFY(dialogs->calls.isEmpty());
  }

  // The button: the starting colour handed over, the chosen one written back
  // in the entry's mode, and OnClick whatever the outcome.
  void button_data()
  {
    QTest::addColumn<bool>("decimal");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("hasStart");
    QTest::addColumn<QString>("after");
    // The fake runner always chooses 10,11,12, written back as 0A0B0C in hex or 10,11,12 in
    // decimal.
    QTest::newRow("hex ok") << false << "102030" << true << true << "0A0B0C";
    QTest::newRow("decimal ok") << true << "1,2,3" << true << true << "10,11,12";
    // On cancel the text is left untouched.
    QTest::newRow("cancel") << false << "102030" << false << true << "102030";
    // An invalid entry hands the runner an empty optional, yet OK still writes the chosen colour.
    QTest::newRow("invalid start") << false << "1020" << true << false << "0A0B0C";
  }
  void button()
  {
    QFETCH(bool, decimal);
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(bool, hasStart);
    QFETCH(QString, after);

    std::optional<TColor> seen;
    bool ran = false;
    // Stands in for the dialog: records the start colour, sets the chosen one and returns ok, as
    // OK or Cancel would.
    TVelmColourPicker::setDialogRunner([&](QWidget*, std::optional<TColor> start, TColor& chosen) {
      ran = true;
      seen = start;
      chosen = RGBToTColor(10, 11, 12);
      return ok;
    });
    TVelmColourPicker panel;
    panel.SetRGBMode(decimal);
    panel.setText(text);
    // Taken before the click so the start colour handed over can be compared with the panel's own.
    const TColor before = panel.colour();
    int clicks = 0;
    panel.OnClick = [&clicks](TVelmColourPicker*) { ++clicks; };
    QTest::mouseClick(panel.button(), Qt::LeftButton);
    QVERIFY(ran);
    QCOMPARE(seen.has_value(), hasStart);
    if (hasStart)
      QCOMPARE(*seen, before);
    QCOMPARE(panel.Text(), after);
    // OnClick fires once after the runner, whether it returned true or false.
    QCOMPARE(clicks, 1);
  }

  void ctrlEnterOpensDialog()
  {
    int runs = 0;
    TVelmColourPicker::setDialogRunner([&runs](QWidget*, std::optional<TColor>, TColor&) {
      ++runs;
      return false;
    });
    TVelmColourPicker panel;
    // Ctrl+Enter in the entry runs the same dialog runner as the button.
    QTest::keyClick(panel.entry(), Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(runs, 1);
  }

  // Keys the entry's filter does not take reach the dialog it sits in:
  // Escape cancels it, Enter presses its default button, in either mode.
  void dialogKeysPassToTheForm_data()
  {
    QTest::addColumn<bool>("decimal");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");
    QTest::newRow("escape, hexadecimal") << false << int(Qt::Key_Escape) << int(QDialog::Rejected);
    QTest::newRow("enter, hexadecimal") << false << int(Qt::Key_Return) << int(QDialog::Accepted);
    QTest::newRow("escape, decimal") << true << int(Qt::Key_Escape) << int(QDialog::Rejected);
    QTest::newRow("enter, decimal") << true << int(Qt::Key_Return) << int(QDialog::Accepted);
  }
  void dialogKeysPassToTheForm()
  {
    QFETCH(bool, decimal);
    QFETCH(int, key);
    QFETCH(int, result);
    // A real dialog with a default button gives Escape and Enter somewhere to go once the entry
    // passes them on.
    QDialog dialog;
    auto* panel = new TVelmColourPicker(&dialog);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->move(0, 40);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    // Valid text in each mode; neither key may change it.
    panel->setText(decimal ? QStringLiteral("1,2,3") : QStringLiteral("0A0B0C"));
    QSignalSpy finished(&dialog, &QDialog::finished);
    // open() shows the dialog modally without blocking, so keys can be sent once it is active.
    dialog.open();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    panel->entry()->setFocus();
    QTest::keyClick(panel->entry(), Qt::Key(key));
    // finished fires once: Rejected for Escape, Accepted through the default button for Enter.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(dialog.result(), result);
    QCOMPARE(panel->Text(), decimal ? QStringLiteral("1,2,3") : QStringLiteral("0A0B0C"));
  }
};

// The moc output is included here because the Q_OBJECT class is declared in this .cpp file rather
// than in a header.
VELMISH_TEST_MAIN(ColourPanelTest)
#include "ColourPanelTest.moc"
