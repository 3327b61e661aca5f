/*
 * Exercises the palette readers (the built-in web-safe RIFF bytes, GIF global tables, RIFF PAL,
 * JASC-PAL text and raw ACT tables), luminance keys and sorting, capped palette file reads, and
 * the colour routines that palettes are searched and drawn with. The helpers build GIF and RIFF
 * byte fixtures whose entry values follow a formula, so each test can recompute what every slot
 * should hold and spot black slots that were never read. Most readers are driven by QTest _data
 * rows. The test slots share no state apart from fixture files written under
 * TestEnvironment::root().
 */
#include "TestEnvironment.h"

#include "colourpicker/Colour.h"
#include "colourpicker/Palette.h"
#include "common/PathUtils.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QtTest>

// Registers PaletteEntry with Qt's meta-type system so jasc_data can use it as a QTest column and
// QFETCH can read it back.
Q_DECLARE_METATYPE(PaletteEntry)

namespace {

// Builds the start of a GIF: signature, fixed screen bytes, the packed flags byte, two more bytes,
// then tableEntries RGB triples where entry i is (i+1, 2i+1, 3i+1) cut to a byte. Going by the
// rows below, the top bit of packed announces a global table and the low three bits n give 2^(n+1)
// entries: 0x83 gives 16, 0x80 gives 2, 0x87 gives 256, and 0x03 has no table.
QByteArray gifHeader(quint8 packed, int tableEntries)
{
  QByteArray b("GIF89a");
  b.append("\x10\x00\x10\x00", 4);
  b.append(char(packed)).append('\0').append('\0');
  // Values wrap in char: for i = 255 the triple is (0, 255, 254), which is what rgb(256, 511, 766)
  // yields once cast to quint8 in gif().
  for (int i = 0; i < tableEntries; ++i)
    b.append(char(i + 1)).append(char(2 * i + 1)).append(char(3 * i + 1));
  return b;
}

// Builds a RIFF palette with a chosen signature and form type, a stated entry count, and
// entriesPresent four-byte entries where entry i is (i, i+1, i+2) plus a flag byte. The stated and
// present counts can differ, which is how the short files are made.
QByteArray riffFile(int count, int entriesPresent, const QByteArray& signature = "RIFF",
                    const QByteArray& pal = "PAL ")
{
  QByteArray b = signature;
  b.append("\x00\x00\x00\x00", 4);
  b.append(pal);
  b.append("data\x00\x00\x00\x00\x00\x03", 10);
  // The count is little-endian: 300 is written as 0x2C, then 0x01.
  b.append(char(count & 0xFF)).append(char(count >> 8));
  for (int i = 0; i < entriesPresent; ++i)
    b.append(char(i)).append(char(i + 1)).append(char(i + 2)).append('\x7f'); // flags dropped
  return b;
}

// Shorthand for a palette entry with zero flags; the arguments are cast to quint8, so values above
// 255 wrap.
PaletteEntry rgb(int r, int g, int b)
{
  return {quint8(r), quint8(g), quint8(b), 0};
}

// Writes a fixture under the test root and returns its path; a failed open ends the whole run
// through qFatal.
QString writeFile(const QString& name, const QByteArray& bytes)
{
  const QString path = TestEnvironment::root() + QLatin1Char('/') + name;
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly))
    qFatal("cannot write fixture");
  f.write(bytes);
  return path;
}

} // namespace

class PalettesTest : public QObject {
  Q_OBJECT

private slots:
  // A RIFF image of 1052 bytes is a 24-byte header, 256 four-byte entries and 4 trailing zero
  // bytes. Reading it back gives the 216-colour cube followed by 40 black entries.
  void webSafeBytes()
  {
    const QByteArray b = WebSafePaletteBytes();
    QCOMPARE(b.size(), 1052);
    QCOMPARE(b.left(24),
             QByteArray("RIFF\x14\x04\x00\x00PAL data\x08\x04\x00\x00\x00\x03\x00\x01", 24));
    QCOMPARE(b.right(4), QByteArray(4, '\0'));
    TPalette p;
    QString error;
    ReadRiffPalette(b, p, error);
    QVERIFY(error.isEmpty());
    QCOMPARE(p.count, 256);
    QCOMPARE(p.entries[0], rgb(255, 255, 255));
    QCOMPARE(p.entries[1], rgb(0xFF, 0xFF, 0xCC));
    // The index is 36r + 6g + b, where level k means 0xFF - 0x33k. So 36*2 + 6*3 + 4 = 94 is red
    // level 2 (0x99), green level 3 (0x66) and blue level 4 (0x33). Entry 215 is level 5 on all
    // three, which is black.
    QCOMPARE(p.entries[36 * 2 + 6 * 3 + 4], rgb(0x99, 0x66, 0x33));
    QCOMPARE(p.entries[215], rgb(0, 0, 0));
    for (int i = 216; i < 256; ++i)
      QCOMPARE(p.entries[i], rgb(0, 0, 0));
  }

