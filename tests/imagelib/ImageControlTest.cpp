// The image control over the real outside libraries: loading by extension,
// the information fields, failure reports, Qt-read pictures, and saving.

#include "TestEnvironment.h"

#include "imagelib/DLL96V1.h"
#include "imagelib/PMultiImage.h"
#include "imagelib/SaveTarget.h"
#include "imagelib/UndoRing.h"
#include "imagelib/WmfPlayer.h"
#include "imagelib/outside/core/Core.h"
#include "imagelib/outside/core/Links.h"
#include "imagelib/outside/ilerrors.h"
#include "platform/Dialogs.h"
#include "platform/UserFiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <pwd.h>
#include <sys/stat.h>

#include <tiffio.h>

namespace {

// One call of OnIlibError, as the tests record it. pchar is filled only by the handlers that check
// the C string.
struct Report {
  qint16 code;
  QString text;
  QByteArray pchar;
};

QString path(const QString& name)
{
  // Every fixture file lives under the suite's root folder.
  return TestEnvironment::root() + "/" + name;
}

// A picture's bytes saved through the libraries' writer: 1, or its error.
int16_t saveThroughWriter(const QByteArray& name)
{
  // Both open and commit leave their failure in error(). The function returns the error of
  // whichever step failed first, and 1 only once the file is committed.
  velm::AtomicFile picture;
  if (!picture.open(name.constData()))
    return picture.error();
  // Six bytes are enough, because the tests read this file back as bytes, not as a picture.
  std::fputs("GIF89a", picture.stream());
  return picture.commit() ? int16_t(1) : picture.error();
}

void writeBytes(const QString& file, const QByteArray& bytes)
{
  QFile f(file);
  // A fixture that cannot be written stops the whole run, since every later test would fail for
  // some other reason.
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
    qFatal("cannot write %s", qPrintable(file));
}

// A small picture with a different colour in each corner.
QImage sample(int w = 7, int h = 5)
{
  QImage image(w, h, QImage::Format_RGB32);
  // Blue fills the picture, and the corners are red, green, yellow and white, so a flip or a swap
  // of rows or columns shows at once.
  image.fill(qRgb(0, 0, 255));
  image.setPixel(0, 0, qRgb(255, 0, 0));
  image.setPixel(w - 1, 0, qRgb(0, 255, 0));
  image.setPixel(0, h - 1, qRgb(255, 255, 0));
  image.setPixel(w - 1, h - 1, qRgb(255, 255, 255));
  return image;
}

// Saves the sample picture under name as a JPEG or a GIF, the library's
// reports of a failure put in reports.
bool saveSample(const QString& name, bool jpeg, QList<Report>& reports)
{
  // A fresh control is made for each call, so no save name or earlier report carries over between
  // saves.
  TPMultiImage c;
  c.OnIlibError = [&](TPMultiImage*, qint16 code, const QString& text, const char*) {
    reports << Report{code, text, {}};
  };
  c.setPicture(TBitmap::fromImage(sample(), 24));
  return jpeg ? c.JPegSaveFile(name) : c.GifSaveFile(name);
}

// Uncompressed 24-bit TGA, rows top-down.
QByteArray tgaOf(const QImage& image)
{
  QByteArray b(18, '\0');
  // Header bytes 2, 16 and 17 set the kind, the 24 bits and the top-down row order named above.
  b[2] = 2;
  // Width and height are 16-bit little-endian fields at bytes 12 and 14, so sides above 65535 do
  // not fit.
  qToLittleEndian<quint16>(quint16(image.width()), b.data() + 12);
  qToLittleEndian<quint16>(quint16(image.height()), b.data() + 14);
  b[16] = 24;
  b[17] = 0x20;
  // Pixels follow the 18-byte header with no row padding, blue first. The 7 by 5 sample gives 18 +
  // 105 = 123 bytes.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      b += char(qBlue(p));
      b += char(qGreen(p));
      b += char(qRed(p));
    }
  return b;
}

// A TIFF of several pages through libtiff: 8-bit RGB, or 1-bit pages when
// mono is set.
bool writeTiff(const QString& file, const QList<QImage>& pages, bool mono)
{
  // Mode "w" makes a new file. Each return after a successful open closes the handle first.
  TIFF* t = TIFFOpen(QFile::encodeName(file).constData(), "w");
  if (!t)
    return false;
  // Each page is its own directory, ended by TIFFWriteDirectory, so three pages read back as
  // three.
  for (const QImage& page : pages) {
    const int w = page.width(), h = page.height();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // All the rows of a page go into one strip.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    if (mono) {
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
      TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    } else {
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    }
    for (int y = 0; y < h; ++y) {
      QByteArray row;
      if (mono) {
        // Eight pixels go in each byte, the leftmost in the top bit. A width of 9 takes two bytes,
        // and pixel 8 sets 0x80 of the second. A grey above 127 sets the bit, which is white under
        // min-is-black.
        row = QByteArray((w + 7) / 8, '\0');
        for (int x = 0; x < w; ++x)
          if (qGray(page.pixel(x, y)) > 127)
            row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
      } else {
        // Each pixel takes three bytes in red, green, blue order, unlike the blue-first TGA above.
        for (int x = 0; x < w; ++x) {
          const QRgb p = page.pixel(x, y);
          row += char(qRed(p));
          row += char(qGreen(p));
          row += char(qBlue(p));
        }
      }
      // A failed row closes the file and reports false, and whatever was already written stays on
      // disk.
      if (TIFFWriteScanline(t, row.data(), uint32_t(y), 0) < 0) {
        TIFFClose(t);
        return false;
      }
    }
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
  return true;
}

// A placeable metafile: a red filled rectangle on a 100 x 50 unit window,
// one inch = 100 units, so 96 x 48 pixels.
QByteArray redRectangleWmf()
{
  QByteArray records;
  // A record's size counts 16-bit words: its six-byte head is 3 and each parameter is 1. The brush
  // record, with four parameters, has size 7.
  auto record = [&](quint16 function, const QList<qint16>& params) {
    QByteArray r(6, '\0');
    qToLittleEndian<quint32>(quint32(3 + params.size()), r.data());
    qToLittleEndian<quint16>(function, r.data() + 4);
    for (qint16 p : params) {
      char b[2];
      qToLittleEndian<qint16>(p, b);
      r.append(b, 2);
    }
    records += r;
  };
  record(0x020B, {0, 0});            // window origin
  record(0x020C, {50, 100});         // window extent (y, x)
  record(0x02FC, {0, 0x00FF, 0, 0}); // solid red brush
  record(0x02FA, {5, 0, 0, 0, 0});   // null pen
  record(0x012D, {0});               // select brush
  record(0x012D, {1});               // select pen
  record(0x041B, {50, 100, 0, 0});   // rectangle (bottom, right, top, left)
  record(0x0000, {});
  // Bytes 6 to 9 of the header hold the whole size in words. The eight records come to 43 words,
  // or 86 bytes, so the size is (18 + 86) / 2 = 52.
  QByteArray header(18, '\0');
  qToLittleEndian<quint16>(1, header.data());
  qToLittleEndian<quint16>(9, header.data() + 2);
  qToLittleEndian<quint16>(0x300, header.data() + 4);
  qToLittleEndian<quint32>(quint32((18 + records.size()) / 2), header.data() + 6);
  qToLittleEndian<quint16>(2, header.data() + 10);
  // The placeable head's bounding box ends at 100 by 50 (bytes 10 and 12), with 100 units per inch
  // at byte 14. These are the numbers the comment above works from.
  QByteArray placeable(22, '\0');
  qToLittleEndian<quint32>(0x9AC6CDD7, placeable.data());
  qToLittleEndian<qint16>(100, placeable.data() + 10);
  qToLittleEndian<qint16>(50, placeable.data() + 12);
  qToLittleEndian<quint16>(100, placeable.data() + 14);
  // The placeable head comes first, then the header, then the records.
  return placeable + header + records;
}

} // namespace

