#include "TestEnvironment.h"

#include "colourpicker/VelmColourPicker.h"
#include "common/ColourText.h"
#include "common/VelmCombo.h"
#include "platform/Dialogs.h"

#include <QApplication>
#include <QLineEdit>
#include <QToolButton>
#include <QtTest>

using platform::RecordingDialogs;

namespace {
const QString kHexMessage = QStringLiteral(
    "HTML colours must be entered using hexadecimal characters.  This includes the numbers "
    "from 0 to 9 and the letters from A to F.");
const QString kRangeMessage = QStringLiteral("All values must be between 0 and 255.");

// Types keys into the entry the way the user does.
void typeKeys(TVelmColourPicker& panel, const QString& keys)
{
  for (QChar c : keys)
    QTest::keyClick(panel.entry(), c.toLatin1());
}
} // namespace

class ColourPanelTest : public QObject {
  Q_OBJECT

  std::shared_ptr<RecordingDialogs> dialogs;

private slots:
  void init()
  {
    dialogs = std::make_shared<RecordingDialogs>();
    platform::Dialogs::setInstance(dialogs);
    TVelmColourPicker::setDialogRunner({});
  }
  void cleanup() { platform::Dialogs::setInstance(nullptr); }

  void startsEmptyInHexMode()
  {
    TVelmColourPicker panel;
    QCOMPARE(panel.size(), QSize(113, 27));
    QCOMPARE(panel.Text(), QString());
    QVERIFY(!panel.decimalMode());
    QCOMPARE(panel.colour(), clBtnFace);
    QCOMPARE(panel.Version(), QStringLiteral("1.4"));
    panel.setVersion(QStringLiteral("9"));
    QCOMPARE(panel.Version(), QStringLiteral("1.4"));
    QCOMPARE(panel.entry()->geometry(), QRect(3, 3, 84, 21));
    QCOMPARE(panel.button()->geometry(), QRect(89, 3, 21, 21));
  }

  void widthChangeKeepsButtonBesideEntry()
  {
    TVelmColourPicker panel;
    panel.show();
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
    QTest::newRow("lower case") << false << false << "00ff80"
                                << "00ff80" << int(RGBToTColor(0, 255, 128)) << true << "00FF80"
                                << "";
    QTest::newRow("short hex") << false << false << "FF00"
                               << "FF00" << int(clBtnFace) << false << ""
                               << "";
    // Not hexadecimal: the message, and the entry counts as invalid.
    QTest::newRow("six not hex") << false << false << "FF.000"
                                 << "FF.000" << int(clBtnFace) << false << "" << kHexMessage;
    QTest::newRow("decimal") << true << false << "255,128,0"
                             << "255,128,0" << int(RGBToTColor(255, 128, 0)) << false << "FF8000"
                             << "";
    QTest::newRow("trailing comma") << true << false << "1,2,3,"
                                    << "1,2,3," << int(RGBToTColor(1, 2, 3)) << false << "010203"
                                    << "";
    QTest::newRow("two pieces") << true << false << "1,2"
                                << "1,2" << int(clBtnFace) << false << ""
                                << "";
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
    panel.setWarnings(warnings);
    panel.SetRGBMode(decimal);
    int changes = 0;
    panel.OnChange = [&changes](TVelmColourPicker*) { ++changes; };
    panel.setText(text);
    QCOMPARE(panel.Text(), entry);
    QCOMPARE(panel.colour(), colour);
    QCOMPARE(panel.HexValid(), hexValid);
    QCOMPARE(panel.GetHexColour(), hex);
    QCOMPARE(changes, 1);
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

    QTest::newRow("hex to decimal") << false << "FF8000"
                                    << ","
                                    << "255,128,0" << true << int(RGBToTColor(255, 128, 0));
    QTest::newRow("digits not converted") << false << "255"
                                          << ","
                                          << "255," << true << int(clBtnFace);
    QTest::newRow("partial hex") << false << "FF80"
                                 << ","
                                 << "255,128," << true << int(clBtnFace);
    QTest::newRow("letter back to hex") << true << "255,128,0"
                                        << "C"
                                        << "25512C" << false << int(RGBToTColor(0x25, 0x51, 0x2C));
    QTest::newRow("typing hex") << false << ""
                                << "00FF00"
                                << "00FF00" << false << int(clLime);
    QTest::newRow("hex limit") << false << ""
                               << "00FF001"
                               << "00FF00" << false << int(clLime);
    QTest::newRow("decimal typed") << true << ""
                                   << "1,2,3"
                                   << "1,2,3" << true << int(RGBToTColor(1, 2, 3));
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
    panel.ChooseFromList(1);
    QVERIFY(panel.decimalMode());
    QCOMPARE(panel.Text(), QStringLiteral("255,128,0"));
    panel.DropDown();
    panel.entry()->setCurrentIndex(0);
    panel.ChooseFromList(0);
    QVERIFY(!panel.decimalMode());
    QCOMPARE(panel.Text(), QStringLiteral("FF8000"));
    QCOMPARE(panel.colour(), RGBToTColor(255, 128, 0));
  }

  void programTextIsNotCutToHexLength()
  {
    // A saved decimal text written in hexadecimal mode stays whole and is
    // simply invalid, with no message.
    TVelmColourPicker panel;
    panel.setText(QStringLiteral("255,0,0"));
    QCOMPARE(panel.Text(), QStringLiteral("255,0,0"));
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
    QTest::newRow("hex ok") << false << "102030" << true << true << "0A0B0C";
    QTest::newRow("decimal ok") << true << "1,2,3" << true << true << "10,11,12";
    QTest::newRow("cancel") << false << "102030" << false << true << "102030";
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
    TVelmColourPicker::setDialogRunner([&](QWidget*, std::optional<TColor> start, TColor& chosen) {
      ran = true;
      seen = start;
      chosen = RGBToTColor(10, 11, 12);
      return ok;
    });
    TVelmColourPicker panel;
    panel.SetRGBMode(decimal);
    panel.setText(text);
    const TColor before = panel.colour();
    int clicks = 0;
    panel.OnClick = [&clicks](TVelmColourPicker*) { ++clicks; };
    QTest::mouseClick(panel.button(), Qt::LeftButton);
    QVERIFY(ran);
    QCOMPARE(seen.has_value(), hasStart);
    if (hasStart)
      QCOMPARE(*seen, before);
    QCOMPARE(panel.Text(), after);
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
    QTest::keyClick(panel.entry(), Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(runs, 1);
  }
};

VELMISH_TEST_MAIN(ColourPanelTest)
#include "ColourPanelTest.moc"