  // GIF global tables: packed byte, entries present, result, entry checks.
  void gif_data()
  {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("lastFilled");

    QTest::newRow("16 colours") << gifHeader(0x83, 16) << true << 16 << 15;
    QTest::newRow("2 colours") << gifHeader(0x80, 2) << true << 2 << 1;
    QTest::newRow("256 colours") << gifHeader(0x87, 256) << true << 256 << 255;
    // A table cut short fills what it holds.
    QTest::newRow("table cut short") << gifHeader(0x87, 10) << true << 256 << 9;
    // Without the top bit there is no global table, so the read fails.
    QTest::newRow("no global table") << gifHeader(0x03, 16) << false << -1 << -1;
    QTest::newRow("no signature") << QByteArray("GIX89a") + gifHeader(0x83, 16).mid(6) << false
                                  << -1 << -1;
    // These eight bytes end before the packed byte.
    QTest::newRow("header cut") << QByteArray("GIF89a\x10\x00", 8) << false << -1 << -1;
    QTest::newRow("empty") << QByteArray() << false << -1 << -1;
  }
  void gif()
  {
    QFETCH(QByteArray, data);
    QFETCH(bool, ok);
    QFETCH(int, count);
    QFETCH(int, lastFilled);
    TPalette p;
    // Slot 200 gets a marker so the test can see that a failed read leaves the given palette as it
    // was.
    p.entries[200] = rgb(9, 9, 9); // the palette shown before
    QCOMPARE(ReadGifPalette(data, p), ok);
    // Every failing row expects count -1.
    QCOMPARE(p.count, count);
    if (!ok) {
      QCOMPARE(p.entries[200], rgb(9, 9, 9));
      return;
    }
    QCOMPARE(p.entries[0], rgb(1, 1, 1));
    // Recomputes the last filled triple with gifHeader's formula. The slot after it must be black,
    // so table slots past the data are cleared, not kept.
    QCOMPARE(p.entries[lastFilled], rgb(lastFilled + 1, 2 * lastFilled + 1, 3 * lastFilled + 1));
    if (lastFilled < 255)
      QCOMPARE(p.entries[lastFilled + 1], rgb(0, 0, 0));
  }

  void riff_data()
  {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("read");
    QTest::addColumn<QString>("error");

    QTest::newRow("16 entries") << riffFile(16, 16) << 16 << 16 << "";
    // Stated counts above 256 are capped, and only 256 entries are read.
    QTest::newRow("count over 256") << riffFile(300, 300) << 256 << 256 << "";
    // A wrong RIFF signature or form type gives count -1 and no error text. Running out of bytes
    // sets ReadBeyondEndText and keeps the stated count.
    QTest::newRow("wrong RIFF") << riffFile(16, 16, "RIFX") << -1 << 0 << "";
    QTest::newRow("wrong PAL") << riffFile(16, 16, "RIFF", "PALx") << -1 << 0 << "";
    QTest::newRow("cut short") << riffFile(16, 5) << 16 << 5 << ReadBeyondEndText();
    QTest::newRow("cut in an entry")
        << riffFile(16, 5).append("\x05\x06", 2) << 16 << 5 << ReadBeyondEndText();
    // Twenty bytes end inside the header before the count, so count stays -1 while the error is
    // still the read-beyond-end text.
    QTest::newRow("header cut") << riffFile(16, 0).left(20) << -1 << 0 << ReadBeyondEndText();
  }
  void riff()
  {
    QFETCH(QByteArray, data);
    QFETCH(int, count);
    QFETCH(int, read);
    QFETCH(QString, error);
    TPalette p;
    QString readError;
    ReadRiffPalette(data, p, readError);
    QCOMPARE(p.count, count);
    QCOMPARE(readError, error);
    for (int i = 0; i < 256; ++i) {
      // Entries before read carry riffFile's (i, i+1, i+2) with the flag byte dropped. Every later
      // slot must be black.
      const PaletteEntry want = i < read ? rgb(i, i + 1, i + 2) : rgb(0, 0, 0);
      // In this row two extra bytes follow the five whole entries, so slot 5 gets red 5 and green
      // 6 before the data runs out.
      if (i == read && QByteArray(QTest::currentDataTag()) == "cut in an entry")
        QCOMPARE(p.entries[i], rgb(5, 6, 0)); // the partial entry, the rest black
      else
        QCOMPARE(p.entries[i], want);
    }
  }