class ImageControlTest : public QObject {
  Q_OBJECT

private slots:
  // Fixtures are made once for every test. They include pictures in each format, copies under
  // other extensions, damaged files, and names that are not regular files. A missing library fails
  // here, with its path shown.
  void initTestCase()
  {
    QVERIFY2(QFile::exists(LibraryPath(kCrdeLibrary)), qPrintable(LibraryPath(kCrdeLibrary)));
    const QImage s = sample();
    QVERIFY(s.save(path("pic.bmp"), "BMP"));
    // A .thb is a copy of the BMP bytes and a .thj a copy of the JPEG bytes. loadByExtension
    // expects them to be read as BMP and JPEG.
    QVERIFY(QFile::copy(path("pic.bmp"), path("pic.thb")));
    QVERIFY(s.save(path("pic.png"), "PNG"));
    // JPEG is lossy, so this picture is made larger and its pixels are not compared exactly.
    QVERIFY(sample(40, 30).save(path("pic.jpg"), "JPEG", 95));
    QVERIFY(QFile::copy(path("pic.jpg"), path("photo.jpeg")));
    QVERIFY(QFile::copy(path("pic.jpg"), path("pic.thj")));
    writeBytes(path("pic.tga"), tgaOf(s));
    QVERIFY(writeTiff(path("pic.tif"), {s}, false));
    QVERIFY(QFile::copy(path("pic.tif"), path("scan.tiff")));
    // The pages are 3, 4 and 5 pixels square, so tiffPages can tell from the size which page was
    // read.
    QVERIFY(writeTiff(path("three.tif"), {sample(3, 3), sample(4, 4), sample(5, 5)}, false));
    QVERIFY(writeTiff(path("mono.tif"), {sample(9, 4)}, true));
    QVERIFY(s.save(path("pic.ico"), "ICO"));
    writeBytes(path("pic.wmf"), redRectangleWmf());
    // A DXF that holds one line from 0,0 to 100,50.
    writeBytes(path("pic.dxf"), "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0.0\n20\n0.0\n11\n"
                                "100.0\n21\n50.0\n0\nENDSEC\n0\nEOF\n");
    // This file begins like a BMP but has no extension. Loading goes by the name, so it loads
    // nothing.
    writeBytes(path("noext"), QByteArray("BM not really"));
    writeBytes(path("notes.txt"), QByteArray("text"));
    // The length is given explicitly because the bytes hold zeros, and a plain C string would stop
    // at the first one.
    writeBytes(path("broken.gif"), QByteArray("GIF89a\x10\x00\x10\x00garbage", 16));
    writeBytes(path("junk.gif"), QByteArray("this is no picture at all"));
    writeBytes(path("junk.ico"), QByteArray("no icon"));
    writeBytes(path("junk.wmf"), QByteArray("no metafile here, none"));
    // Not regular files: reading them must neither hang nor run on forever.
    QCOMPARE(::mkfifo(QFile::encodeName(path("pipe.wmf")).constData(), 0600), 0);
    QCOMPARE(::mkfifo(QFile::encodeName(path("pipe.gif")).constData(), 0600), 0);
    // A link to /dev/zero, a device whose reads never run out of bytes.
    QVERIFY(QFile::link("/dev/zero", path("zero.wmf")));
    // An empty folder that missingLibraryIsNamed points the library path at.
    QDir().mkpath(path("nolibs"));
  }

  void init()
  {
    // Each test gets a fresh dialog recording, so call counts start at zero.
    m_dialogs = std::make_shared<platform::RecordingDialogs>();
    platform::Dialogs::setInstance(m_dialogs);
    m_reports.clear();
    // A fixed screen depth of 24 makes saves that depend on depth the same on any machine.
    // writeDepths sets its own depth.
    SetScreenDepthOverride(24);
    // The undo ring is emptied so each test sees only its own levels.
    FreeUndoRing();
  }
  void cleanup()
  {
    // After each test the dialogs are unhooked and the fixed depth is dropped, so nothing later
    // records into this test's dialogs or keeps its depth.
    platform::Dialogs::setInstance(nullptr);
    SetScreenDepthOverride(0);
  }

  // --- Loading by extension ---------------------------------------------------
  void loadByExtension_data()
  {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("status"); // "" = the name in upper case
    QTest::addColumn<QString>("format");
    QTest::addColumn<QSize>("size");
    // Only lossless formats have their pixels compared.
    QTest::addColumn<bool>("exactPixels");
    QTest::newRow("bmp") << "pic.bmp"
                         << ""
                         << "BMP" << QSize(7, 5) << true;
    QTest::newRow("thb") << "pic.thb"
                         << ""
                         << "BMP" << QSize(7, 5) << true;
    QTest::newRow("png") << "pic.png"
                         << ""
                         << "PNG" << QSize(7, 5) << true;
    QTest::newRow("jpg") << "pic.jpg"
                         << ""
                         << "JPEG" << QSize(40, 30) << false;
    QTest::newRow("jpeg through the jpeg reader") << "photo.jpeg"
                                                  << ""
                                                  << "JPEG" << QSize(40, 30) << false;
    QTest::newRow("thj") << "pic.thj"
                         << ""
                         << "JPEG" << QSize(40, 30) << false;
    QTest::newRow("tga") << "pic.tga"
                         << ""
                         << "TGA" << QSize(7, 5) << true;
    QTest::newRow("tif") << "pic.tif"
                         << ""
                         << "TIF" << QSize(7, 5) << true;
    QTest::newRow("tiff read as tif") << "scan.tiff"
                                      << ""
                                      << "TIF" << QSize(7, 5) << true;
    // For ICO and WMF, the status is this fixed text rather than the name.
    QTest::newRow("ico") << "pic.ico"
                         << "Non TIF, JPG, DXF, BMP, GIF, PNG, PCD, TGA, EPS or PCX Image"
                         << "ICO" << QSize(7, 5) << true;
    QTest::newRow("wmf") << "pic.wmf"
                         << "Non TIF, JPG, DXF, BMP, GIF, PNG, PCD, TGA, EPS or PCX Image"
                         << "WMF" << QSize(96, 48) << false;
  }
  void loadByExtension()
  {
    QFETCH(QString, file);
    QFETCH(QString, status);
    QFETCH(QString, format);
    QFETCH(QSize, size);
    QFETCH(bool, exactPixels);
    TPMultiImage c;
    c.OnIlibError = [&](TPMultiImage*, qint16 code, const QString& text, const char*) {
      m_reports << Report{code, text, {}};
    };
    c.setImageName(path(file));
    QVERIFY2(m_reports.isEmpty(), qPrintable(m_reports.value(0).text));
    // An empty status in the table stands for the path in upper case.
    QCOMPARE(c.ImageStatus(), status.isEmpty() ? path(file).toUpper() : status);
    QCOMPARE(c.InfoFormat, format);
    QCOMPARE(c.Picture().size(), size);
    // The info fields follow the loaded picture, and the file size is the size on disk.
    QCOMPARE(QSize(c.InfoWidth, c.InfoHeight), size);
    QCOMPARE(c.InfoFileSize, qint32(QFileInfo(path(file)).size()));
    if (exactPixels) {
      const QImage got = c.Picture().toImage().convertToFormat(QImage::Format_RGB32);
      const QImage want = sample();
      // These are the four corners and the blue middle of the 7 by 5 sample.
      for (QPoint p : {QPoint(0, 0), QPoint(6, 0), QPoint(0, 4), QPoint(6, 4), QPoint(3, 2)})
        QCOMPARE(got.pixel(p), want.pixel(p));
    }
  }

