/*
 * Qt Test cases that drive the image library's readers, writers, error reporting and small helper
 * routines against fixture pictures that initTestCase writes with fixtures::writeAll. Readers are
 * reached two ways: readerFor wraps each bound library call that takes a file path, and
 * readInProcess runs the linked decoders on bytes in memory for the long truncation and
 * fuzz-corpus runs. Decoded pictures are judged with maxDifference, psnr and coloursOf against
 * each Fixture's expected image and tolerance. The library's stored error code and text carry over
 * between calls, so init clears them before every case, and files the cases write go to the out
 * folder.
 */
#include "Fixtures.h"
#include "TestEnvironment.h"

#include "imagelib/DLL96V1.h"
#include "imagelib/outside/core/Tiff.h"
#include "imagelib/outside/crde96v1/Readers.h"
#include "imagelib/outside/ildxf32/Dxf.h"
#include "imagelib/outside/ilerrors.h"
#include "platform/Dialogs.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QTest>

#include <dlfcn.h>
#include <jpeglib.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// The picture written as the JPEG writer wrote it with the standard Huffman
// tables: its defaults, the quality as a baseline table, no smoothing.
QByteArray encodeWithStandardTables(const QImage& bgr, int quality)
{
  jpeg_compress_struct c{};
  jpeg_error_mgr err;
  // libjpeg's standard error manager ends the process on a fatal error, so a failure while
  // encoding stops the run instead of returning an empty array.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // jpeg_mem_dest allocates and grows the buffer itself and reports its length in size; the bytes
  // are copied into the QByteArray before the buffer is released with std::free.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = JDIMENSION(bgr.width());
  c.image_height = JDIMENSION(bgr.height());
  c.input_components = 3;
  // Rows are handed over straight from the QImage scan lines, so the picture must hold 3 bytes per
  // pixel in B, G, R order; jpegTablesAreOptimised converts to Format_BGR888 for that reason.
  c.in_color_space = JCS_EXT_BGR;
  // Defaults must come after the colour space, since jpeg_set_defaults derives the component
  // layout from in_color_space; quality is applied after them, and forcing baseline keeps every
  // quantization value within 8 bits.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  // libjpeg's defaults leave Huffman optimisation off, which gives the standard tables this
  // comparison needs; smoothing is zeroed to match the writer calls in jpegTablesAreOptimised,
  // which pass smoothing 0.
  c.smoothing_factor = 0;
  jpeg_start_compress(&c, TRUE);
  // next_scanline advances by one for each row written, so the loop ends once every row is
  // compressed.
  while (c.next_scanline < c.image_height) {
    // libjpeg takes non-const row pointers but only reads input rows, so the const scan line can
    // be passed through.
    JSAMPROW row = const_cast<JSAMPROW>(bgr.constScanLine(int(c.next_scanline)));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  const QByteArray bytes(reinterpret_cast<const char*>(buffer), qsizetype(size));
  std::free(buffer);
  return bytes;
}

// The decoded pixels, RGB rows packed.
QByteArray decodeJpegPixels(const QByteArray& jpeg)
{
  jpeg_decompress_struct d{};
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(jpeg.constData()),
               static_cast<unsigned long>(jpeg.size()));
  // As in the encoder, a corrupt stream ends the process through the standard error manager rather
  // than returning.
  jpeg_read_header(&d, TRUE);
  // RGB output is asked for so both files decode through the same colour conversion, letting
  // jpegTablesAreOptimised compare the bytes directly.
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  // One packed row, with no padding: a 160-pixel-wide colour picture gives 160 x 3 = 480 bytes,
  // and row r starts at 480 x r.
  const qsizetype stride = qsizetype(d.output_width) * d.output_components;
  QByteArray pixels(stride * qsizetype(d.output_height), 0);
  while (d.output_scanline < d.output_height) {
    // Each scanline is decoded straight into its place in the result array.
    JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels.data() + stride * d.output_scanline);
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return pixels;
}

using Reader = std::function<bool(const QString&, int, int, TBitmap&)>;

// Maps a format name to a call of the matching bound library reader taking a file path, the
// requested depth and the dither flag; an unknown name gives an empty std::function, which
// fuzzCorpus tests to skip folders.
Reader readerFor(const QString& format)
{
  if (format == "bmp")
    return [](const QString& f, int b, int d, TBitmap& bm) {
      return ReadBMPFile(f, b, d, nullptr, bm);
    };
  if (format == "pcx")
    return [](const QString& f, int b, int d, TBitmap& bm) {
      return ReadPCXFile(f, b, d, nullptr, bm);
    };
  if (format == "png")
    return [](const QString& f, int b, int d, TBitmap& bm) {
      return ReadPNGFile(f, b, d, nullptr, bm);
    };
  if (format == "tga")
    return [](const QString& f, int b, int d, TBitmap& bm) {
      return ReadTGAFile(f, b, d, nullptr, bm);
    };
  if (format == "eps")
    return [](const QString& f, int b, int d, TBitmap& bm) {
      return ReadEPSFile(f, b, d, nullptr, bm);
    };
  if (format == "jpeg")
    return [](const QString& f, int b, int d, TBitmap& bm) {
      return ReadJPGFile(f, b, d, nullptr, bm);
    };
  if (format == "gif")
    return [](const QString& f, int b, int d, TBitmap& bm) {
      return ReadGIFFile(f, b, d, nullptr, bm);
    };
  // The PCD reader takes a resolution level, fixed at 2 here; pcdPixels shows level 2 gives 768 by
  // 512, level 1 384 columns and level 0 192 by 128.
  if (format == "pcd")
    return [](const QString& f, int b, int d, TBitmap& bm) {
      return ReadPCDFile(f, b, d, 2, nullptr, bm);
    };
  // The TIFF reader takes a page number, fixed at the first page.
  if (format == "tiff")
    return [](const QString& f, int b, int d, TBitmap& bm) {
      return ReadTIFFile(f, b, d, 1, nullptr, bm);
    };
  if (format == "dxf")
    return [](const QString& f, int b, int d, TBitmap& bm) {
      return ReadDXFToDDB(f, b, d, nullptr, bm);
    };
  return {};
}

// The same readers linked into the test, for the long runs over cut and
// fuzzed files, where loading the library for every call would dominate.
bool readInProcess(const QString& reader, const QByteArray& bytes, int bits, int dither,
                   TBitmap& bitmap, int& code)
{
  // The bytes are decoded from memory with no file involved; dib and palette start null, so a
  // decoder that fails before delivery leaves them null.
  const uint8_t* d = reinterpret_cast<const uint8_t*>(bytes.constData());
  const size_t n = size_t(bytes.size());
  VelmDib* dib = nullptr;
  VelmPalette* palette = nullptr;
  // The JPEG decoder delivers at the asked depth itself; every other format first decodes to an
  // RGB picture that deliver then reduces.
  if (reader == "jpeg") {
    code = velm::readJpeg(d, n, bits, dither, &dib, &palette);
  } else {
    velm::Rgb rgb;
    // The chain ends in a bare else: any name not listed, not only dxf, is decoded as DXF, so
    // callers pass one of the readerFor names.
    if (reader == "bmp")
      code = velm::decodeBmp(d, n, rgb);
    else if (reader == "pcx")
      code = velm::decodePcx(d, n, rgb);
    else if (reader == "tga")
      code = velm::decodeTga(d, n, rgb);
    else if (reader == "png")
      code = velm::decodePng(d, n, rgb);
    else if (reader == "gif")
      code = velm::decodeGif(d, n, rgb);
    else if (reader == "pcd")
      code = velm::decodePcd(d, n, 2, rgb);
    else if (reader == "eps")
      code = velm::decodeEps(d, n, false, rgb);
    else if (reader == "tiff")
      code = velm::decodeTiff(d, n, 1, rgb);
    else
      code = velm::decodeDxf(d, n, rgb);
    // Delivery runs whenever decoding produced a width, which includes a partial picture from a
    // cut file; its result replaces the code only when decoding reported plain success (1), so a
    // decode error code is kept even when delivery works.
    if (rgb.w > 0) {
      const int16_t delivered = velm::deliver(rgb, bits, dither, &dib, &palette);
      if (code == 1)
        code = delivered;
    }
  }
  // The bitmap is built even when nothing was delivered; bitmapConversionsRoundTrip checks that a
  // null DIB gives an empty bitmap.
  bitmap = BitmapFromDib(dib, palette);
  velmdib_free(dib);
  velmpal_free(palette);
  // Codes of 1 and above count as success and negative codes as errors; truncatedFiles and
  // fuzzCorpus accept either, so a failure returning 0 fails them.
  return code >= 1;
}

// Largest single-channel difference over the pixels of a, ignoring alpha; b must be at least as
// large as a. Pixels (10,20,30) and (12,17,30) differ by 2, 3 and 0, giving 3.
int maxDifference(const QImage& a, const QImage& b)
{
  int worst = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                        std::abs(qBlue(p) - qBlue(q))});
    }
  return worst;
}

// Peak signal-to-noise ratio in decibels over the three colour channels of every pixel of a, with
// 255 as the peak; b must be at least as large as a.
double psnr(const QImage& a, const QImage& b)
{
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
        sum += double(d) * d;
    }
  // Mean squared error per channel sample: an mse of 65 gives 10 log10(65025 / 65), about 30 dB,
  // the bar the JPEG checks use. Identical pictures give mse 0 and return 99 instead of dividing
  // by zero.
  const double mse = sum / (3.0 * a.width() * a.height());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Distinct colours of a picture, used to count the colours a reduced result actually uses and to