  void jasc_data()
  {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("count");
    QTest::addColumn<PaletteEntry>("first");
    QTest::addColumn<PaletteEntry>("last");

    QTest::newRow("two") << QByteArray("JASC-PAL\r\n0100\r\n2\r\n1 2 3\r\n250 251 252\r\n") << 2
                         << rgb(1, 2, 3) << rgb(250, 251, 252);
    // Values are taken modulo 256: 300 becomes 44.
    QTest::newRow("modulo 256") << QByteArray("JASC-PAL\r\n0100\r\n1\r\n300 0 0\r\n") << 1
                                << rgb(44, 0, 0) << rgb(44, 0, 0);
    // Pieces that are not integers read as 0 and the fourth piece is ignored, giving (0, 7, 0).
    QTest::newRow("not integers") << QByteArray("JASC-PAL\r\n0100\r\n1\r\nx 7 y z\r\n") << 1
                                  << rgb(0, 7, 0) << rgb(0, 7, 0);
    // A count line that is not an integer reads as zero entries.
    QTest::newRow("count not integer")
        << QByteArray("JASC-PAL\r\n0100\r\nmany\r\n1 2 3\r\n") << 0 << rgb(0, 0, 0) << rgb(0, 0, 0);
    QByteArray many("JASC-PAL\r\n0100\r\n300\r\n");
    for (int i = 0; i < 300; ++i)
      many.append(QByteArray::number(i % 256) + " 0 0\r\n");
    // The 300 stated lines are capped at 256, so the last line read is i = 255, giving (255, 0,
    // 0).
    QTest::newRow("300 stated") << many << 256 << rgb(0, 0, 0) << rgb(255, 0, 0);
  }
  void jasc()
  {
    QFETCH(QByteArray, data);
    QFETCH(int, count);
    QFETCH(PaletteEntry, first);
    QFETCH(PaletteEntry, last);
    // Every row starts with the JASC-PAL header, so the detector must accept all of them even when
    // the body is malformed.
    QVERIFY(IsJascPalette(data));
    TPalette p;
    ReadJascPalette(data, p);
    QCOMPARE(p.count, count);
    QCOMPARE(p.entries[0], first);
    // qMax keeps the index at 0 when count is 0. The slot just past count must be black.
    QCOMPARE(p.entries[qMax(count - 1, 0)], last);
    if (count < 256)
      QCOMPARE(p.entries[count], rgb(0, 0, 0));
  }

  void jascIndexErrors_data()
  {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("message");
    QTest::newRow("fewer lines") << QByteArray("JASC-PAL\r\n0100\r\n3\r\n1 2 3\r\n")
                                 << "List index out of bounds (4)";
    // The entry line has only two pieces, so piece index 2 is missing.
    QTest::newRow("two pieces") << QByteArray("JASC-PAL\r\n0100\r\n1\r\n1 2\r\n")
                                << "List index out of bounds (2)";
    QTest::newRow("no count line")
        << QByteArray("JASC-PAL\r\n0100\r\n") << "List index out of bounds (2)";
    // Lines end in CR LF; a file with bare LF has one line only.
    QTest::newRow("bare LF") << QByteArray("JASC-PAL\n0100\n1\n1 2 3\n")
                             << "List index out of bounds (2)";
  }
  void jascIndexErrors()
  {
    QFETCH(QByteArray, data);
    QFETCH(QString, message);
    TPalette p;
    p.entries[0] = rgb(7, 7, 7);
    p.count = 1;
    // ReadJascPalette throws std::out_of_range with a text that names the missing index. The
    // checks after the catch show the given palette is left as it was.
    try {
      ReadJascPalette(data, p);
      QFAIL("no error");
    } catch (const std::out_of_range& e) {
      QCOMPARE(QString::fromUtf8(e.what()), message);
    }
    QCOMPARE(p.entries[0], rgb(7, 7, 7)); // the previous palette stays
    QCOMPARE(p.count, 1);
  }