  void metafileIsDrawn()
  {
    TPMultiImage c;
    // The control is sized to the metafile's 96 by 48 pixels, so the grab holds the whole drawing.
    c.resize(96, 48);
    c.setImageName(path("pic.wmf"));
    const QImage img = c.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The rectangle fills the whole window, so both the middle and a point near a corner are red.
    QCOMPARE(img.pixel(48, 24), qRgb(255, 0, 0));
    QCOMPARE(img.pixel(2, 2), qRgb(255, 0, 0));
  }

  void dxfIsDrawn()
  {
    TPMultiImage c;
    c.OnIlibError = [&](TPMultiImage*, qint16 code, const QString& text, const char*) {
      m_reports << Report{code, text, {}};
    };
    c.setImageName(path("pic.dxf"));
    QVERIFY2(m_reports.isEmpty(), qPrintable(m_reports.value(0).text));
    QCOMPARE(c.InfoFormat, QString("DXF"));
    // No exact size is checked for the DXF, only that something was drawn.
    QVERIFY(c.Picture().width() > 0 && c.Picture().height() > 0);
  }

  void resourceNames()
  {
    TPMultiImage c;
    c.OnIlibError = [&](TPMultiImage*, qint16 code, const QString& text, const char*) {
      m_reports << Report{code, text, {}};
    };
    // No such file needed: the name picks the program's bitmap resource.
    c.setImageName("/nowhere/tick.res");
    QVERIFY(m_reports.isEmpty());
    // The name is read as a bitmap built into the program, whatever folder it holds. The status is
    // the name in upper case.
    QCOMPARE(c.InfoFormat, QString("RES"));
    QVERIFY(c.Picture().width() > 0);
    QCOMPARE(c.InfoWidth, qint16(c.Picture().width()));
    QCOMPARE(c.ImageStatus(), QString("/NOWHERE/TICK.RES"));
    // An unknown resource gives one report, and the report names it.
    c.setImageName("nosuchbitmap.res");
    QCOMPARE(m_reports.size(), 1);
    QVERIFY(m_reports[0].text.contains("nosuchbitmap"));
  }

  void namesThatLoadNothing_data()
  {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("status");
    QTest::newRow("no extension") << path("noext") << path("noext").toUpper();
    QTest::newRow("unknown extension") << path("notes.txt") << path("notes.txt").toUpper();
    QTest::newRow("missing file") << path("gone.bmp") << "file not found";
  }
  void namesThatLoadNothing()
  {
    QFETCH(QString, file);
    QFETCH(QString, status);
    TPMultiImage c;
    // A picture is loaded first, so there is something for a name that loads nothing to keep or
    // clear.
    c.setImageName(path("pic.bmp"));
    // The ring is emptied after the first load, so UndoRingMade below tells whether the second
    // name pushed anything.
    FreeUndoRing();
    c.setImageName(file);
    QCOMPARE(c.ImageStatus(), status);
    // No dialog appears in any of these cases, even though no handler is set.
    QVERIFY(m_dialogs->calls.isEmpty());
    if (status == "file not found") {
      QVERIFY(!c.Picture().hasGraphic()); // a missing file clears the picture
    } else {
      QCOMPARE(c.Picture().width(), 7); // everything stays
      QCOMPARE(c.InfoFormat, QString("BMP"));
      // Nothing was pushed onto the undo ring either.
      QVERIFY(!UndoRingMade());
    }
  }

  // Reading the name is a load: a file changed on disk is read again.
  void readingTheNameReloads()
  {
    TPMultiImage c;
    const QString file = path("changing.bmp");
    QVERIFY(sample(7, 5).save(file, "BMP"));
    c.setImageName(file);
    // The file changes on disk after the load.
    QVERIFY(sample(3, 2).save(file, "BMP"));
    QCOMPARE(c.ImageStatus(), file.toUpper());
    QCOMPARE(c.Picture().width(), 7); // the status alone loads nothing
    // Reading ImageName loads the file again, so the picture is now 3 wide.
    QCOMPARE(c.ImageName(), file.toUpper());
    QCOMPARE(c.Picture().width(), 3);
    QCOMPARE(c.InfoWidth, qint16(3));
    QVERIFY(sample(4, 2).save(file, "BMP"));
    // ReloadImage returns the same status and picks up the 4-wide file.
    QCOMPARE(c.ReloadImage(), file.toUpper());
    QCOMPARE(c.Picture().width(), 4);
    // Gone since: the read reports it and clears the picture.
    QVERIFY(QFile::remove(file));
    QCOMPARE(c.ImageName(), QString("file not found"));
    QVERIFY(!c.Picture().hasGraphic());
    // Writing the same name again reads the file again.
    QVERIFY(sample(5, 2).save(file, "BMP"));
    // Setting the name the control already holds still reads the file again.
    c.setImageName(file);
    QCOMPARE(c.Picture().width(), 5);
  }

  void loadPushesThePreviousPicture()
  {
    TPMultiImage c;
    c.setImageName(path("pic.bmp"));
    // Each load pushes the picture it replaces onto level 1 of the undo ring; here that is the
    // 7-wide BMP.
    c.setImageName(path("pic.jpg"));
    QCOMPARE(UndoRingLevel(1).width(), 7);
    // With undo off, the next load pushes nothing. Level 1 still holds the BMP, and level 2 stays
    // empty, with a width of 0.
    c.setILUndo(false);
    c.setImageName(path("pic.bmp"));
    QCOMPARE(UndoRingLevel(1).width(), 7);
    QCOMPARE(UndoRingLevel(2).width(), 0);
  }

  void tiffPages()
  {
    TPMultiImage c;
    // Asked for page 5 of 3, the control reads page 3, the last one, and stores 3 as the page.
    c.setTiffPage(5);
    c.setImageName(path("three.tif"));
    QCOMPARE(c.TiffPage(), qint16(3));
    QCOMPARE(c.InfoPages, qint16(3));
    QCOMPARE(c.Picture().size(), QSize(5, 5));
    // Pages count from 1, so page 2 is the 4 by 4 one.
    c.setTiffPage(2);
    c.setImageName(path("three.tif"));
    QCOMPARE(c.Picture().size(), QSize(4, 4));
    QCOMPARE(c.InfoCompression, QString("NONE"));
  }

  void monochromeTiffStaysMonochrome()
  {
    TPMultiImage c;
    c.setImageName(path("mono.tif"));
    // A 1-bit TIFF is not widened to colour on loading.
    QCOMPARE(c.InfoBits, qint16(1));
    QCOMPARE(c.Picture().bitmap().depth, 1);
    QCOMPARE(c.Picture().size(), QSize(9, 4));
  }

