/*
 * Checks the colour-to-text conversions in both directions: six-digit hex, comma-separated decimal
 * and palette-based system colours, plus the byte layout of a triple and round trips. Each
 * `*_data` slot fills a table whose rows QtTest feeds, one at a time, to the slot of the same name
 * without the suffix. `VELMISH_TEST_MAIN` runs the class.
 */
#include "TestEnvironment.h"

#include "common/ColourText.h"
#include "common/TextUtils.h"

#include <QApplication>
#include <QPalette>
#include <QtTest>

#include <stdexcept>

class ColourTextTest : public QObject {
  Q_OBJECT

private slots:
  void toText_data();
  void toText();
  void hexToColor_data();
  void hexToColor();
  void hexToColorRejects_data();
  void hexToColorRejects();
  void rgbTextToColor_data();
  void rgbTextToColor();
  void rgbTextErrors();
  void systemColourUsesItsCurrentValue();
  void triple();
  void roundTrips();
};

void ColourTextTest::toText_data()
{
  QTest::addColumn<int>("colour");
  QTest::addColumn<QString>("hex");
  QTest::addColumn<QString>("rgb");
  // Colours go in as `int` so that `QFETCH` and `QCOMPARE` see one plain type. Hex text is upper
  // case and six digits; RGB text is decimal with no spaces.
  QTest::newRow("red") << int(clRed) << "FF0000"
                       << "255,0,0";
  QTest::newRow("blue") << int(clBlue) << "0000FF"
                        << "0,0,255";
  QTest::newRow("black") << int(clBlack) << "000000"
                         << "0,0,0";
  QTest::newRow("mixed") << int(RGBToTColor(0x12, 0xAB, 0x0C)) << "12AB0C"
                         << "18,171,12";
}

void ColourTextTest::toText()
{
  QFETCH(int, colour);
  QFETCH(QString, hex);
  QFETCH(QString, rgb);
  QCOMPARE(ColorToHex(colour), hex);
  QCOMPARE(ColorToRGBText(colour), rgb);
}

void ColourTextTest::hexToColor_data()
{
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("colour");
  QTest::newRow("lower case") << "ff8000" << int(RGBToTColor(0xFF, 0x80, 0x00));
  QTest::newRow("upper case") << "FF8000" << int(RGBToTColor(0xFF, 0x80, 0x00));
  // Three characters are accepted, but they do not expand to FFFFFF: the expected colour is 0xFF,
  // 0x0F, 0xFF.
  QTest::newRow("three characters") << "FFF" << int(RGBToTColor(0xFF, 0x0F, 0xFF));
  QTest::newRow("blue from the last two") << "0000FF" << int(clBlue);
}

void ColourTextTest::hexToColor()
{
  QFETCH(QString, text);
  QFETCH(int, colour);
  QCOMPARE(HexToColor(text), colour);
}

void ColourTextTest::hexToColorRejects_data()
{
  QTest::addColumn<QString>("text");
  // A `#` prefix, a non-hex digit, empty text and a single character must each throw
  // `EConvertError` rather than return a colour.
  QTest::newRow("leading hash") << "#FF8000";
  QTest::newRow("not hex") << "GG0000";
  QTest::newRow("empty") << "";
  QTest::newRow("one character") << "F";
}

void ColourTextTest::hexToColorRejects()
{
  QFETCH(QString, text);
  QVERIFY_THROWS_EXCEPTION(EConvertError, HexToColor(text));
}

void ColourTextTest::rgbTextToColor_data()
{
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("colour");
  QTest::newRow("plain") << "255,128,0" << int(RGBToTColor(255, 128, 0));
  // Only the low 8 bits of each piece count: 256 is 0x100, whose low byte is 0, and -1 wraps to
  // 0xFF.
  QTest::newRow("low 8 bits") << "256,0,0" << int(RGBToTColor(0, 0, 0));
  QTest::newRow("negative wraps") << "-1,0,0" << int(RGBToTColor(255, 0, 0));
  QTest::newRow("extra pieces ignored") << "1,2,3,4" << int(RGBToTColor(1, 2, 3));
}

void ColourTextTest::rgbTextToColor()
{
  QFETCH(QString, text);
  QFETCH(int, colour);
  QCOMPARE(RGBTextToColor(text), colour);
}

void ColourTextTest::rgbTextErrors()
{
  // Fewer than three pieces throw `std::out_of_range`, while a piece that is not a bare integer
  // throws `EConvertError`. A leading or trailing space counts as not a bare integer.
  QVERIFY_THROWS_EXCEPTION(std::out_of_range, RGBTextToColor("12,34"));
  QVERIFY_THROWS_EXCEPTION(std::out_of_range, RGBTextToColor(""));
  QVERIFY_THROWS_EXCEPTION(EConvertError, RGBTextToColor("12,x,3"));
  QVERIFY_THROWS_EXCEPTION(EConvertError, RGBTextToColor("1, 2,3 "));
}

void ColourTextTest::systemColourUsesItsCurrentValue()
{
  QPalette palette = QApplication::palette();
  palette.setColor(QPalette::Button, QColor(0x12, 0x34, 0x56));
  QApplication::setPalette(palette);
  // `clBtnFace` is read from the application palette's Button role at each call. Changing the
  // palette therefore changes the text with no other step.
  QCOMPARE(ColorToHex(clBtnFace), QStringLiteral("123456"));
  QCOMPARE(ColorToRGBText(clBtnFace), QStringLiteral("18,52,86"));
  palette.setColor(QPalette::Button, QColor(0xAB, 0xCD, 0xEF));
  QApplication::setPalette(palette);
  QCOMPARE(ColorToHex(clBtnFace), QStringLiteral("ABCDEF"));
}

void ColourTextTest::triple()
{
  TRGBTriple t;
  ColorToTriple(RGBToTColor(1, 2, 3), t);
  QCOMPARE(int(t.rgbtRed), 1);
  QCOMPARE(int(t.rgbtGreen), 2);
  QCOMPARE(int(t.rgbtBlue), 3);
  // The byte layout is blue, green, red.
  static_assert(sizeof(TRGBTriple) == 3);
  const auto* bytes = reinterpret_cast<const quint8*>(&t);
  // Byte 0 holds blue (3) and byte 2 holds red (1).
  QCOMPARE(int(bytes[0]), 3);
  QCOMPARE(int(bytes[2]), 1);
}

void ColourTextTest::roundTrips()
{
  // The values sit on byte edges. Green mirrors red, and blue halves it, so 0xFF gives 255, 0,
  // 127.
  for (int v : {0, 1, 0x7F, 0x80, 0xFE, 0xFF}) {
    const TColor c = RGBToTColor(v, 255 - v, v / 2);
    QCOMPARE(HexToColor(ColorToHex(c)), c);
    QCOMPARE(RGBTextToColor(ColorToRGBText(c)), c);
  }
}

VELMISH_TEST_MAIN(ColourTextTest)
#include "ColourTextTest.moc"