  // The rows cover a full 768-byte table (256 RGB triples), one with a 4-byte trailer, a short
  // file and an empty one.
  void act_data()
  {
    QTest::addColumn<int>("size");
    QTest::newRow("768") << 768;
    QTest::newRow("772 with trailer") << 772;
    QTest::newRow("short") << 100;
    QTest::newRow("empty") << 0;
  }
  void act()
  {
    QFETCH(int, size);
    QByteArray data;
    for (int i = 0; i < size; ++i)
      data.append(char(i % 250 + 1));
    TPalette p;
    ReadActPalette(data, p);
    // The count is 256 whatever the input size, even for empty input.
    QCOMPARE(p.count, 256);
    for (int i = 0; i < 768; ++i) {
      const PaletteEntry& e = p.entries[i / 3];
      const quint8 got = i % 3 == 0 ? e.red : i % 3 == 1 ? e.green : e.blue;
      QCOMPARE(int(got), i < size ? i % 250 + 1 : 0); // missing bytes black
      QCOMPARE(int(e.flags), 0);
    }
  }

  void luminanceKeys_data()
  {
    QTest::addColumn<int>("r");
    QTest::addColumn<int>("g");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("key");
    // The rows pin how ties round, to the even integer: 0.5 to 0, 1.5 to 2, 254.5 to 254, 127.5 to
    // 128.
    QTest::newRow("half to 0") << 0 << 0 << 1 << 0;
    QTest::newRow("1,2,0") << 1 << 2 << 0 << 1;
    QTest::newRow("half to 2") << 3 << 0 << 0 << 2;
    QTest::newRow("white") << 255 << 255 << 255 << 255;
    QTest::newRow("254.5 to 254") << 255 << 254 << 254 << 254;
    QTest::newRow("127.5 to 128") << 255 << 0 << 100 << 128;
  }
  void luminanceKeys()
  {
    QFETCH(int, r);
    QFETCH(int, g);
    QFETCH(int, b);
    QFETCH(int, key);
    QCOMPARE(LuminanceKey(r, g, b), key);
  }

  void equalKeysEndWhereTheSortLeavesThem()
  {
    // Keys 5, 5, 3, 5 (A, B, C, D): worked by hand through the middle-pivot
    // quicksort the order is C, D, A, B (a stable sort would give C, A, B, D).
    TPalette p;
    p.entries[0] = rgb(10, 0, 0); // A: key 5
    p.entries[1] = rgb(0, 10, 0); // B: key 5
    p.entries[2] = rgb(6, 0, 0);  // C: key 3
    p.entries[3] = rgb(0, 0, 10); // D: key 5
    p.entries[4] = rgb(200, 200, 200);
    // The second argument is the number of leading entries to sort. Slot 4 holds a bright entry to
    // show the sort stops there.
    SortByLuminance(p, 4);
    QCOMPARE(p.entries[0], rgb(6, 0, 0));
    QCOMPARE(p.entries[1], rgb(0, 0, 10));
    QCOMPARE(p.entries[2], rgb(10, 0, 0));
    QCOMPARE(p.entries[3], rgb(0, 10, 0));
    QCOMPARE(p.entries[4], rgb(200, 200, 200)); // beyond the count: untouched
  }

  void sortScopes()
  {
    // A 16-colour GIF sorted over all 256 entries puts the 240 black ones
    // first; a 16-entry RIFF palette sorts its 16 and leaves the black after.
    TPalette gif;
    // After a 16-colour read every other slot is black, so sorting all 256 moves those 240 black
    // entries ahead of the table.
    QVERIFY(ReadGifPalette(gifHeader(0x83, 16), gif));
    SortByLuminance(gif, 256);
    for (int i = 0; i < 240; ++i)
      QCOMPARE(gif.entries[i], rgb(0, 0, 0));
    // Entry 15 of gifHeader's formula, (16, 31, 46), is the brightest and ends last.
    QCOMPARE(gif.entries[255], rgb(16, 31, 46));

    TPalette pal;
    QString error;
    QByteArray data = riffFile(16, 0);
    // Appends 16 greys from 255 down to 105 in steps of 10 after a header that states 16. Sorting
    // over the count puts 105 first and 255 at index 15, and the rest stays black.
    for (int i = 0; i < 16; ++i)
      data.append(char(255 - i * 10))
          .append(char(255 - i * 10))
          .append(char(255 - i * 10))
          .append('\0');
    ReadRiffPalette(data, pal, error);
    SortByLuminance(pal, pal.count);
    QCOMPARE(pal.entries[0], rgb(105, 105, 105));
    QCOMPARE(pal.entries[15], rgb(255, 255, 255));
    for (int i = 16; i < 256; ++i)
      QCOMPARE(pal.entries[i], rgb(0, 0, 0));
  }