  // --- Failures ------------------------------------------------------------------
  void failuresAreReportedOnce_data()
  {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("mentions");
    // The GIF rows set nothing to mention, so their report text need not name the file.
    QTest::newRow("damaged gif") << "broken.gif"
                                 << "";
    QTest::newRow("not a gif") << "junk.gif"
                               << "";
    QTest::newRow("not an icon") << "junk.ico"
                                 << "junk.ico";
    QTest::newRow("not a metafile") << "junk.wmf"
                                    << "junk.wmf";
  }
  void failuresAreReportedOnce()
  {
    QFETCH(QString, file);
    QFETCH(QString, mentions);
    TPMultiImage c;
    c.OnIlibError = [&](TPMultiImage* sender, qint16 code, const QString& text, const char* p) {
      // The handler is passed the control that failed.
      QCOMPARE(sender, &c);
      m_reports << Report{code, text, QByteArray(p)};
    };
    c.setImageName(path(file));
    // A failed load gives exactly one report, and its code is not 0.
    QCOMPARE(m_reports.size(), 1);
    QVERIFY(m_reports[0].code != 0);
    QVERIFY(!m_reports[0].text.isEmpty());
    // The C string holds the text in the local 8-bit encoding, cut to 255 characters.
    QCOMPARE(QString::fromLocal8Bit(m_reports[0].pchar), m_reports[0].text.left(255));
    if (!mentions.isEmpty())
      QVERIFY(m_reports[0].text.contains(mentions));
    // A failed read still leaves the name as the status, unlike a missing file.
    QCOMPARE(c.ImageStatus(), path(file).toUpper());
    // With a handler set, no error box is shown.
    QVERIFY(m_dialogs->calls.isEmpty());
  }

  // A name that is not a regular file is not read: the control answers
  // "file not found", and the metafile reader refuses it at once (a FIFO
  // would otherwise hang the read).
  void notRegularFilesAreNotRead()
  {
    // A metafile FIFO, a link to a device and a GIF FIFO are each answered without being read.
    for (const QString& name :
         {QStringLiteral("pipe.wmf"), QStringLiteral("zero.wmf"), QStringLiteral("pipe.gif")}) {
      TPMultiImage c;
      c.setImageName(path(name));
      QCOMPARE(c.ImageStatus(), QStringLiteral("file not found"));
      QVERIFY(m_dialogs->calls.isEmpty());
    }
    // Here the metafile reader is called directly, with no control in front of it.
    for (const QString& name : {QStringLiteral("pipe.wmf"), QStringLiteral("zero.wmf")}) {
      QPicture drawing;
      QSize size;
      QString error;
      QVERIFY(!ReadWmfFile(path(name), drawing, size, error));
      QCOMPARE(error, QStringLiteral("Not a regular file."));
    }
  }

  // The handler's C string holds at most 255 bytes and never half a character.
  void longReportTextIsCutBetweenCharacters_data()
  {
    // One of the two puts the 255th byte inside a two-byte character.
    QTest::addColumn<QString>("lead");
    // 120 two-byte characters make 240 bytes. With the path in front, the text runs past 255
    // bytes, and the extra "x" moves the cut by one byte.
    QTest::newRow("even") << "";
    QTest::newRow("odd") << "x";
  }
  void longReportTextIsCutBetweenCharacters()
  {
    QFETCH(QString, lead);
    const QString folder = path(lead + QString(120, QChar(0xE4))); // 240 bytes of UTF-8
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + "/junk.ico";
    writeBytes(file, QByteArray("no icon"));
    TPMultiImage c;
    c.OnIlibError = [&](TPMultiImage*, qint16 code, const QString& text, const char* p) {
      m_reports << Report{code, text, QByteArray(p)};
    };
    c.setImageName(file);
    QCOMPARE(m_reports.size(), 1);
    const QByteArray pchar = m_reports[0].pchar;
    // The text must be longer than 255 bytes, or no cut happens at all.
    QVERIFY(m_reports[0].text.toUtf8().size() > 255);
    // The cut stays within a few bytes of 255, dropping only what would split a character.
    QVERIFY(pchar.size() <= 255 && pchar.size() >= 250);
    const QString back = QString::fromUtf8(pchar);
    // There is no replacement character, so no character was split in two.
    QVERIFY(!back.contains(QChar::ReplacementCharacter));
    // What is kept is the start of the text.
    QVERIFY(m_reports[0].text.startsWith(back));
  }

  void withoutHandlerOneErrorBox()
  {
    TPMultiImage c;
    // Without a handler, one failed load shows exactly one error box, holding the library's error
    // text.
    c.setImageName(path("junk.gif"));
    QCOMPARE(m_dialogs->calls.size(), 1);
    QCOMPARE(m_dialogs->calls[0].kind, QString("messageDlg"));
    QCOMPARE(m_dialogs->calls[0].type, int(platform::MsgDlgType::Error));
    QCOMPARE(m_dialogs->calls[0].text, LibraryErrorText());
  }

  void missingLibraryIsNamed()
  {
    // The library folder is pointed at an empty one. The old value is put back before any check,
    // because a failing QCOMPARE returns at once and would leave the variable changed.
    const QByteArray saved = qgetenv("VELMISH_LIB_DIR");
    qputenv("VELMISH_LIB_DIR", path("nolibs").toLocal8Bit());
    TPMultiImage c;
    c.OnIlibError = [&](TPMultiImage*, qint16 code, const QString& text, const char*) {
      m_reports << Report{code, text, {}};
    };
    c.setImageName(path("pic.png"));
    const bool saveOk = c.JPegSaveFile(path("never.jpg"));
    qputenv("VELMISH_LIB_DIR", saved);
    // The load and the save each report once, and both reports name the library.
    QCOMPARE(m_reports.size(), 2);
    QVERIFY(m_reports[0].text.contains("CRDE96V1"));
    QVERIFY(m_reports[1].text.contains("CRDE96V1"));
    QVERIFY(!saveOk);
    // No file is made when the library cannot be loaded.
    QVERIFY(!QFile::exists(path("never.jpg")));
  }

  void throwingHandlerIsContainedBySaving()
  {
    TPMultiImage c;
    // Every call of the handler throws.
    c.OnIlibError = [](auto...) { throw std::runtime_error("handler failed"); };
    // No picture: the writer refuses, the handler throws, the save says no.
    QVERIFY(!c.JPegSaveFile(path("empty.jpg")));
    // Nothing is left at the name.
    QVERIFY(!QFile::exists(path("empty.jpg")));
  }

  // --- Saving -----------------------------------------------------------------------
  void saveProperties_data()
  {
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("storedQuality");
    QTest::addColumn<int>("smooth");
    QTest::addColumn<int>("storedSmooth");
    // Quality outside 1 to 100 falls back to 25: 0, 101 and -1 do, while 1 is kept. Smoothing
    // outside 0 to 100 becomes 5: 0, 3 and 100 stay, while 101 and -1 become 5.
    QTest::newRow("zero") << 0 << 25 << 0 << 0;
    QTest::newRow("top") << 100 << 100 << 100 << 100;
    QTest::newRow("past the top") << 101 << 25 << 101 << 5;
    QTest::newRow("negative") << -1 << 25 << -1 << 5;
    QTest::newRow("low") << 1 << 1 << 3 << 3;
  }
  void saveProperties()
  {
    QFETCH(int, quality);
    QFETCH(int, smooth);
    TPMultiImage c;
    // Before anything is set, quality is 25 and smoothing is 0.
    QCOMPARE(c.JPegSaveQuality(), 25);
    QCOMPARE(c.JPegSaveSmooth(), 0);
    c.setJPegSaveQuality(quality);
    c.setJPegSaveSmooth(smooth);
    // QTEST compares the value with the data column of that name.
    QTEST(c.JPegSaveQuality(), "storedQuality");
    QTEST(c.JPegSaveSmooth(), "storedSmooth");
  }