// check them against kVga.
QSet<QRgb> coloursOf(const QImage& image)
{
  QSet<QRgb> s;
  // Converting first lets indexed and mono bitmaps be read pixel by pixel the same way as true
  // colour.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x)
      s.insert(rgb.pixel(x, y) | 0xFF000000u);
  return s;
}

// The text a library itself holds for a string identifier.
QString libraryString(const char* library, quint32 id)
{
  // The library is loaded afresh from the path LibraryPath gives, apart from the bindings under
  // test, so the text comes straight from the library's own errorstring export.
  void* h = dlopen(QFile::encodeName(LibraryPath(library)).constData(), RTLD_NOW | RTLD_LOCAL);
  // A missing library gives a marker text; a missing export leaves the zero-filled buffer
  // untouched and so gives an empty string.
  if (!h)
    return "<no library>";
  auto fn = reinterpret_cast<velm_errorstring_fn>(dlsym(h, "errorstring"));
  char buffer[256] = {};
  if (fn)
    fn(id, buffer, sizeof buffer);
  // The text already sits in buffer, a local array, so closing the library first leaves it usable.
  dlclose(h);
  return QString::fromUtf8(buffer);
}

// Points the bindings at another library folder for one test.
class LibraryFolder {
public:
  // Saves the current VELMISH_LIB_DIR and points it at folder; the destructor writes the saved
  // value back, so a LibraryFolder in a braced block affects only the calls inside that block.
  explicit LibraryFolder(const QString& folder) : old_(qgetenv("VELMISH_LIB_DIR"))
  {
    qputenv("VELMISH_LIB_DIR", QFile::encodeName(folder));
  }
  ~LibraryFolder() { qputenv("VELMISH_LIB_DIR", old_); }

private:
  QByteArray old_;
};

// The sixteen colours a depth-0 (VGA) read or write may use; readDepths and gifReducedColours
// check that every colour of the result is one of these.
const QList<QRgb> kVga = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};

} // namespace

// Qt Test runs the private slots in declaration order; initTestCase writes the fixtures first and
// every later case reads them through m_fixtures.
class TestCodecs : public QObject {
  Q_OBJECT

  QString m_dir;
  // Fixtures keyed by the names writeAll gives; value() on a missing key gives a Fixture with an
  // empty path and a null expected picture.
  QMap<QString, Fixture> m_fixtures;

  // Paths of files the cases write, all in the out folder made in initTestCase; names such as
  // a.jpg are reused, so each run overwrites them.
  QString out(const QString& name) const { return m_dir + "/out/" + name; }

private slots:
  void initTestCase()
  {
    // Every fixture and output lives under the test environment root, so a run reads only files it
    // wrote itself.
    m_dir = TestEnvironment::root() + "/codecs";
    m_fixtures = fixtures::writeAll(m_dir + "/fixtures");
    QDir().mkpath(m_dir + "/out");
    // Without the reader library at its expected path none of the bound calls can work, so the
    // whole run stops here.
    QVERIFY(QFile::exists(LibraryPath(kCrdeLibrary)));
  }

  // The stored error code and text outlive a call, so they are cleared before each case; otherwise
  // an earlier failure could satisfy a check such as LibraryErrorCode() < 0.
  void init() { ClearLibraryError(); }

  // --- Every format: size, pixels, header information ---------------------

  void readFormats_data()
  {
    // Columns: the fixture key, the reader name for readerFor, the picture size, then what the
    // header queries must report: format name, bits, compression name and the first auxiliary
    // value, where -1 skips that check.
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("reader");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("compression");
    QTest::addColumn<int>("aux1");

    QTest::newRow("bmp 24") << "bmp24"
                            << "bmp" << 17 << 9 << "BMP" << 24 << "NONE" << 96;
    QTest::newRow("bmp 8") << "bmp8"
                           << "bmp" << 17 << 9 << "BMP" << 8 << "NONE" << 96;
    QTest::newRow("bmp 1") << "bmp1"
                           << "bmp" << 17 << 9 << "BMP" << 1 << "NONE" << 96;
    QTest::newRow("bmp rle8") << "bmp_rle8"
                              << "bmp" << 8 << 3 << "BMP" << 8 << "RLE8" << 96;
    QTest::newRow("bmp 565 top-down") << "bmp_565"
                                      << "bmp" << 3 << 2 << "BMP" << 16 << "BITFIELDS" << 96;
    QTest::newRow("png 24") << "png24"
                            << "png" << 17 << 9 << "PNG" << 24 << "DEFLATE" << -1;
    QTest::newRow("png alpha on white") << "png_alpha_white"
                                        << "png" << 4 << 3 << "PNG" << 32 << "DEFLATE" << 0;
    QTest::newRow("png alpha on bKGD") << "png_alpha_bkgd"
                                       << "png" << 4 << 3 << "PNG" << 32 << "DEFLATE" << 0;
    QTest::newRow("png palette tRNS") << "png_palette_trns"
                                      << "png" << 9 << 5 << "PNG" << 8 << "DEFLATE" << -1;
    QTest::newRow("png grey 16") << "png_grey16"
                                 << "png" << 7 << 3 << "PNG" << 16 << "DEFLATE" << -1;
    QTest::newRow("jpeg") << "jpeg"
                          << "jpeg" << 32 << 24 << "JPEG" << 24 << "JPEG BASELINE" << -1;
    QTest::newRow("gif screen") << "gif_screen"
                                << "gif" << 20 << 12 << "GIF" << 2 << "LZW" << 0;
    QTest::newRow("gif interlaced") << "gif_interlaced"
                                    << "gif" << 20 << 12 << "GIF" << 2 << "LZW" << 0;
    QTest::newRow("tiff pages") << "tiff_pages"
                                << "tiff" << 16 << 8 << "TIF" << 24 << "NONE" << -1;
    QTest::newRow("tiff g4 miniswhite") << "tiff_g4_miniswhite"
                                        << "tiff" << 21 << 6 << "TIF" << 1 << "FAXCCITT4" << -1;
    QTest::newRow("tiff minisblack") << "tiff_minisblack"
                                     << "tiff" << 13 << 5 << "TIF" << 1 << "NONE" << -1;
    QTest::newRow("pcx 8") << "pcx8"
                           << "pcx" << 17 << 9 << "PCX" << 8 << "RLE" << 72;
    QTest::newRow("pcx 24") << "pcx24"
                            << "pcx" << 17 << 9 << "PCX" << 24 << "RLE" << 72;
    QTest::newRow("pcx 1") << "pcx1"
                           << "pcx" << 17 << 9 << "PCX" << 1 << "RLE" << 72;
    QTest::newRow("tga 24 bottom-up") << "tga24"
                                      << "tga" << 17 << 9 << "TGA" << 24 << "NONE" << 0;
    QTest::newRow("tga 32 rle") << "tga32_rle"
                                << "tga" << 9 << 4 << "TGA" << 32 << "RLE" << 0;
    QTest::newRow("tga mapped") << "tga_mapped"
                                << "tga" << 17 << 9 << "TGA" << 8 << "NONE" << 0;
    QTest::newRow("tga grey") << "tga_grey"
                              << "tga" << 5 << 4 << "TGA" << 8 << "NONE" << 0;
    // PCD is read at level 2, so the plain row expects 768 by 512 and the turned one the sides
    // swapped.
    QTest::newRow("pcd") << "pcd"
                         << "pcd" << 768 << 512 << "PCD" << 24 << "PHOTOYCC" << 0;
    QTest::newRow("pcd turned") << "pcd_turned"
                                << "pcd" << 512 << 768 << "PCD" << 24 << "PHOTOYCC" << 0;
    QTest::newRow("eps epsi") << "eps_epsi"
                              << "eps" << 16 << 3 << "EPS" << 1 << "EPSI PREVIEW" << 0;
    QTest::newRow("eps tiff preview") << "eps_tiff"
                                      << "eps" << 6 << 5 << "EPS" << 24 << "TIFF PREVIEW" << 0;
    QTest::newRow("eps rendered") << "eps_render"
                                  << "eps" << 20 << 10 << "EPS" << 24 << "POSTSCRIPT" << 0;
    // The DXF row leaves compression empty; readFormats does not compare it for DXF.
    QTest::newRow("dxf") << "dxf"
                         << "dxf" << 640 << 321 << "DXF" << 8 << "" << 0;
  }

  void readFormats()
  {
    QFETCH(QString, fixture);
    QFETCH(QString, reader);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, format);
    QFETCH(int, bits);
    QFETCH(QString, compression);
    QFETCH(int, aux1);
    // The rendered EPS row needs Ghostscript at that path; the other EPS rows read an embedded
    // preview and run without it.
    if (fixture == "eps_render" && !QFile::exists("/usr/bin/gs"))
      QSKIP("Ghostscript is not installed");
    const Fixture f = m_fixtures.value(fixture);
    TBitmap bm;
    // Every fixture is read at 24 bits with no dither, so any source depth must come back as true
    // colour.
    QVERIFY2(readerFor(reader)(f.path, 24, 0, bm), qPrintable(LibraryErrorText()));
    QCOMPARE(bm.depth, 24);
    QCOMPARE(bm.width(), width);
    QCOMPARE(bm.height(), height);
    if (!f.expected.isNull()) {
      const QImage got = bm.image.convertToFormat(QImage::Format_RGB32);
      // Pixels are compared by their largest channel difference, except for a JPEG fixture with a
      // nonzero tolerance, which must only reach more than 30 dB PSNR.
      if (f.tolerance == 0 || reader != "jpeg")
        QVERIFY2(maxDifference(got, f.expected) <= f.tolerance,
                 qPrintable(QString("difference %1").arg(maxDifference(got, f.expected))));
      else
        QVERIFY2(psnr(got, f.expected) > 30, qPrintable(QString::number(psnr(got, f.expected))));
    }