  void fileBytes()
  {
    // A 772-byte file reads whole with no limit or with the GIF limit. A limit of 10 returns only
    // the first 10 bytes.
    const QString good = writeFile(QStringLiteral("good.act"), QByteArray(772, 'x'));
    QCOMPARE(ReadPaletteFileBytes(good).size(), 772);
    QCOMPARE(ReadPaletteFileBytes(good, GifPaletteBytes).size(), 772);
    QCOMPARE(ReadPaletteFileBytes(good, 10).size(), 10);
    // One byte over MaxPaletteFileSize: the default read refuses it, but a read of only
    // GifPaletteBytes accepts it.
    const QString big =
        writeFile(QStringLiteral("big.pal"), QByteArray(MaxPaletteFileSize + 1, 'x'));
    // Only the start of a GIF is wanted, so its size does not matter.
    QCOMPARE(ReadPaletteFileBytes(big, GifPaletteBytes).size(), GifPaletteBytes);
    const QString dir = TestEnvironment::root() + QStringLiteral("/folder.pal");
    QDir().mkpath(dir);
    // An oversized file, a folder and a missing path each raise EFOpenError, and the message
    // starts with the quoted path.
    for (const QString& bad : {big, dir, TestEnvironment::root() + QStringLiteral("/none.pal")}) {
      try {
        ReadPaletteFileBytes(bad);
        QFAIL(qPrintable(bad));
      } catch (const EFOpenError& e) {
        QVERIFY(e.message().startsWith(QStringLiteral("Cannot open file \"") + bad));
      }
    }
  }

  // The colour routines the palettes are searched and shown with.
  void gradient()
  {
    TGradientTable t;
    // Fills indexes 0 to 3 from the first triple to the second. Each step adds the difference
    // divided by the step count, truncated, and the last index gets the end triple exactly: red 10
    // to 20 over 3 steps goes 10, 13, 16, then 20.
    FillGradient(t, 0, 3, Triple(10, 10, 20), Triple(20, 0, 20));
    QCOMPARE(int(t.triples[0].rgbtRed), 10);
    QCOMPARE(int(t.triples[1].rgbtRed), 13); // -10/3 truncated to -3
    QCOMPARE(int(t.triples[2].rgbtRed), 16);
    QCOMPARE(int(t.triples[3].rgbtRed), 20);
    QCOMPARE(int(t.triples[1].rgbtGreen), 7); // 10 - 10/3
    // values holds each filled triple as a TColor as well.
    QCOMPARE(t.values[1], RGBToTColor(13, 7, 20));
    FillGradient(t, 7, 7, Triple(1, 1, 1), Triple(2, 3, 4));
    QCOMPARE(t.values[7], RGBToTColor(2, 3, 4)); // lo = hi writes b
    FillGradient(t, 9, 8, Triple(1, 1, 1), Triple(2, 3, 4));
    QCOMPARE(t.values[8], clBlack); // lo > hi writes nothing
  }