  void saveNamesStick()
  {
    TPMultiImage c;
    c.setPicture(TBitmap::fromImage(sample(20, 10), 24));
    const QString first = path("first.jpg");
    QVERIFY(c.JPegSaveFile(first));
    // A save with a name makes that name the default save name.
    QCOMPARE(c.DefSaveFilename(), first);
    QFile::remove(first);
    QVERIFY(c.JPegSaveFile()); // the same file again
    QVERIFY(QFile::exists(first));
    c.setDefSaveFilename(path("second.gif"));
    // An empty name falls back to the default name, which was set directly here.
    QVERIFY(c.GifSaveFile(QString()));
    QVERIFY(QFile::exists(path("second.gif")));
    // Exactly the name given: no extension added or tested.
    QVERIFY(c.GifSaveFile(path("plain")));
    QVERIFY(QFile::exists(path("plain")));
    // Qt recognises a GIF from the file's content, since the name has no extension.
    QCOMPARE(QImageReader(path("plain")).format(), QByteArray("gif"));
  }

  void savedFilesReadBack()
  {
    TPMultiImage c;
    QImage few(30, 20, QImage::Format_RGB32);
    few.fill(qRgb(10, 200, 30));
    // A diagonal of one colour on another. With only two colours, a GIF keeps every pixel exact.
    for (int x = 0; x < 30; ++x)
      few.setPixel(x, x % 20, qRgb(250, 0, 100));
    c.setPicture(TBitmap::fromImage(few, 24));
    QVERIFY(c.GifSaveFile(path("few.gif")));
    TPMultiImage back;
    // A second control reads the GIF back through the library.
    back.setImageName(path("few.gif"));
    QCOMPARE(back.InfoFormat, QString("GIF"));
    const QImage got = back.Picture().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(got.size(), few.size());
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x)
        QCOMPARE(got.pixel(x, y), few.pixel(x, y));