    // Starting at -1 shows up any field the info calls never set.
    qint16 w = -1, h = -1, b = -1, a1 = -1, a2 = -1, pages = -1;
    QString fmt, comp;
    // TIFF reports its page count through GetInfo, 3 for the pages fixture and 1 otherwise, and
    // FileInfo runs after it as for other formats. DXF has its own GetDXFInfo with no format name,
    // so DXF is filled in by hand and FileInfo is skipped.
    if (reader == "tiff") {
      GetInfo(f.path, 1, w, h, comp, pages, b);
      QCOMPARE(pages, qint16(fixture == "tiff_pages" ? 3 : 1));
    } else if (reader == "dxf") {
      GetDXFInfo(f.path, w, h, b);
      fmt = "DXF";
    }
    if (reader != "dxf") {
      QVERIFY(FileInfo(f.path, fmt, w, h, b, a1, a2, comp));
      // aux1 is checked only where the table gives 0 or more.
      if (aux1 >= 0)
        QCOMPARE(a1, qint16(aux1));
    }
    QCOMPARE(fmt, format);
    QCOMPARE(int(w), width);
    QCOMPARE(int(h), height);
    QCOMPARE(int(b), bits);
    if (reader != "dxf")
      QCOMPARE(comp, compression);
  }

  void pcdPixels()
  {
    // Mid-grey YCC gives 1.3584 x 100 on every channel; the bright first
    // row of the small level turns into the right column when the pack
    // says the picture was shot turned.
    TBitmap bm;
    // At level 2, pixel (100, 100) lies in the mid-grey area: 1.3584 x 100 = 135.84, rounded to
    // 136 on each channel.
    QVERIFY(ReadPCDFile(m_fixtures["pcd"].path, 24, 0, 2, nullptr, bm));
    QCOMPARE(bm.image.pixel(100, 100), qRgb(136, 136, 136));
    // Level 0 is a quarter of level 2 each way, 192 by 128; its first row is the bright one, so
    // red is 245 at row 0.
    QVERIFY(ReadPCDFile(m_fixtures["pcd"].path, 24, 0, 0, nullptr, bm));
    QCOMPARE(bm.width(), 192);
    QCOMPARE(bm.height(), 128);
    QCOMPARE(qRed(bm.image.pixel(50, 0)), 245);
    // For the turned pack the sides swap to 128 by 192 and the bright row becomes column 127,
    // while column 0 keeps the mid-grey 136.
    QVERIFY(ReadPCDFile(m_fixtures["pcd_turned"].path, 24, 0, 0, nullptr, bm));
    QCOMPARE(bm.width(), 128);
    QCOMPARE(bm.height(), 192);
    QCOMPARE(qRed(bm.image.pixel(127, 50)), 245);
    QCOMPARE(qRed(bm.image.pixel(0, 50)), 136);
    // Level 1 is half of level 2 each way, 384 columns.
    QVERIFY(ReadPCDFile(m_fixtures["pcd"].path, 24, 0, 1, nullptr, bm));
    QCOMPARE(bm.width(), 384);
  }

  void dxfDrawing()
  {
    TBitmap bm;
    QVERIFY(ReadDXFToDDB(m_fixtures["dxf"].path, 24, 0, nullptr, bm));
    const QImage img = bm.image;
    // Counts the pixels of one colour, comparing RGB only so the alpha byte of QImage pixels does
    // not matter.
    auto count = [&](QRgb colour) {
      int n = 0;
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
          n += (img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
      return n;
    };
    // The diagonal line spans the picture: 640 columns.
    QVERIFY(count(qRgb(255, 0, 0)) >= 600);
    QVERIFY(count(qRgb(0, 0, 255)) > 200);   // circle
    QVERIFY(count(qRgb(255, 0, 255)) > 80);  // half circle
    QVERIFY(count(qRgb(0, 255, 0)) > 1400);  // closed rectangle
    QVERIFY(count(qRgb(0, 255, 255)) > 600); // polyline along the top
    QVERIFY(count(qRgb(0, 0, 0)) > 10);      // text
    // The top edge of the extents is the first row: the POLYLINE at y = 50.
    QCOMPARE(img.pixel(320, 0) & 0xFFFFFF, qRgb(0, 255, 255) & 0xFFFFFF);
    // The rectangle's lower edge at y = 10 lies 40 units below the top.
    const int row = int(40 * 639.0 / 100);
    // The row is 40 x 639 / 100 = 255.6, truncated to 255; the pixel there in the middle column
    // must be the green rectangle edge.
    QCOMPARE(img.pixel(320, row) & 0xFFFFFF, qRgb(0, 255, 0) & 0xFFFFFF);
  }

  // An old-style POLYLINE carries a dummy point of its own; only its VERTEX
  // entities (and every point of an LWPOLYLINE) shape the drawing.
  void dxfPolylineVertices_data()
  {
    // Both entities draw the same three points, (10,10), (30,10) and (30,20); the POLYLINE also
    // carries a (0,0) point in its own entity, followed by VERTEX entities and SEQEND.
    QTest::addColumn<QByteArray>("entity");
    QTest::newRow("POLYLINE with dummy point")
        << QByteArray("0\nPOLYLINE\n8\n0\n66\n1\n10\n0.0\n20\n0.0\n30\n0.0\n"
                      "0\nVERTEX\n8\n0\n10\n10\n20\n10\n70\n1\n"
                      "0\nVERTEX\n8\n0\n10\n30\n20\n10\n"
                      "0\nVERTEX\n8\n0\n10\n30\n20\n20\n0\nSEQEND\n");
    QTest::newRow("LWPOLYLINE") << QByteArray("0\nLWPOLYLINE\n8\n0\n90\n3\n70\n0\n"
                                              "10\n10\n20\n10\n10\n30\n20\n10\n10\n30\n20\n20\n");
  }
  void dxfPolylineVertices()
  {
    QFETCH(QByteArray, entity);
    const QString path = out("poly.dxf");
    // The entity is wrapped in an ENTITIES section alone, with no HEADER section before it.
    QVERIFY(
        fixtures::writeFile(path, "0\nSECTION\n2\nENTITIES\n" + entity + "0\nENDSEC\n0\nEOF\n"));
    qint16 width = 0, height = 0, bits = 0;
    GetDXFInfo(path, width, height, bits);
    // Extents 20 x 10 drawn on the long side: twice as wide as high.
    QVERIFY(width > 0);
    // Points spanning 20 by 10 give a height of half the width plus one: 640 columns would give
    // 321 rows, as the DXF fixture has. Counting the (0,0) point would make the span 30 by 20 and
    // break this ratio.
    QCOMPARE(height, qint16(width / 2 + 1));
    TBitmap bm;
    QVERIFY(ReadDXFToDDB(path, 24, 0, nullptr, bm));
    QCOMPARE(bm.width(), int(width));
    QCOMPARE(bm.height(), int(height));
  }

  // --- Depths asked of the readers -------------------------------------

  void readDepths_data()
  {
    // bits is what the reader is asked for and depth what the bitmap must report; bits 0 asks for
    // the VGA palette and gives a 4-bit bitmap. maxColours bounds the palette and the colours
    // used; it is not checked for true colour.
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("dither");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("maxColours");
    QTest::newRow("vga") << 0 << 0 << 4 << 16;
    QTest::newRow("vga dithered") << 0 << 1 << 4 << 16;
    QTest::newRow("mono") << 1 << 0 << 1 << 2;
    QTest::newRow("mono dithered") << 1 << 1 << 1 << 2;
    QTest::newRow("16 colours") << 4 << 0 << 4 << 16;
    QTest::newRow("256 colours") << 8 << 1 << 8 << 256;
    QTest::newRow("true colour") << 24 << 0 << 24 << 1;
  }

  void readDepths()
  {
    QFETCH(int, bits);
    QFETCH(int, dither);
    QFETCH(int, depth);
    QFETCH(int, maxColours);
    const QImage source = fixtures::pattern(40, 30);
    // Each depth is checked through one lossless reader, BMP, and one lossy reader, JPEG, reading
    // the fixtures written in initTestCase.
    for (const char* reader : {"bmp", "jpeg"}) {
      const QString path =
          QString(reader) == "bmp" ? m_fixtures["bmp24"].path : m_fixtures["jpeg"].path;
      TBitmap bm;
      QVERIFY(readerFor(reader)(path, bits, dither, bm));
      QCOMPARE(bm.depth, depth);
      // A 1-bit result must be a QImage mono picture with at most two colours, each of them grey.
      if (depth == 1) {
        QCOMPARE(bm.image.format(), QImage::Format_Mono);
        const QSet<QRgb> c = coloursOf(bm.image);
        QVERIFY(c.size() <= 2);
        for (QRgb v : c) // black and white, or the picture's own two colours
          QVERIFY(qRed(v) == qGreen(v) && qGreen(v) == qBlue(v));
      } else if (depth == 24) {
        QCOMPARE(bm.image.format(), QImage::Format_RGB32);
      } else {
        QCOMPARE(bm.image.format(), QImage::Format_Indexed8);
        QVERIFY(bm.image.colorCount() <= maxColours);
        QVERIFY(coloursOf(bm.image).size() <= maxColours);
      }
      // At bits 0 the colours used must come from kVga, whichever reader produced them.
      if (bits == 0) {
        const QSet<QRgb> vga(kVga.begin(), kVga.end());
        for (QRgb c : coloursOf(bm.image))
          QVERIFY(vga.contains(c));
      }
    }
    Q_UNUSED(source);
  }

  void exactPaletteOnRead()
  {
    // A picture with few colours read at 8 bits keeps them exactly.
    TBitmap bm;
    QVERIFY(ReadBMPFile(m_fixtures["bmp8"].path, 8, 0, nullptr, bm));
    QCOMPARE(
        maxDifference(bm.image.convertToFormat(QImage::Format_RGB32), m_fixtures["bmp8"].expected),
        0);
    // Asking the GIF reader for 4 bits gives a 4-bit bitmap, and the 2-bit gif_screen picture
    // still fits exactly within 16 colours.
    QVERIFY(ReadGIFFile(m_fixtures["gif_screen"].path, 4, 0, nullptr, bm));
    QCOMPARE(bm.depth, 4);
    QCOMPARE(maxDifference(bm.image.convertToFormat(QImage::Format_RGB32),
                           m_fixtures["gif_screen"].expected),
             0);
  }

  void tiffPageClamp()
  {
    const QString path = m_fixtures["tiff_pages"].path;
    qint16 w, h, pages, bits;
    QString comp;
    // Pages 1 to 3 differ in size, bits and compression; page 5, past the end, reads the last page
    // and page 0 reads the first, both in GetInfo and in ReadTIFFile.
    const struct {
      int page, w, h, bits;
      const char* comp;
    } cases[] = {{1, 16, 8, 24, "NONE"},
                 {2, 10, 5, 24, "LZW"},
                 {3, 6, 4, 8, "PACKBITS"},
                 {5, 6, 4, 8, "PACKBITS"},
                 {0, 16, 8, 24, "NONE"}};
    for (const auto& c : cases) {
      GetInfo(path, qint16(c.page), w, h, comp, pages, bits);
      // The page count stays 3 whichever page is asked for.
      QCOMPARE(pages, qint16(3));
      QCOMPARE(int(w), c.w);
      QCOMPARE(int(h), c.h);
      QCOMPARE(int(bits), c.bits);
      QCOMPARE(comp, QString(c.comp));
      TBitmap bm;
      QVERIFY(ReadTIFFile(path, 24, 0, qint16(c.page), nullptr, bm));
      QCOMPARE(bm.width(), c.w);
      QCOMPARE(bm.height(), c.h);
    }
    // A monochrome page read into a monochrome bitmap keeps black black.
    TBitmap mono;
    // The min-is-white G4 page read at 1 bit must be a mono image whose colours match expected
    // exactly, with no black and white swapped.
    QVERIFY(ReadTIFFile(m_fixtures["tiff_g4_miniswhite"].path, 1, 0, 1, nullptr, mono));
    QCOMPARE(mono.image.format(), QImage::Format_Mono);
    QCOMPARE(maxDifference(mono.image.convertToFormat(QImage::Format_RGB32),
                           m_fixtures["tiff_g4_miniswhite"].expected),
             0);
  }

  // --- Writers ------------------------------------------------------------

  void gifExactPalette_data()
  {
    QTest::addColumn<int>("colours");
    QTest::addColumn<int>("bits");
    QTest::newRow("200 colours at 8 bits") << 200 << 8;
    QTest::newRow("256 colours at 8 bits") << 256 << 8;
    QTest::newRow("16 colours at 4 bits") << 16 << 4;
    QTest::newRow("2 colours at 1 bit") << 2 << 1;
  }

  void gifExactPalette()
  {
    QFETCH(int, colours);
    QFETCH(int, bits);
    // withColours gives exactly the colours asked, as checked next, so a GIF with enough palette
    // entries must hold them all: 200 or 256 at 8 bits, 16 at 4, 2 at 1.
    const QImage source = fixtures::withColours(64, 48, colours);
    QCOMPARE(coloursOf(source).size(), colours);
    const QString path = out(QString("exact%1.gif").arg(colours));
    // First from a true-colour bitmap, where the writer has to build the palette from the pixels.
    QVERIFY(WriteGIFFile(path, bits, TBitmap::fromImage(source, 24), nullptr));
    TBitmap back;
    QVERIFY(ReadGIFFile(path, 24, 0, nullptr, back));
    // Reading back at 24 bits and comparing with no tolerance proves no colour was merged or
    // moved.
    QCOMPARE(maxDifference(back.image.convertToFormat(QImage::Format_RGB32), source), 0);
    // The same from an indexed bitmap with its own colour table.
    QVERIFY(WriteGIFFile(path, bits, TBitmap::fromImage(source, 8), nullptr));
    QVERIFY(ReadGIFFile(path, 24, 0, nullptr, back));
    QCOMPARE(maxDifference(back.image.convertToFormat(QImage::Format_RGB32), source), 0);
  }

  void gifReducedColours_data()
  {
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("maxColours");
    QTest::addColumn<double>("minPsnr");
    QTest::newRow("8 bits") << 8 << 256 << 25.0;
    QTest::newRow("4 bits") << 4 << 16 << 18.0;
    QTest::newRow("vga") << 0 << 16 << 10.0;
    QTest::newRow("1 bit") << 1 << 2 << 5.0;
  }

  void gifReducedColours()
  {
    QFETCH(int, bits);
    QFETCH(int, maxColours);
    QFETCH(double, minPsnr);
    const QImage source = fixtures::pattern(96, 64);
    // More than 256 colours forces a reduction at every depth in the table.
    QVERIFY(coloursOf(source).size() > 256);
    const QString path = out(QString("reduced%1.gif").arg(bits));
    QVERIFY(WriteGIFFile(path, bits, TBitmap::fromImage(source, 24), nullptr));
    TBitmap back;
    QVERIFY(ReadGIFFile(path, 24, 0, nullptr, back));
    const QImage got = back.image.convertToFormat(QImage::Format_RGB32);
    // The reduced file must use no more colours than the depth allows and still reach the PSNR
    // floor, which the table lowers as fewer colours remain.
    QVERIFY(coloursOf(got).size() <= maxColours);
    QVERIFY2(psnr(got, source) >= minPsnr, qPrintable(QString::number(psnr(got, source))));
    if (bits == 0) {
      const QSet<QRgb> vga(kVga.begin(), kVga.end());
      for (QRgb c : coloursOf(got))
        QVERIFY(vga.contains(c));
    }
    // At 1 bit the two colours must be pure black and pure white.
    if (bits == 1)
      for (QRgb c : coloursOf(got))
        QVERIFY(c == qRgb(0, 0, 0) || c == qRgb(255, 255, 255));
  }

  void jpegGreyWritesOneComponent_data()
  {
    // fileBits is what FileInfo must report: 8 for a one-component grey file, 24 for colour. By
    // the saveBitsForFormat table, sJpegGray and sMonoChrome give 1 bit for jpg and the other two
    // give 24.
    QTest::addColumn<int>("resolution");
    QTest::addColumn<int>("fileBits");
    QTest::newRow("sJpegGray") << int(sJpegGray) << 8;
    QTest::newRow("sMonoChrome") << int(sMonoChrome) << 8;
    QTest::newRow("sAutoMatic") << int(sAutoMatic) << 24;
    QTest::newRow("sColor256") << int(sColor256) << 24;
  }

  void jpegGreyWritesOneComponent()
  {
    QFETCH(int, resolution);
    QFETCH(int, fileBits);
    const QString path = out("grey.jpg");
    // The resolution choice is turned into writer bits as SaveBitsForFormat does for a 32-bit
    // device.
    const int bits = SaveBitsForFormat("jpg", TSaveResolution(resolution), 32);
    QVERIFY(WriteJPGFile(path, 90, 0, bits, TBitmap::fromImage(fixtures::pattern(40, 30), 24),
                         nullptr));
    QString fmt, comp;
    qint16 w, h, b, a1, a2;
    QVERIFY(FileInfo(path, fmt, w, h, b, a1, a2, comp));
    QCOMPARE(int(b), fileBits); // 8 bits: one component
    TBitmap back;
    QVERIFY(ReadJPGFile(path, 24, 0, nullptr, back));
    // Every colour read back must be grey exactly when the file has one component.
    const bool grey =
        std::all_of(coloursOf(back.image).begin(), coloursOf(back.image).end(),
                    [](QRgb c) { return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c); });
    QCOMPARE(grey, fileBits == 8);
  }

  void jpegClamps_data()
  {
    // Each out-of-range value is paired with the in-range value it must be clamped to: quality
    // runs from 1 to 100 and smoothing from 0 to 100.
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("smoothing");
    QTest::addColumn<int>("sameQuality");
    QTest::addColumn<int>("sameSmoothing");
    QTest::newRow("quality 0 is 1") << 0 << 0 << 1 << 0;
    QTest::newRow("quality 101 is 100") << 101 << 0 << 100 << 0;
    QTest::newRow("quality -7 is 1") << -7 << 0 << 1 << 0;
    QTest::newRow("smoothing 101 is 100") << 75 << 101 << 75 << 100;
    QTest::newRow("smoothing -3 is 0") << 75 << -3 << 75 << 0;
  }

  void jpegClamps()
  {
    QFETCH(int, quality);
    QFETCH(int, smoothing);
    QFETCH(int, sameQuality);
    QFETCH(int, sameSmoothing);
    const TBitmap bm = TBitmap::fromImage(fixtures::pattern(48, 32), 24);
    QVERIFY(WriteJPGFile(out("a.jpg"), quality, smoothing, 24, bm, nullptr));
    QVERIFY(WriteJPGFile(out("b.jpg"), sameQuality, sameSmoothing, 24, bm, nullptr));
    // Identical bytes show an out-of-range value is clamped rather than rejected or passed on to
    // the encoder.
    QCOMPARE(fixtures::readFile(out("a.jpg")), fixtures::readFile(out("b.jpg")));
  }

  void jpegQualityAndSmoothingTakeEffect()
  {
    const TBitmap bm = TBitmap::fromImage(fixtures::smooth(64, 64), 24);
    QVERIFY(WriteJPGFile(out("q10.jpg"), 10, 0, 24, bm, nullptr));
    QVERIFY(WriteJPGFile(out("q90.jpg"), 90, 0, 24, bm, nullptr));
    QVERIFY(WriteJPGFile(out("q90s.jpg"), 90, 60, 24, bm, nullptr));
    // Quality 10 must give a smaller file than 90 on the same smooth picture, and smoothing 60
    // must change the bytes, so both parameters reach the encoder.
    QVERIFY(QFileInfo(out("q10.jpg")).size() < QFileInfo(out("q90.jpg")).size());
    QVERIFY(fixtures::readFile(out("q90.jpg")) != fixtures::readFile(out("q90s.jpg")));
    TBitmap back;
    QVERIFY(ReadJPGFile(out("q90.jpg"), 24, 0, nullptr, back));
    QVERIFY(psnr(back.image.convertToFormat(QImage::Format_RGB32), bm.image) > 30);
  }

  // Quality 100 keeps the colour at full resolution; below it the colour
  // is halved both ways, as before.
  void jpegFullQualityKeepsColourResolution_data()
  {
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("lumaSampling"); // horizontal and vertical, of the first component
    QTest::newRow("quality 100") << 100 << 1;
    QTest::newRow("quality 99") << 99 << 2;
    QTest::newRow("quality 90") << 90 << 2;
  }

  void jpegFullQualityKeepsColourResolution()
  {
    QFETCH(int, quality);
    QFETCH(int, lumaSampling);
    // Red letters on blue: sharp coloured edges, where halved colour shows.
    QImage button(96, 40, QImage::Format_RGB32);
    button.fill(qRgb(0, 0, 200));
    // Twelve red bars on blue, each 20 rows tall and pushed down by 0, 3 or 6 rows; bar i starts
    // at column 4 + 7i and is 3 columns wide when i is even, 4 when odd, so bar 1 covers columns
    // 11 to 14 and rows 11 to 30.
    for (int i = 0; i < 12; ++i)
      for (int y = 8 + (i % 3) * 3; y < 28 + (i % 3) * 3; ++y)
        for (int x = 4 + 7 * i; x < 7 + 7 * i + i % 2; ++x)
          button.setPixel(x, y, qRgb(220, 0, 0));
    QVERIFY(WriteJPGFile(out("sampling.jpg"), quality, 0, 24, TBitmap::fromImage(button, 24),
                         nullptr));
    const QByteArray jpeg = fixtures::readFile(out("sampling.jpg"));
    // Only the header is read, through libjpeg directly, to see the sampling factors the writer
    // chose.
    jpeg_decompress_struct d{};
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&d, TRUE);
    QCOMPARE(d.num_components, 3);
    // The chroma components stay at 1 by 1, so the luma factor alone tells the layout: 1 means
    // colour at full resolution, 2 means colour halved both ways.
    QCOMPARE(d.comp_info[0].h_samp_factor, lumaSampling);
    QCOMPARE(d.comp_info[0].v_samp_factor, lumaSampling);
    for (int c = 1; c < 3; ++c) {
      QCOMPARE(d.comp_info[c].h_samp_factor, 1);
      QCOMPARE(d.comp_info[c].v_samp_factor, 1);
    }
    jpeg_destroy_decompress(&d);
    TBitmap back;
    QVERIFY(ReadJPGFile(out("sampling.jpg"), 24, 0, nullptr, back));
    const double db = psnr(back.image.convertToFormat(QImage::Format_RGB32), button);
    // At quality 100 the sharp red-blue edges must come back above 45 dB; lower qualities are
    // checked only for their sampling.
    if (quality == 100)
      QVERIFY2(db > 45, qPrintable(QString::number(db)));
  }

  void jpegTablesAreOptimised_data()
  {
    QTest::addColumn<int>("quality");
    QTest::addColumn<bool>("photo");
    QTest::newRow("quality 75, smooth") << 75 << true;
    QTest::newRow("quality 75, pattern") << 75 << false;
    QTest::newRow("quality 5, smooth") << 5 << true;
    QTest::newRow("quality 95, pattern") << 95 << false;
  }

  // Huffman tables made for the picture change no pixel: the writer's file
  // decodes to what the standard tables' file decodes to, in fewer bytes.
  void jpegTablesAreOptimised()
  {
    QFETCH(int, quality);
    QFETCH(bool, photo);
    // Format_BGR888 matches the 3-byte B, G, R rows encodeWithStandardTables feeds to libjpeg, so
    // both encoders see the same pixels.
    const QImage image = (photo ? fixtures::smooth(160, 120) : fixtures::pattern(160, 120))
                             .convertToFormat(QImage::Format_BGR888);
    QVERIFY(WriteJPGFile(out("opt.jpg"), quality, 0, 24, TBitmap::fromImage(image, 24), nullptr));
    const QByteArray written = fixtures::readFile(out("opt.jpg"));
    const QByteArray standard = encodeWithStandardTables(image, quality);
    QVERIFY(!standard.isEmpty());
    // The writer's file must be strictly smaller than the standard-table file at the same quality.
    QVERIFY2(written.size() < standard.size(),
             qPrintable(QString("%1 against %2 bytes").arg(written.size()).arg(standard.size())));
    const QByteArray a = decodeJpegPixels(written), b = decodeJpegPixels(standard);
    QVERIFY(!a.isEmpty());
    QCOMPARE(a.size(), b.size());
    // Decoding both to packed RGB and comparing every byte shows the tables changed only the
    // entropy coding, not the decoded pixels.
    QVERIFY(a == b);
  }

  void writersKeepTheTargetOnFailure()
  {
    const QString target = out("keep.gif");
    // The target first holds known bytes, so a failed write that touched it would show.
    QVERIFY(fixtures::writeFile(target, "original"));
    // An empty picture and a depth the writer does not take both fail.
    QVERIFY(!WriteGIFFile(target, 8, TBitmap(), nullptr));
    // An empty TBitmap stores VELM_ERR_EMPTY together with its own text.
    QCOMPARE(LibraryErrorCode(), qint16(VELM_ERR_EMPTY));
    QCOMPARE(LibraryErrorText(), QString("There is no picture to save"));
    // Depth 3 is not one the GIF writer takes, so the call fails with VELM_ERR_ARGUMENT.
    QVERIFY(!WriteGIFFile(target, 3, TBitmap::fromImage(fixtures::pattern(4, 4), 24), nullptr));
    QCOMPARE(LibraryErrorCode(), qint16(VELM_ERR_ARGUMENT));
    QCOMPARE(fixtures::readFile(target), QByteArray("original"));
    // No hidden file whose name starts with .keep.gif may be left in the folder after the failed
    // writes.
    const QStringList left =
        QDir(out("")).entryList(QStringList() << ".keep.gif*", QDir::Files | QDir::Hidden);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(",")));
    // Success replaces it.
    QVERIFY(WriteGIFFile(target, 8, TBitmap::fromImage(fixtures::pattern(4, 4), 24), nullptr));
    // A GIF file starts with GIF8, so the target now holds the new picture.
    QVERIFY(fixtures::readFile(target).startsWith("GIF8"));
    // A folder that does not exist.
    QVERIFY(!WriteJPGFile(out("no/such/folder/x.jpg"), 75, 0, 24,
                          TBitmap::fromImage(fixtures::pattern(4, 4), 24), nullptr));
    // A missing folder has its own code and text, distinct from a plain open failure.
    QCOMPARE(LibraryErrorCode(), qint16(VELM_ERR_NO_FOLDER));
    QCOMPARE(LibraryErrorText(), QString("The folder does not exist"));
  }

  void longNamesPassWhole()
  {
    // A name of more than 255 characters reaches the library whole, so it
    // can never name another file.
    QString folder = out("");
    // Segments of 60 d characters and a slash are added until the folder reaches at least 300
    // characters, so the file path passes 255.
    while (folder.size() < 300)
      folder += QString(60, QChar('d')) + "/";
    QVERIFY(QDir().mkpath(folder));
    const QString target = folder + "picture.jpg";
    QVERIFY(target.size() > 255);
    const TBitmap bm = TBitmap::fromImage(fixtures::pattern(8, 8), 24);
    QVERIFY(WriteJPGFile(target, 75, 0, 24, bm, nullptr));
    QVERIFY(QFile::exists(target));
    TBitmap back;
    QVERIFY(ReadJPGFile(target, 24, 0, nullptr, back));
    QCOMPARE(back.width(), 8);
    qint16 w = 0, h, b, a1, a2;
    QString fmt, comp;
    // FileInfo also takes the long name and must report the width of 8 written above.
    QVERIFY(FileInfo(target, fmt, w, h, b, a1, a2, comp));
    QCOMPARE(w, qint16(8));
  }

  // --- The error pair and binding -------------------------------------

  void errorMinusThreeLooksUpString65533()
  {
    const QByteArray whole = fixtures::readFile(m_fixtures["bmp24"].path);
    const QString cut = out("cut.bmp");
    // Dropping the last 40 bytes cuts into the pixel data of the 17 by 9 picture.
    QVERIFY(fixtures::writeFile(cut, whole.left(whole.size() - 40)));
    TBitmap bm;
    QVERIFY(!ReadBMPFile(cut, 24, 0, nullptr, bm));
    QCOMPARE(LibraryErrorCode(), qint16(-3));
    // The code -3 read as a 16-bit unsigned identifier is 65536 - 3 = 65533; the stored text must
    // be the reader library's string for that identifier.
    const QString text = libraryString(kCrdeLibrary, 65533);
    QVERIFY(!text.isEmpty());
    QCOMPARE(LibraryErrorText(), text);
    // The reader's partial picture is still handed over.
    QCOMPARE(bm.width(), 17);
    // A TIFF failure shows the TIFF library's own text.
    const QByteArray tiff = fixtures::readFile(m_fixtures["tiff_pages"].path);
    // Only the first 200 bytes of the three-page TIFF are kept, too few for the reader to finish.
    QVERIFY(fixtures::writeFile(out("cut.tif"), tiff.left(200)));
    QVERIFY(!ReadTIFFile(out("cut.tif"), 24, 0, 1, nullptr, bm));
    // The TIFF error is looked up the same way, its code cast to unsigned 16 bits, but in the TIFF
    // library, and that text must mention TIFF.
    QCOMPARE(LibraryErrorText(), libraryString(kTiffLibrary, quint16(LibraryErrorCode())));
    QVERIFY(LibraryErrorText().contains("TIFF"));
  }

  void missingLibraryKeepsStoredError()
  {
    TBitmap bm;
    // A file that does not exist stores VELM_ERR_OPEN and its text, which the binding failures
    // below must leave untouched.
    QVERIFY(!ReadBMPFile(out("none.bmp"), 24, 0, nullptr, bm));
    QCOMPARE(LibraryErrorCode(), qint16(VELM_ERR_OPEN));
    const QString previous = LibraryErrorText();
    // Binding failures are reported apart from the stored error, through BindingFailureText, which
    // is empty while binding works.
    QVERIFY(BindingFailureText().isEmpty());
    {
      QTemporaryDir empty;
      // An empty folder holds no reader library, so binding fails; the call still returns false
      // and the stored error stays VELM_ERR_OPEN with its earlier text.
      LibraryFolder folder(empty.path());
      QVERIFY(!ReadPNGFile(m_fixtures["png24"].path, 24, 0, nullptr, bm));
      QCOMPARE(LibraryErrorCode(), qint16(VELM_ERR_OPEN));
      QCOMPARE(LibraryErrorText(), previous);
      QVERIFY(BindingFailureText().contains("CRDE96V1.so"));
    }
    {
      // A library of that name without the export.
      QTemporaryDir fake;
      // The TIFF library copied under the reader library's file name loads but lacks the
      // readpngfile export, which BindingFailureText must name; libvelmdib.so is copied beside it.
      QVERIFY(QFile::copy(LibraryPath(kTiffLibrary), fake.path() + "/CRDE96V1.so"));
      QVERIFY(QFile::copy(LibraryPath("libvelmdib.so"), fake.path() + "/libvelmdib.so"));
      LibraryFolder folder(fake.path());
      QVERIFY(!ReadPNGFile(m_fixtures["png24"].path, 24, 0, nullptr, bm));
      QCOMPARE(LibraryErrorCode(), qint16(VELM_ERR_OPEN));
      QCOMPARE(LibraryErrorText(), previous);
      QVERIFY(BindingFailureText().contains("CRDE96V1.so"));
      QVERIFY(BindingFailureText().contains("readpngfile"));
    }
    // The next call that binds clears the binding failure.
    QVERIFY(ReadPNGFile(m_fixtures["png24"].path, 24, 0, nullptr, bm));
    QVERIFY(BindingFailureText().isEmpty());
  }

  void wrongLibraryName()
  {
    // Dialogs are recorded rather than shown, so their text and number can be checked.
    auto dialogs = std::make_shared<platform::RecordingDialogs>();
    platform::Dialogs::setInstance(dialogs);
    LibraryHandle handle = nullptr;
    void* fn = nullptr;
    // BindLibraryExport refuses libvelmdib.so: it shows one dialog, returns false and leaves both
    // the handle and the export null.
    QVERIFY(!BindLibraryExport(handle, "libvelmdib.so", "velmdib_create", &fn));
    QCOMPARE(handle, nullptr);
    QCOMPARE(fn, nullptr);
    QCOMPARE(dialogs->texts(), QStringList() << "Wrong dll Name in DLL96V1");
    // The transitions' library is bound without the check.
    QVERIFY(BindLibraryExportUnchecked(handle, "libvelmdib.so", "velmdib_create", &fn));
    QVERIFY(fn);
    FreeLibraryHandle(handle);
    QCOMPARE(dialogs->calls.size(), 1);
    // The recording instance is removed so later cases do not record into it.
    platform::Dialogs::setInstance(nullptr);
  }

  // --- Small routines ---------------------------------------------------

  void saveBitsForFormat_data()
  {
    // device is the screen depth in bits; jpg and gif are the bits SaveBitsForFormat must return.
    // For jpg only the grey and mono choices give 1 and the rest 24; for gif sColorVga gives 0,
    // the VGA palette, and sAutoMatic follows the device: 4 at 4 bits and below, 8 above.
    QTest::addColumn<int>("resolution");
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("jpg");
    QTest::addColumn<int>("gif");
    QTest::newRow("sColorVga") << int(sColorVga) << 32 << 24 << 0;
    QTest::newRow("sMonoChrome") << int(sMonoChrome) << 32 << 1 << 1;
    QTest::newRow("sColor16") << int(sColor16) << 32 << 24 << 4;
    QTest::newRow("sColor256") << int(sColor256) << 32 << 24 << 8;
    QTest::newRow("sColorTrue") << int(sColorTrue) << 32 << 24 << 8;
    QTest::newRow("sJpegGray") << int(sJpegGray) << 32 << 1 << 8;
    QTest::newRow("sAutoMatic 32") << int(sAutoMatic) << 32 << 24 << 8;
    QTest::newRow("sAutoMatic 24") << int(sAutoMatic) << 24 << 24 << 8;
    QTest::newRow("sAutoMatic 16") << int(sAutoMatic) << 16 << 24 << 8;
    QTest::newRow("sAutoMatic 8") << int(sAutoMatic) << 8 << 24 << 8;
    QTest::newRow("sAutoMatic 4") << int(sAutoMatic) << 4 << 24 << 4;
    QTest::newRow("sAutoMatic 1") << int(sAutoMatic) << 1 << 24 << 4;
  }

  void saveBitsForFormat()
  {
    QFETCH(int, resolution);
    QFETCH(int, device);
    QFETCH(int, jpg);
    QFETCH(int, gif);
    QCOMPARE(SaveBitsForFormat("jpg", TSaveResolution(resolution), device), jpg);
    QCOMPARE(SaveBitsForFormat("gif", TSaveResolution(resolution), device), gif);
    // The two-argument form uses the screen depth; with the override it must match passing device,
    // and the override is set back to 0 afterwards for later cases.
    SetScreenDepthOverride(device);
    QCOMPARE(SaveBitsForFormat("gif", TSaveResolution(resolution)), gif);
    SetScreenDepthOverride(0);
  }

  void screenBits_data()
  {
    // Device depths up to 4 give 4, 5 to 15 give 8, and 16 or more give 24.
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("bits");
    for (auto [d, b] :
         {std::pair{1, 4}, {4, 4}, {5, 8}, {8, 8}, {15, 8}, {16, 24}, {24, 24}, {32, 24}})
      QTest::newRow(qPrintable(QString::number(d))) << d << b;
  }

  void screenBits()
  {
    QFETCH(int, device);
    QFETCH(int, bits);
    QCOMPARE(ScreenBits(device), bits);
  }

  void names_data()
  {
    // StripPath drops everything up to the last slash, backslash or drive colon and keeps at most
    // 64 characters; BaseName also cuts at the first dot, so b.c.res gives b.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("stripped");
    QTest::addColumn<QString>("base");
    // A 70-character name of 60 x characters and ten digits, which both routines cut to its first
    // 64.
    const QString seventy = QString(60, QChar('x')) + "0123456789";
    QTest::newRow("70 characters")
        << "C:\\pics\\" + seventy << seventy.left(64) << seventy.left(64);
    QTest::newRow("b.c.res") << "C:\\a\\b.c.res"
                             << "b.c.res"
                             << "b";
    QTest::newRow("slash") << "/home/user/logo.res"
                           << "logo.res"
                           << "logo";
    QTest::newRow("drive only") << "a:7.res"
                                << "7.res"
                                << "7";
    QTest::newRow("plain") << "name"
                           << "name"
                           << "name";
    QTest::newRow("mixed") << "/x\\y/z.gif"
                           << "z.gif"
                           << "z";
  }

  void names()
  {
    QFETCH(QString, path);
    QFETCH(QString, stripped);
    QFETCH(QString, base);
    QCOMPARE(StripPath(path), stripped);
    QCOMPARE(BaseName(path), base);
  }

  void tiffCompressionName_data()
  {
    // Only the listed codes have names; 6 and both ends of the 16-bit range come back as UNKNOWN.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("1") << 1 << "NONE";
    QTest::newRow("2") << 2 << "CCITT3";
    QTest::newRow("3") << 3 << "FAXCCITT3";
    QTest::newRow("4") << 4 << "FAXCCITT4";
    QTest::newRow("5") << 5 << "LZW";
    QTest::newRow("6") << 6 << "UNKNOWN";
    QTest::newRow("32773") << 32773 << "PACKBITS";
    QTest::newRow("0") << 0 << "UNKNOWN";
    QTest::newRow("65535") << 65535 << "UNKNOWN";
  }

  void tiffCompressionName()
  {
    QFETCH(int, code);
    QFETCH(QString, name);
    QCOMPARE(TiffCompressionName(quint16(code)), name);
  }

  void dibColourTable_data()
  {
    // Each row gives a DIB header and the colour count and pixel offset DibColourTable must find;
    // -1 means the pixel pointer must come back null.
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("pixelOffset"); // -1: no pixels
    // Builds a 40-byte info header followed by extra zero bytes; put writes n bytes of v
    // little-endian at offset at. The fields set are header size 40, a 2 by 2 size, 1 plane, the
    // bit count, the compression and, at offset 32, the colours-used count.
    auto info = [](int bits, quint32 colours, quint32 compression = 0, int extra = 2048) {
      QByteArray b(40 + extra, '\0');
      auto put = [&](int at, quint32 v, int n) {
        for (int i = 0; i < n; ++i)
          b[at + i] = char((v >> (8 * i)) & 0xFF);
      };
      put(0, 40, 4);
      put(4, 2, 4);
      put(8, 2, 4);
      put(12, 1, 2);
      put(14, quint32(bits), 2);
      put(16, compression, 4);
      put(32, colours, 4);
      return b;
    };
    // A 12-byte core header with 3-byte colour entries: at 8 bits 256 entries take 768 bytes, so
    // the pixels start at 12 + 768; at 24 bits there is no table.
    QByteArray core(12 + 768 + 16, '\0');
    core[0] = 12;
    core[10] = 8;
    QTest::newRow("core 8 bits") << core << 256 << 12 + 768;
    QByteArray core24 = core;
    core24[10] = 24;
    QTest::newRow("core 24 bits") << core24 << 0 << 12;
    QTest::newRow("24 bits, no colours") << info(24, 0) << 0 << 40;
    // An info header with count 0 at 8 bits means all 256 entries of 4 bytes, 1024 bytes; 4 bits
    // gives 16 entries (64 bytes) and 1 bit 2 (8 bytes). A nonzero count is used as given, even at
    // 24 bits.
    QTest::newRow("8 bits, count 0") << info(8, 0) << 256 << 40 + 1024;
    QTest::newRow("4 bits, count 0") << info(4, 0) << 16 << 40 + 64;
    QTest::newRow("1 bit, count 0") << info(1, 0) << 2 << 40 + 8;
    QTest::newRow("8 bits, count 5") << info(8, 5) << 5 << 40 + 20;
    QTest::newRow("24 bits, count 3") << info(24, 3) << 3 << 40 + 12;
    // Compression 3 at 16 bits has no colour table but three 4-byte masks, 12 bytes, before the
    // pixels.
    QTest::newRow("bit fields") << info(16, 0, 3) << 0 << 40 + 12;
    // A count that cannot fit, and a 256-entry table with only 100 bytes after the header, both
    // give count 0 and no pixels, as does a 10-byte header.
    QTest::newRow("overflowing count") << info(8, 0xFFFFFFFFu) << 0 << -1;
    QTest::newRow("table beyond data") << info(8, 0, 0, 100) << 0 << -1;
    QTest::newRow("too short") << QByteArray(10, '\0') << 0 << -1;
  }

  void dibColourTable()
  {
    QFETCH(QByteArray, header);
    QFETCH(int, count);
    QFETCH(int, pixelOffset);
    // Both outputs start at values no real result has, 99 and address 1, so a call that leaves
    // them untouched fails the comparisons.
    quint32 n = 99;
    const uchar* pixels = reinterpret_cast<const uchar*>(1);
    const uchar* h = reinterpret_cast<const uchar*>(header.constData());
    DibColourTable(h, header.size(), n, pixels);
    QCOMPARE(int(n), count);
    if (pixelOffset < 0)
      QCOMPARE(pixels, nullptr);
    else
      QCOMPARE(pixels - h, qsizetype(pixelOffset));
  }

  void loadResourceBitmap()
  {
    TBitmap bm;
    // 24 bits, colour count 0: no palette, pixels right after the header.
    QVERIFY(LoadResourceBitmap(QString(), "codectest24", bm));
    QCOMPARE(bm.depth, 24);
    QCOMPARE(bm.image.colorCount(), 0);
    QCOMPARE(bm.image.pixel(0, 0), qRgb(255, 0, 0));
    QCOMPARE(bm.image.pixel(2, 0), qRgb(0, 0, 255));
    QCOMPARE(bm.image.pixel(1, 1), qRgb(200, 100, 50));
    // 8 bits, colour count 0: a palette of 256 entries.
    QVERIFY(LoadResourceBitmap(QString(), "CodecTest8", bm));
    QCOMPARE(bm.depth, 8);
    QCOMPARE(bm.image.colorCount(), 256);
    QCOMPARE(bm.image.pixel(1, 0), qRgb(1, 254, 0));
    QCOMPARE(bm.image.pixel(1, 1), qRgb(255, 0, 127));
    // A number names the resource with that identifier (core header here).
    QVERIFY(LoadResourceBitmap(QString(), "7", bm));
    QCOMPARE(bm.depth, 1);
    QCOMPARE(bm.width(), 8);
    QCOMPARE(bm.image.pixel(0, 0), qRgb(255, 255, 0));
    QCOMPARE(bm.image.pixel(1, 0), qRgb(0, 0, 0));
    // Missing: false, nothing stored.
    StoreLibraryError(-3);
    // The -3 stored just before shows the failing lookups store nothing: it must still be the code
    // after both.
    QVERIFY(!LoadResourceBitmap(QString(), "nosuchbitmap", bm));
    // A library name other than the default fails as well.
    QVERIFY(!LoadResourceBitmap("OTHER.DLL", "codectest24", bm));
    QCOMPARE(LibraryErrorCode(), qint16(-3));
  }

  void bitmapConversionsRoundTrip()
  {
    // One bitmap per depth, 24, 8, 4 and 1, each with no more colours than its depth can hold.
    const QList<TBitmap> bitmaps = {TBitmap::fromImage(fixtures::pattern(9, 5), 24),
                                    TBitmap::fromImage(fixtures::withColours(9, 5, 100), 8),
                                    TBitmap::fromImage(fixtures::withColours(9, 5, 12), 4),
                                    TBitmap::fromImage(fixtures::withColours(9, 5, 2), 1)};
    for (const TBitmap& b : bitmaps) {
      VelmDib* dib = DibFromBitmap(b);
      VelmPalette* pal = PaletteFromBitmap(b);
      QVERIFY(dib);
      // The DIB keeps the bitmap's depth, and converting back with the palette must give the same
      // depth and exact pixels.
      QCOMPARE(velmdib_bits(dib), b.depth);
      const TBitmap back = BitmapFromDib(dib, pal);
      velmdib_free(dib);
      velmpal_free(pal);
      QCOMPARE(back.depth, b.depth);
      QCOMPARE(maxDifference(back.image.convertToFormat(QImage::Format_RGB32),
                             b.image.convertToFormat(QImage::Format_RGB32)),
               0);
    }
    // An empty bitmap gives no DIB, and a null DIB gives an empty bitmap.
    QCOMPARE(DibFromBitmap(TBitmap()), nullptr);
    QVERIFY(BitmapFromDib(nullptr, nullptr).isEmpty());
  }

  // --- Bad input: no crash, an error code -----------------------------------

  void truncatedFiles_data()
  {
    // wholeFrom is the share of the file below which a read must fail; 0 marks text formats, where
    // a shorter prefix can be a valid file, and turns off both that check and the pixel check.
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("reader");
    QTest::addColumn<double>("wholeFrom"); // shorter than this share never reads
    for (const auto& [key, reader] : {std::pair{"bmp24", "bmp"},
                                      {"bmp8", "bmp"},
                                      {"bmp_rle8", "bmp"},
                                      {"bmp_565", "bmp"},
                                      {"png24", "png"},
                                      {"png_palette_trns", "png"},
                                      {"jpeg", "jpeg"},
                                      {"gif_screen", "gif"},
                                      {"gif_interlaced", "gif"},
                                      {"tiff_g4_miniswhite", "tiff"},
                                      {"pcx8", "pcx"},
                                      {"pcx24", "pcx"},
                                      {"tga24", "tga"},
                                      {"tga32_rle", "tga"},
                                      {"tga_mapped", "tga"},
                                      {"pcd", "pcd"},
                                      {"eps_tiff", "eps"}})
      QTest::newRow(key) << QString(key) << QString(reader) << 0.5;
    // Its first page is whole long before the file ends.
    QTest::newRow("tiff_pages") << "tiff_pages"
                                << "tiff" << 0.15;
    // A text cut short can be a smaller valid file of its own.
    QTest::newRow("eps_epsi") << "eps_epsi"
                              << "eps" << 0.0;
    QTest::newRow("dxf") << "dxf"
                         << "dxf" << 0.0;
  }

  void truncatedFiles()
  {
    QFETCH(QString, fixture);
    QFETCH(QString, reader);
    QFETCH(double, wholeFrom);
    const Fixture f = m_fixtures[fixture];
    const QByteArray whole = fixtures::readFile(f.path);
    const bool text = wholeFrom == 0;
    // Every length of a small file; for a large one a spread of lengths.
    const qsizetype step = whole.size() > 8192 ? whole.size() / 499 : 1;
    for (qsizetype n = 0; n < whole.size(); n += step) {
      TBitmap bm;
      int code = 0;
      // The in-process reader is used for speed; each prefix must either read or give a negative
      // code, so a failure returning 0 also fails the case.
      const bool ok = readInProcess(reader, whole.left(n), 24, 0, bm, code);
      const QString where = QString("length %1 of %2").arg(n).arg(whole.size());
      QVERIFY2(ok || code < 0, qPrintable(where));
      // Below the share a read must fail: at 0.5, a 1000-byte file must fail for every length
      // under 500.
      if (n < qsizetype(whole.size() * wholeFrom))
        QVERIFY2(!ok, qPrintable(where + " read"));
      // Whatever reads without an error is the whole picture.
      if (ok && !text && !f.expected.isNull()) {
        const QImage got = bm.image.convertToFormat(QImage::Format_RGB32);
        QVERIFY2(got.size() == f.expected.size(), qPrintable(where));
        if (reader == "jpeg")
          QVERIFY2(psnr(got, f.expected) > 30, qPrintable(where));
        else
          QVERIFY2(maxDifference(got, f.expected) <= f.tolerance, qPrintable(where));
      }
      // Reads at 1 and 8 bits with dither only have to finish; their results are not checked.
      for (int bits : {1, 8}) // the quantizing paths too
        readInProcess(reader, whole.left(n), bits, 1, bm, code);
    }
    // And a few of them through the library itself.
    const QString cut = out("truncated." + reader);
    // Three lengths, empty, a third, and all but the last byte, go through the library by file,
    // with the error cleared before each so a failure must store its own negative code.
    for (qsizetype n : {qsizetype(0), whole.size() / 3, whole.size() - 1}) {
      QVERIFY(fixtures::writeFile(cut, whole.left(n)));
      TBitmap bm;
      ClearLibraryError();
      if (!readerFor(reader)(cut, 24, 0, bm))
        QVERIFY(LibraryErrorCode() < 0);
    }
  }

  void lyingHeaders_data()
  {
    // Each row is a file whose header claims more than its data holds, or that is not the named
    // format at all, with the exact error code the library reader must store.
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("error");
    // le32 gives the four little-endian bytes of v.
    auto le32 = [](quint32 v) {
      QByteArray b;
      for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
      return b;
    };
    QByteArray bmp = "BM" + le32(0) + le32(0) + le32(54) + le32(40) + le32(30000) + le32(30000) +
                     QByteArray("\x01\x00\x18\x00", 4) + QByteArray(24, '\0') + QByteArray(16, 'x');
    QTest::newRow("bmp huge, tiny data") << "bmp" << bmp << VELM_ERR_TOO_LARGE;
    // The same header with a smaller declared size: the huge one fails with VELM_ERR_TOO_LARGE,
    // the merely big one only on running out of data, with VELM_ERR_TRUNCATED.
    QByteArray bmp2 = "BM" + le32(0) + le32(0) + le32(54) + le32(40) + le32(3000) + le32(3000) +
                      QByteArray("\x01\x00\x18\x00", 4) + QByteArray(24, '\0') +
                      QByteArray(16, 'x');
    QTest::newRow("bmp big, tiny data") << "bmp" << bmp2 << VELM_ERR_TRUNCATED;
    QByteArray gif = QByteArray("GIF89a") + QByteArray("\xFF\xFF\xFF\xFF\x00\x00\x00", 7) +
                     QByteArray(",\x00\x00\x00\x00\x10\x00\x10\x00\x00\x02\x02\x44\x01\x00;", 16);
    QTest::newRow("gif huge screen") << "gif" << gif << VELM_ERR_TOO_LARGE;
    // A 128-byte PCX header with no pixel data after it, which must fail with VELM_ERR_TOO_LARGE.
    QByteArray pcx(128, '\0');
    pcx[0] = 0x0A;
    pcx[1] = 5;
    pcx[2] = 1;
    pcx[3] = 8;
    pcx[8] = char(0xFF);
    pcx[9] = char(0x7F);
    pcx[10] = char(0xFF);
    pcx[11] = char(0x0F);
    pcx[65] = 1;
    pcx[66] = char(0x00);
    pcx[67] = char(0x80);
    QTest::newRow("pcx big, no data") << "pcx" << pcx << VELM_ERR_TOO_LARGE;
    // Lines shorter than the picture is wide: a reader that trusted the
    // width would read past each line.
    auto shortLines = [](int bitsPerPixel, int planes, int width, int bytesPerLine) {
      // Builds a two-line PCX header with width - 1 stored as the last column, then two lines of
      // bytesPerLine bytes per plane, then the byte 0x0C and 768 palette bytes.
      QByteArray b(128, '\0');
      b[0] = 0x0A;
      b[1] = 5;
      b[2] = 1;
      b[3] = char(bitsPerPixel);
      b[8] = char(width - 1);
      b[10] = 1; // two lines
      b[65] = char(planes);
      b[66] = char(bytesPerLine);
      b[68] = 1;
      b += QByteArray(2 * planes * bytesPerLine, '\x01');
      b += '\x0C' + QByteArray(768, '\x7F');
      return b;
    };
    // Each case gives fewer bytes per line than the width needs: 8 bytes for 16 pixels at 8 bits,
    // 15 per plane for 16 pixels in 3 planes, and 2 bytes for 17 one-bit pixels, which need 3.
    QTest::newRow("pcx 8, line shorter than width")
        << "pcx" << shortLines(8, 1, 16, 8) << VELM_ERR_TRUNCATED;
    QTest::newRow("pcx 24, line shorter than width")
        << "pcx" << shortLines(8, 3, 16, 15) << VELM_ERR_TRUNCATED;
    QTest::newRow("pcx 1, line a bit short")
        << "pcx" << shortLines(1, 1, 17, 2) << VELM_ERR_TRUNCATED;
    // An 18-byte TGA header with no pixel data; it must fail as truncated, not as too large.
    QByteArray tga(18, '\0');
    tga[2] = 2;
    tga[12] = char(0xFF);
    tga[13] = char(0x0F);
    tga[14] = char(0xFF);
    tga[15] = char(0x0F);
    tga[16] = 24;
    QTest::newRow("tga big, no data") << "tga" << tga << VELM_ERR_TRUNCATED;
    // A binary DXF is refused as unsupported, while a text DXF with an empty ENTITIES section has
    // nothing to draw.
    QTest::newRow("dxf binary") << "dxf" << QByteArray("AutoCAD Binary DXF\r\n\x1a")
                                << VELM_ERR_UNSUPPORTED;
    QTest::newRow("dxf nothing") << "dxf"
                                 << QByteArray("0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n")
                                 << VELM_ERR_NOPICTURE;
    QTest::newRow("eps no preview, not PostScript")
        << "eps" << QByteArray("hello") << VELM_ERR_SIGNATURE;
    // A PNG signature and IHDR chunk whose declared size the row name calls huge, then 4 zero
    // bytes; the reader must fail with VELM_ERR_TOO_LARGE.
    QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\x01\0\0\0\0\0\x10\x08\x02\0\0\0", 29);
    QTest::newRow("png huge") << "png" << png + QByteArray(4, '\0') << VELM_ERR_TOO_LARGE;
    QTest::newRow("png wrong signature")
        << "png" << QByteArray("\x89PNG\r\n\x1a\x0b", 8) << VELM_ERR_SIGNATURE;
    // An empty file fails the BMP signature check rather than any size check.
    QTest::newRow("empty bmp") << "bmp" << QByteArray() << VELM_ERR_SIGNATURE;
  }

  void lyingHeaders()
  {
    QFETCH(QString, reader);
    QFETCH(QByteArray, data);
    QFETCH(int, error);
    const QString path = out("lying." + reader);
    QVERIFY(fixtures::writeFile(path, data));
    TBitmap bm;
    // Each file goes through the library by path; the call must fail, store the row's exact code
    // and give a nonempty text.
    QVERIFY(!readerFor(reader)(path, 24, 0, bm));
    QCOMPARE(int(LibraryErrorCode()), error);
    QVERIFY(!LibraryErrorText().isEmpty());
  }

  void fuzzCorpus()
  {
    // Every input the fuzzers keep (seeds and any reproducer) must read
    // without a crash, at every depth.
    const QString root = TestEnvironment::sourceDir() + "/tests/fuzz/corpus";
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
      const QString path = it.next();
      // The name of the folder holding a file selects its reader; folders that readerFor does not
      // know are skipped.
      const QString reader = QFileInfo(path).dir().dirName();
      if (!readerFor(reader))
        continue;
      const QByteArray data = fixtures::readFile(path);
      // Every depth including 0, the VGA palette; dither is bits & 1, so only the 1-bit pass
      // dithers.
      for (int bits : {24, 8, 4, 1, 0}) {
        TBitmap bm;
        int code = 0;
        QVERIFY2(readInProcess(reader, data, bits, bits & 1, bm, code) || code < 0,
                 qPrintable(path));
      }
      velm::Info info;
      const uint8_t* d = reinterpret_cast<const uint8_t*>(data.constData());
      // All nine info parsers run on every file, whatever its folder, and their results are
      // ignored: only finishing matters.
      for (auto infoOf : {velm::infoBmp, velm::infoPcx, velm::infoTga, velm::infoPng, velm::infoGif,
                          velm::infoPcd, velm::infoEps, velm::infoJpeg, velm::infoTiff})
        infoOf(d, size_t(data.size()), info);
      ++files;
    }
    // At least one file must be found, so a wrong corpus path cannot pass unseen.
    QVERIFY(files > 0);
  }
};

// TestCodecs is declared with Q_OBJECT in this .cpp, so its moc output is included at the end of
// the file.
VELMISH_TEST_MAIN(TestCodecs)
#include "tst_codecs.moc"