  void spectrumPixels_data()
  {
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("colour");
    // Row 0 is the red band: black at the left edge, pure red at column 45, white at column 90.
    QTest::newRow("row 0 x 0") << 0 << 0 << int(clBlack);
    QTest::newRow("row 0 x 1") << 1 << 0 << int(RGBToTColor(42, 0, 0));
    QTest::newRow("row 0 x 45") << 45 << 0 << int(RGBToTColor(255, 0, 0));
    QTest::newRow("row 0 x 89") << 89 << 0 << int(RGBToTColor(255, 212, 212));
    QTest::newRow("row 0 x 90") << 90 << 0 << int(clWhite);
    // With a band height of 65, the yellow row tested is 65 and the purple row is 325 (5 × 65).
    QTest::newRow("yellow band") << 45 << 65 << int(RGBToTColor(255, 255, 0));
    QTest::newRow("purple band") << 45 << 325 << int(RGBToTColor(128, 0, 128));
    QTest::newRow("last row") << 45 << 389 << int(RGBToTColor(253, 0, 2));
    // Points outside the image read as clBlack.
    QTest::newRow("outside") << 91 << 0 << int(clBlack);
    QTest::newRow("negative") << -5 << -5 << int(clBlack);
  }
  void spectrumPixels()
  {
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, colour);
    QImage s(91, 1, QImage::Format_RGB32);
    // DrawSpectrum resizes the image itself: the 91×1 image comes back 91 wide and 390 tall, six
    // times the band height of 65.
    DrawSpectrum(s, 65);
    QCOMPARE(s.size(), QSize(91, 390));
    QCOMPARE(PixelColour(s, x, y), colour);
  }

  void colourDistance()
  {
    // Squared differences are weighted 3 for red, 10 for green and 1 for blue: the differences (3,
    // 4, 5) give 3*9 + 10*16 + 25 = 212.
    QCOMPARE(ColourDistance(RGBToTColor(1, 2, 3), RGBToTColor(4, 6, 8), INT_MAX),
             10 * 16 + 3 * 9 + 25);
    // The distance comes back only when it is below the limit. Here 40 is not below 40, so INT_MAX
    // is returned, while a limit of 41 lets 40 through.
    QCOMPARE(ColourDistance(RGBToTColor(0, 2, 0), RGBToTColor(0, 0, 0), 40), INT_MAX);
    QCOMPARE(ColourDistance(RGBToTColor(0, 2, 0), RGBToTColor(0, 0, 0), 41), 40);
  }

  void spectrumSearch()
  {
    QImage s(91, 1, QImage::Format_RGB32);
    DrawSpectrum(s, 65);
    // The search is told the height is 390 while the image has 384 rows. Every expected point
    // below lies within those 384.
    s = s.copy(0, 0, 91, 384); // the picture keeps its laid-out height
    // White and black sit at the two ends of row 195, half of 390.
    QCOMPARE(SearchSpectrumPoint(s, 91, 390, clWhite, true), QPoint(90, 195));
    QCOMPARE(SearchSpectrumPoint(s, 91, 390, clBlack, false), QPoint(0, 195));
    QCOMPARE(SearchSpectrumPoint(s, 91, 390, clRed, false), QPoint(45, 0));
    // Grey 212,212,212... is not in the spectrum; (255,212,212) is, in
    // column 89 of the red rows: the scan from the right meets it first.
    QCOMPARE(SearchSpectrumPoint(s, 91, 390, RGBToTColor(255, 212, 212), false), QPoint(89, 0));
    // The last argument allows a nearest match. Without it, a colour that is not in the spectrum
    // gives no point; with it, the point found lies within distance 3000.
    QVERIFY(!SearchSpectrumPoint(s, 91, 390, RGBToTColor(1, 77, 200), false));
    const auto near = SearchSpectrumPoint(s, 91, 390, RGBToTColor(1, 77, 200), true);
    QVERIFY(near);
    QVERIFY(ColourDistance(PixelColour(s, near->x(), near->y()), RGBToTColor(1, 77, 200), INT_MAX) <
            3000);
  }

  void findOrder()
  {
    // Column by column, rows downward; the first exact match wins.
    auto grid = [](int c, int r) {
      if ((c == 3 && r == 9) || (c == 5 && r == 1) || (c == 3 && r == 12))
        return clRed;
      return RGBToTColor(c * 10, r * 10, 100);
    };
    // Two red cells share column 3. Scanning columns first and then rows returns (3, 9) before (3,
    // 12) and before (5, 1).
    QCOMPARE(FindNearestCell(16, 16, grid, clRed), QPoint(3, 9));
    // No cell matches exactly. (5, 2) holds (50, 20, 100), at distance 3 + 10 + 1 = 14, the
    // closest.
    QCOMPARE(FindNearestCell(16, 16, grid, RGBToTColor(51, 19, 101)), QPoint(5, 2));
    // An empty grid returns (-1, -1).
    QCOMPARE(FindNearestCell(0, 0, grid, clRed), QPoint(-1, -1));
  }
};

VELMISH_TEST_MAIN(PalettesTest)
#include "PalettesTest.moc"