    c.setJPegSaveQuality(90);
    QVERIFY(c.JPegSaveFile(path("few.jpg")));
    const QImage jpeg(path("few.jpg"));
    QCOMPARE(jpeg.size(), few.size());
    // JPEG is lossy, so only the green of one background pixel is checked, within 40 of its 200.
    // The point (15, 2) lies off the diagonal, which crosses that column at (15, 15).
    QVERIFY(qAbs(qGreen(jpeg.pixel(15, 2)) - 200) < 40);
  }

  void writeDepths_data()
  {
    QTest::addColumn<int>("resolution");
    QTest::addColumn<int>("screen");
    QTest::addColumn<bool>("greyJpeg");
    QTest::addColumn<int>("maxGifColours");
    // The GIF colour bound follows the resolution setting, or the screen depth when automatic, so
    // a 4-bit screen caps the GIF at 16 colours. Grey JPEGs come only from the grey and monochrome
    // settings.
    QTest::newRow("automatic on 24 bits") << int(sAutoMatic) << 24 << false << 256;
    QTest::newRow("automatic on 4 bits") << int(sAutoMatic) << 4 << false << 16;
    QTest::newRow("jpeg grey") << int(sJpegGray) << 24 << true << 256;
    QTest::newRow("monochrome") << int(sMonoChrome) << 24 << true << 2;
    QTest::newRow("16 colours") << int(sColor16) << 24 << false << 16;
  }
  void writeDepths()
  {
    QFETCH(int, resolution);
    QFETCH(int, screen);
    QFETCH(bool, greyJpeg);
    QFETCH(int, maxGifColours);
    // The depth is set before the control is made and before anything is saved.
    SetScreenDepthOverride(screen);
    TPMultiImage c;
    QImage rainbow(64, 8, QImage::Format_RGB32);
    // Hue steps by 5 across the 64 columns and brightness by 20 down the rows. That gives far more
    // than 16 colours, so any reduction shows.
    for (int x = 0; x < 64; ++x)
      for (int y = 0; y < 8; ++y)
        rainbow.setPixel(x, y, QColor::fromHsv(x * 5, 255, 100 + y * 20).rgb());
    c.setPicture(TBitmap::fromImage(rainbow, 24));
    c.setImageWriteRes(TSaveResolution(resolution));
    QVERIFY(c.JPegSaveFile(path("depth.jpg")));
    // isGrayscale tells a grey JPEG from a colour one.
    QCOMPARE(QImage(path("depth.jpg")).isGrayscale(), greyJpeg);
    QVERIFY(c.GifSaveFile(path("depth.gif")));
    const QImage gif(path("depth.gif"));
    QVERIFY(!gif.isNull());
    // The colour count is printed when the check fails.
    QVERIFY2(gif.colorCount() <= maxGifColours, qPrintable(QString::number(gif.colorCount())));
  }

  void failedSaveReportsAndLeavesNoFile()
  {
    TPMultiImage c;
    c.OnIlibError = [&](TPMultiImage*, qint16 code, const QString& text, const char*) {
      m_reports << Report{code, text, {}};
    };
    c.setPicture(TBitmap::fromImage(sample(), 24));
    // Both writers fail when the folder does not exist.
    QVERIFY(!c.JPegSaveFile(path("no/such/folder/x.jpg")));
    QVERIFY(!c.GifSaveFile(path("no/such/folder/x.gif")));
    // Each failed save gives one report.
    QCOMPARE(m_reports.size(), 2);
    QVERIFY(!m_reports[0].text.isEmpty());
    // Saving creates no folders along the way.
    QVERIFY(!QDir(path("no")).exists());
  }

  // A failed save names the file and the reason, and what the name stands
  // for is left as it was.
  void saveFailureNamesFileAndReason_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder") << "named-folder.jpg" << int(VELM_ERR_IS_FOLDER)
                              << "the name is that of a folder";
    QTest::newRow("a pipe") << "pipe.gif" << int(VELM_ERR_NOT_FILE)
                            << "the name is that of a pipe, a device or a socket";
    QTest::newRow("no folder") << "gone/x.jpg" << int(VELM_ERR_NO_FOLDER)
                               << "the folder does not exist";
    // ".." after a folder that is not there leads nowhere, as the system has it.
    QTest::newRow("up from no folder")
        << "gone/../x.jpg" << int(VELM_ERR_NO_FOLDER) << "the folder does not exist";
    // pipe.gif is the FIFO made in initTestCase. Going up from it fails because it is not a
    // folder, and %1 is replaced by its path below.
    QTest::newRow("up from a file")
        << "pipe.gif/../x.jpg" << int(VELM_ERR_NO_FOLDER) << "%1 is not a folder";
  }
  void saveFailureNamesFileAndReason()
  {
    QFETCH(QString, name);
    QFETCH(int, code);
    QFETCH(QString, reason);
    // A folder named like a picture. mkpath does nothing when it is already there.
    QDir().mkpath(path("named-folder.jpg"));
    const QString target = path(name);
    if (reason.contains("%1"))
      reason = reason.arg(path("pipe.gif"));
    // The JPEG and GIF writers must report the same code and text.
    for (const bool jpeg : {true, false}) {
      m_reports.clear();
      QVERIFY(!saveSample(target, jpeg, m_reports));
      QCOMPARE(m_reports.size(), 1);
      QCOMPARE(int(m_reports[0].code), code);
      // Only the start is compared, since the text may go on after the reason.
      QVERIFY2(m_reports[0].text.startsWith("The image file " + target +
                                            " cannot be written: " + reason),
               qPrintable(m_reports[0].text));
      // SaveTargetProblem, called without saving, gives the same text as the failed save.
      QCOMPARE(SaveTargetProblem(target), m_reports[0].text);
    }
    // The folder and the pipe are still what they were.
    QVERIFY(QFileInfo(path("named-folder.jpg")).isDir());
    QVERIFY(!QFileInfo(path("pipe.gif")).isFile());
  }

  // Saving over a file keeps its permission bits; over a symbolic link the
  // link stays and the file it names is written (made when it is missing).
  void saveOverKeepsModeAndLink_data()
  {
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("mode");  // of the file replaced; 0: none there yet
    QTest::addColumn<int>("kept");  // the mode afterwards; 0: a new file's
    QTest::addColumn<int>("links"); // links in front of it, each naming the next
    QTest::newRow("jpeg over 0600") << "jpg" << 0600 << 0600 << 0;
    QTest::newRow("gif over 0640") << "gif" << 0640 << 0640 << 0;
    QTest::newRow("jpeg over 0755") << "jpg" << 0755 << 0755 << 0;
    // Setuid, setgid and sticky bits are not carried over to the new file; the other bits are.
    QTest::newRow("jpeg over 04755 loses setuid") << "jpg" << 04755 << 0755 << 0;
    QTest::newRow("gif over 02755 loses setgid") << "gif" << 02755 << 0755 << 0;
    QTest::newRow("jpeg over 01644 loses sticky") << "jpg" << 01644 << 0644 << 0;
    QTest::newRow("gif through a link") << "gif" << 0600 << 0600 << 1;
    QTest::newRow("jpeg through two links") << "jpg" << 0644 << 0644 << 2;
    // A link to a file that is not there yet. The file is made, with a new file's mode.
    QTest::newRow("jpeg through a link to nothing") << "jpg" << 0 << 0 << 1;
  }
  void saveOverKeepsModeAndLink()
  {
    QFETCH(QString, format);
    QFETCH(int, mode);
    QFETCH(int, kept);
    QFETCH(int, links);
    // Each data row gets its own folder, named after its tag with spaces turned into dashes. The
    // folder is emptied first, so leftovers from an earlier run do not count.
    const QString folder = path("kept-" + QString(QTest::currentDataTag()).replace(' ', '-'));
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder + "/real"));
    const QString real = folder + "/real/target." + format;
    const QByteArray old("old bytes, not a picture");
    if (mode) {
      writeBytes(real, old);
      QCOMPARE(::chmod(QFile::encodeName(real).constData(), mode_t(mode)), 0);
    }
    QString name = real;
    // link0 names real/target. Each later link names the one before it by its bare file name, in
    // the same folder.
    for (int i = 0; i < links; ++i) {
      const QString link = folder + QString("/link%1.%2").arg(i).arg(format);
      // Relative links resolve against the link's own folder.
      QVERIFY(QFile::link(i == 0 ? "real/target." + format : QFileInfo(name).fileName(), link));
      name = link;
    }
    TPMultiImage c;
    c.setPicture(TBitmap::fromImage(sample(), 24));
    QVERIFY(format == "jpg" ? c.JPegSaveFile(name) : c.GifSaveFile(name));

    struct stat st {};
    // lstat is called on the real file itself, which must be a regular file, not a link.
    QCOMPARE(::lstat(QFile::encodeName(real).constData(), &st), 0);
    QVERIFY(S_ISREG(st.st_mode));
    // umask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t umask = ::umask(0);
    ::umask(umask);
    // With no old file, a new file's mode is 0666 less the umask: 0644 under a umask of 022.
    QCOMPARE(int(st.st_mode & 07777), kept ? kept : int(0666 & ~umask));
    QVERIFY(!QImage(real).isNull());
    // The chain is walked from the saved name to the real file, and each step must still be a
    // link.
    for (QString link = name; link != real; link = QFileInfo(link).symLinkTarget())
      QVERIFY2(QFileInfo(link).isSymLink(), qPrintable(link + " is no longer a link"));
    // Nothing but the file and the links is left in the folders.
    QCOMPARE(QDir(folder + "/real").entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), links);
  }

  // A link is followed only when it belongs to the user or to the folder's
  // owner, as the kernel follows links in a sticky folder everyone may
  // write, and as every writer of the suite does in any folder; another
  // user's link is refused, named with its owner, and the file it names is
  // left alone.
  void sharedFolderLinks_data()
  {
    QTest::addColumn<bool>("sticky");
    QTest::addColumn<bool>("linkOfOther");   // the link belongs to the fixture user
    QTest::addColumn<bool>("folderOfOther"); // so does the folder
    QTest::addColumn<bool>("asFolder");      // the link names the file's folder, not the file
    QTest::addColumn<bool>("followed");
    // Of the six rows, only the user's own link and the folder owner's link are followed. Any
    // other user's link is refused, whether the folder is sticky or not and whether the link names
    // a file or a folder.
    QTest::newRow("another user's link in a sticky folder")
        << true << true << false << false << false;
    QTest::newRow("the folder owner's link") << true << true << true << false << true;
    QTest::newRow("the user's own link") << true << false << true << false << true;
    QTest::newRow("another user's link, folder not sticky")
        << false << true << false << false << false;
    QTest::newRow("another user's link to a folder in a sticky folder")
        << true << true << false << true << false;
    QTest::newRow("the user's own link to a folder") << true << false << true << true << true;
  }
  void sharedFolderLinks()
  {
    QFETCH(bool, sticky);
    QFETCH(bool, linkOfOther);
    QFETCH(bool, folderOfOther);
    QFETCH(bool, asFolder);
    QFETCH(bool, followed);
    if (::geteuid() != 0)
      QSKIP("giving a link to another user needs root");
    // One user id other than root, used as the other owner in every row.
    constexpr uid_t fixtureUser = 65534;
    const QString shared =
        path("shared-" + QString(QTest::currentDataTag()).replace(' ', '-').remove('\''));
    QDir(shared).removeRecursively();
    QVERIFY(QDir().mkpath(shared));
    const QByteArray sharedName = QFile::encodeName(shared);
    // Whether sticky or not, the folder may be written by every user.
    QCOMPARE(::chmod(sharedName.constData(), sticky ? 01777 : 0777), 0);
    if (folderOfOther)
      QCOMPARE(::chown(sharedName.constData(), fixtureUser, fixtureUser), 0);
    // Root writes in the fixture user's folder with that user's rights: what
    // a link there leads to is theirs, in a folder of theirs.
    const QString owned = path("owned-" + QString::number(qHash(shared)));
    // Each row's file sits in a folder of its own, named from a hash of the shared folder's path.
    QVERIFY(QDir().mkpath(owned));
    const QString important = owned + "/important.jpg";
    writeBytes(important, "the user's own file");
    if (folderOfOther) {
      // The root folder is opened for passing through, so the other user can reach their own files
      // inside it.
      QCOMPARE(::chmod(QFile::encodeName(TestEnvironment::root()).constData(), 0711), 0);
      QCOMPARE(::chown(QFile::encodeName(owned).constData(), fixtureUser, fixtureUser), 0);
      QCOMPARE(::chown(QFile::encodeName(important).constData(), fixtureUser, fixtureUser), 0);
    }
    // With asFolder, the link names the file's folder, and the save reaches the file through it.
    const QString link = shared + (asFolder ? "/evil" : "/evil.jpg");
    QVERIFY(QFile::link(asFolder ? QFileInfo(important).path() : important, link));
    // lchown changes the owner of the link itself, not of the file it names.
    if (linkOfOther)
      QCOMPARE(::lchown(QFile::encodeName(link).constData(), fixtureUser, fixtureUser), 0);
    const QString name = asFolder ? link + "/" + QFileInfo(important).fileName() : link;

    TPMultiImage c;
    c.OnIlibError = [&](TPMultiImage*, qint16 code, const QString& text, const char*) {
      m_reports << Report{code, text, {}};
    };
    c.setPicture(TBitmap::fromImage(sample(), 24));
    // The save succeeds exactly when the link is to be followed.
    QCOMPARE(c.JPegSaveFile(name), followed);
    // The link itself is never replaced.
    QVERIFY(QFileInfo(link).isSymLink());
    QFile kept(important);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    if (followed) {
      QVERIFY(m_reports.isEmpty());
      // A JPEG starts with the bytes FF D8, so the picture was written through the link.
      QVERIFY(kept.readAll().startsWith("\xff\xd8"));
      // No problem is foreseen for that name either.
      QVERIFY(SaveTargetProblem(name).isEmpty());
      return;
    }
    // When refused, the file keeps its bytes, and one report carries the refusal code.
    QCOMPARE(kept.readAll(), QByteArray("the user's own file"));
    QCOMPARE(m_reports.size(), 1);
    QCOMPARE(m_reports[0].code, qint16(VELM_ERR_LINK_REFUSED));
    // The writer's own sentence, as every program gives it.
    const QString owner = QString::fromLocal8Bit(::getpwuid(fixtureUser)->pw_name);
    QCOMPARE(m_reports[0].text, platform::writeRefusal(name));
    // The text starts with the name and the link, and it names the link's owner.
    QVERIFY2(m_reports[0].text.startsWith(name + " cannot be written: the link " + link) &&
                 m_reports[0].text.contains(owner),
             qPrintable(m_reports[0].text));
    QCOMPARE(SaveTargetProblem(name), m_reports[0].text);
    // Nothing but the link is left in the shared folder, so no temporary file stays behind.
    QCOMPARE(QDir(shared).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                    QDir::System),
             QStringList{QFileInfo(link).fileName()});
  }

  // Run as root in a user's folder, the picture is written with that
  // user's rights: where the user's own link leads somewhere they may not
  // write, the save is refused before and by the write alike, naming the
  // link, where it leads and its owner, and nothing is written there.
  void rootDeniedThroughTheUsersLink_data()
  {
    QTest::addColumn<bool>("atName"); // the link is the name, else a folder on the way
    QTest::newRow("a link among the folders") << false;
    QTest::newRow("a link at the name") << true;
  }
  void rootDeniedThroughTheUsersLink()
  {
    QFETCH(bool, atName);
    if (::geteuid() != 0)
      QSKIP("acting for another user needs root");
    constexpr uid_t fixtureUser = 65534;
    const QString base = path("denied-" + QString(atName ? "name" : "folder"));
    QDir(base).removeRecursively();
    QVERIFY(QDir().mkpath(base + "/user") && QDir().mkpath(base + "/roots"));
    // The root folder is opened for passing through while the test runs, and closed again at its
    // end.
    QCOMPARE(::chmod(QFile::encodeName(TestEnvironment::root()).constData(), 0711), 0);
    // Root's folder can be read by every user but written only by root.
    QCOMPARE(::chmod(QFile::encodeName(base + "/roots").constData(), 0755), 0);
    // The user's folder, where the link is made.
    QCOMPARE(::chown(QFile::encodeName(base + "/user").constData(), fixtureUser, fixtureUser), 0);
    const QString link = base + (atName ? "/user/pic.jpg" : "/user/out");
    QVERIFY(QFile::link(atName ? base + "/roots/pic.jpg" : base + "/roots", link));
    // The link belongs to the user, so it is followed with the user's rights, which do not reach
    // root's folder.
    QCOMPARE(::lchown(QFile::encodeName(link).constData(), fixtureUser, fixtureUser), 0);
    const QString name = atName ? link : link + "/pic.jpg";

    // The refusal is foreseen without saving. It names the link, where it leads, and the link's
    // owner.
    const QString problem = SaveTargetProblem(name);
    QVERIFY2(problem.startsWith(name + " cannot be written: the link " + link + " leads to " +
                                base + "/roots") &&
                 problem.contains(QString::fromLocal8Bit(::getpwuid(fixtureUser)->pw_name)),
             qPrintable(problem));
    for (const bool jpeg : {true, false}) {
      m_reports.clear();
      QVERIFY(!saveSample(name, jpeg, m_reports));
      QCOMPARE(m_reports.size(), 1);
      // Both writers are denied, with the same text that was foreseen.
      QCOMPARE(m_reports[0].code, qint16(VELM_ERR_DENIED));
      QCOMPARE(m_reports[0].text, problem);
    }
    // Nothing was written into root's folder.
    QVERIFY(QDir(base + "/roots").isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    QCOMPARE(::chmod(QFile::encodeName(TestEnvironment::root()).constData(), 0700), 0);
  }

  // The folder judged is the folder written in: one swapped for a link
  // after the name was walked takes the picture nowhere else.
  void folderSwappedForLinkIsNotOpened()
  {
    const QString base = path("swapped");
    QDir(base).removeRecursively();
    QVERIFY(QDir().mkpath(base + "/real"));
    QVERIFY(QDir().mkpath(base + "/elsewhere"));
    // The writer is opened while real is still a folder.
    velm::AtomicFile file;
    QVERIFY(file.open(QFile::encodeName(base + "/real/x.jpg").constData()));
    // Then real is moved away, and a link pointing elsewhere is put in its place.
    QVERIFY(QDir(base).rename("real", "gone"));
    QVERIFY(QFile::link(base + "/elsewhere", base + "/real"));
    QVERIFY(std::fputs("picture", file.stream()) >= 0);
    // The commit still succeeds.
    QVERIFY(file.commit());
    // Nothing lands in the folder the link points to; the picture is in the moved folder.
    QVERIFY(
        QDir(base + "/elsewhere").isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    QCOMPARE(QDir(base + "/gone").entryList(QDir::Files | QDir::Hidden), QStringList{"x.jpg"});
  }

  // A replaced picture keeps its owner and group; a user who cannot keep
  // them (another's file in a folder everyone may write) replaces nothing.
  void replacedFileKeepsItsOwner_data()
  {
    QTest::addColumn<bool>("ownerIsOther");
    QTest::addColumn<bool>("asOther"); // written by the fixture user
    QTest::addColumn<bool>("written");
    // Root may replace another user's file and keep that user as owner. The other user cannot keep
    // root as owner, so their save refuses.
    QTest::newRow("root over another user's file") << true << false << true;
    QTest::newRow("root over its own file of another group") << false << false << true;
    QTest::newRow("another user over root's file") << false << true << false;
  }
  void replacedFileKeepsItsOwner()
  {
    QFETCH(bool, ownerIsOther);
    QFETCH(bool, asOther);
    QFETCH(bool, written);
    if (::geteuid() != 0)
      QSKIP("giving a file to another user needs root");
    constexpr uid_t fixtureUser = 65534;
    // A folder every user may reach and write.
    QTemporaryDir shared(QDir::tempPath() + "/velmish-pictures-XXXXXX");
    QVERIFY(shared.isValid());
    QCOMPARE(::chmod(QFile::encodeName(shared.path()).constData(), 0777), 0);
    const QString file = shared.filePath("owned.gif");
    writeBytes(file, "someone else's");
    const QByteArray name = QFile::encodeName(file);
    // The group is always the other user's. The owner is either theirs or root's, depending on the
    // row.
    QCOMPARE(::chown(name.constData(), ownerIsOther ? fixtureUser : 0, fixtureUser), 0);
    // With mode 0666 any user may write the file, so only the rule about owners stops the other
    // user.
    QCOMPARE(::chmod(name.constData(), 0666), 0);
    struct stat before {};
    QCOMPARE(::stat(name.constData(), &before), 0);
    const auto save = [&] { return saveThroughWriter(name); };
    // With asOther, the writer runs under the other user's ids.
    const int16_t result = asOther ? platform::asUser(fixtureUser, fixtureUser, save) : save();
    // A refused save returns the library's code for another user's file.
    QCOMPARE(result, written ? int16_t(1) : int16_t(VELM_ERR_OTHERS_FILE));
    struct stat st {};
    QCOMPARE(::stat(name.constData(), &st), 0);
    // Owner, group and mode are the same as before, whether the file was replaced or not.
    QCOMPARE(st.st_uid, before.st_uid);
    QCOMPARE(st.st_gid, before.st_gid);
    QCOMPARE(int(st.st_mode & 07777), 0666);
    QFile back(file);
    QVERIFY(back.open(QIODevice::ReadOnly));
    QCOMPARE(back.readAll(), written ? QByteArray("GIF89a") : QByteArray("someone else's"));
    // Only the one file remains, so no temporary file is left.
    QCOMPARE(QDir(shared.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"owned.gif"});
  }

  // Root saving a picture in a user's folder does so with that user's
  // rights: the user's link at the name to a file of root's is not written
  // through, and a new picture there is the user's.
  void rootSavesInAUsersFolderWithTheUsersRights()
  {
    if (::geteuid() != 0)
      QSKIP("acting for another user needs root");
    constexpr uid_t fixtureUser = 65534;
    QTemporaryDir base(QDir::tempPath() + "/velmish-pictures-XXXXXX");
    QVERIFY(base.isValid());
    // Root's folder, which every user can read.
    QCOMPARE(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    const QString roots = base.filePath("roots.gif");
    writeBytes(roots, "root's");
    const QString users = base.filePath("users");
    QVERIFY(QDir().mkdir(users));
    QCOMPARE(::chown(QFile::encodeName(users).constData(), fixtureUser, fixtureUser), 0);
    // A link at the save name in the user's folder, owned by the user, naming root's file.
    const QByteArray link = QFile::encodeName(users + "/saved.gif");
    QVERIFY(QFile::link(roots, QFile::decodeName(link)));
    QCOMPARE(::lchown(link.constData(), fixtureUser, fixtureUser), 0);
    // Written with the user's rights, the save through the link is denied, and root's file keeps
    // its bytes.
    QCOMPARE(saveThroughWriter(link), int16_t(VELM_ERR_DENIED));
    QFile kept(roots);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("root's"));
    const QByteArray fresh = QFile::encodeName(users + "/new.gif");
    // A new name in the same folder saves, and the new file belongs to the user.
    QCOMPARE(saveThroughWriter(fresh), int16_t(1));
    struct stat st {};
    QCOMPARE(::stat(fresh.constData(), &st), 0);
    QCOMPARE(st.st_uid, fixtureUser);
  }

  // The name is swapped for a link while the picture is written: the link
  // is replaced, the file it names is left alone.
  void nameSwappedDuringWriteIsNotFollowed()
  {
    const QString target = path("swapped.gif");
    const QString victim = path("victim.txt");
    writeBytes(target, "first");
    writeBytes(victim, "must stay");
    velm::AtomicFile file;
    // The writer is opened while the name is a plain file.
    QVERIFY(file.open(QFile::encodeName(target).constData()));
    QVERIFY(QFile::remove(target));
    // Then the name becomes a link to another file.
    QVERIFY(QFile::link(victim, target));
    QVERIFY(std::fputs("written", file.stream()) >= 0);
    // The commit puts the written file at the name, in place of the link.
    QVERIFY(file.commit());
    QVERIFY(!QFileInfo(target).isSymLink());
    QFile written(target);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("written"));
    QFile kept(victim);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("must stay"));
  }

  // Another file put at the name while the picture is written (made before
  // the old one goes, so it cannot take its inode number) is left to its
  // maker, and the save says so.
  void fileReplacedDuringWriteIsKept()
  {
    const QString target = path("taken.gif");
    writeBytes(target, "first");
    velm::AtomicFile file;
    // The writer opens while the old file is still at the name.
    QVERIFY(file.open(QFile::encodeName(target).constData()));
    const QString other = path("other.gif");
    writeBytes(other, "someone else's");
    // rename puts another file at the name, so the commit must notice it is not the file that was
    // opened.
    QCOMPARE(::rename(QFile::encodeName(other).constData(), QFile::encodeName(target).constData()),
             0);
    QVERIFY(std::fputs("written", file.stream()) >= 0);
    // The commit fails and does not overwrite the other file.
    QVERIFY(!file.commit());
    QFile kept(target);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("someone else's"));
  }

  // Only a regular file (or nothing) is replaced.
  void onlyRegularFilesAreReplaced()
  {
    velm::AtomicFile overFolder;
    QVERIFY(QDir().mkpath(path("a-folder.jpg")));
    // A folder at the name is refused.
    QVERIFY(!overFolder.open(QFile::encodeName(path("a-folder.jpg")).constData()));
    velm::AtomicFile overPipe;
    // So is the FIFO from initTestCase.
    QVERIFY(!overPipe.open(QFile::encodeName(path("pipe.gif")).constData()));
    velm::AtomicFile loop;
    // Two links that name each other never reach a file, so the open is refused.
    QVERIFY(QFile::link(path("loop-b.gif"), path("loop-a.gif")));
    QVERIFY(QFile::link(path("loop-a.gif"), path("loop-b.gif")));
    QVERIFY(!loop.open(QFile::encodeName(path("loop-a.gif")).constData()));
  }

  void iconPictureIsSavedAsShown()
  {
    TPMultiImage c;
    c.setImageName(path("pic.ico"));
    // The .ico is held as an icon picture, not as a bitmap.
    QVERIFY(c.Picture().kind() == TPicture::Kind::Icon);
    QVERIFY(c.GifSaveFile(path("icon.gif")));
    const QImage back(path("icon.gif"));
    // The GIF has the icon's size and colours as shown.
    QCOMPARE(back.size(), QSize(7, 5));
    QCOMPARE(back.pixel(0, 0), qRgb(255, 0, 0));
  }

  // The metafile player reads outside files: damage must only ever fail.
  void metafilePlayerSurvivesDamage()
  {
    const QByteArray good = redRectangleWmf();
    // A fixed seed makes every run damage the same copies in the same way.
    QRandomGenerator rng(77);
    int played = 0;
    for (int round = 0; round < 3000; ++round) {
      QByteArray data = good;
      // Each round makes one to six changes. One change in three cuts the data short at a random
      // place; the rest set one byte to a random value.
      for (int e = 0; e < 1 + rng.bounded(6); ++e) {
        const int at = rng.bounded(int(data.size()));
        if (rng.bounded(3) == 0)
          data.truncate(at);
        else
          data[at] = char(rng.bounded(256));
        // An empty array leaves no index to pick, so the round stops changing it.
        if (data.isEmpty())
          break;
      }
      QPicture drawing;
      QSize size;
      QString error;
      // A copy that plays must give a width from 1 to WmfMaxSide and a drawing that can be
      // painted. A copy that fails must say why.
      if (PlayWmf(data, drawing, size, error)) {
        ++played;
        QVERIFY(size.width() >= 1 && size.width() <= WmfMaxSide);
        QImage target(64, 64, QImage::Format_RGB32);
        QPainter p(&target);
        p.drawPicture(0, 0, drawing);
      } else {
        QVERIFY(!error.isEmpty());
      }
    }
    // At least one damaged copy must still play, so the playing path is reached.
    QVERIFY(played > 0);
  }

private:
  // Replaced in init for each test.
  std::shared_ptr<platform::RecordingDialogs> m_dialogs;
  // Filled by the handlers the tests set, and cleared in init.
  QList<Report> m_reports;
};

VELMISH_TEST_MAIN(ImageControlTest)
#include "ImageControlTest.moc"
