/*
 * Builds the codec test fixtures: small pictures in BMP, PNG, JPEG, GIF, TIFF, PCX, TGA, Photo CD,
 * EPS and DXF, each written byte by byte or through Qt, libpng, giflib or libtiff, together with
 * the picture a decoder should produce. Deterministic generators (pattern, smooth, indexed,
 * someColours) supply the pixels, the format writers turn them into bytes, and writeAll writes
 * every file into one folder. It returns a map from a key to the path, the expected RGB32 picture
 * and a tolerance. A null expected picture is recorded where no pixels are given.
 */
#include "Fixtures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>

#include <cstring>

namespace fixtures {

namespace {

// Appends v as two bytes, low byte first.
void put16(QByteArray& b, int v)
{
  b.append(char(v & 0xFF));
  b.append(char((v >> 8) & 0xFF));
}

void put32(QByteArray& b, quint32 v)
{
  // Four bytes, least significant first.
  for (int i = 0; i < 4; ++i)
    b.append(char((v >> (8 * i)) & 0xFF));
}

// Expected pictures are kept in RGB32, so writeAll converts every one through here.
QImage rgb(const QImage& image)
{
  return image.convertToFormat(QImage::Format_RGB32);
}

// Each pixel gets index (3x + 5y) mod the table size, giving diagonal stripes; with 7 colours,
// pixel (1,1) gets 8 mod 7 = 1.
QImage indexed(int width, int height, const QList<QRgb>& colours)
{
  QImage image(width, height, QImage::Format_Indexed8);
  image.setColorTable(colours);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, uint((x * 3 + y * 5) % colours.size()));
  return image;
}

// Each channel steps by a different amount mod 256: colour 0 is (0, 40, 200) and colour 1 is (67,
// 171, 229).
QList<QRgb> someColours(int n)
{
  QList<QRgb> c;
  for (int i = 0; i < n; ++i)
    c << qRgb((i * 67) % 256, (i * 131 + 40) % 256, (i * 29 + 200) % 256);
  return c;
}

// Encodes through Qt's own writer into memory; a quality of -1 leaves the choice to Qt.
QByteArray qtSave(const QImage& image, const char* format, int quality = -1)
{
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, quality);
  return out;
}

// Builds the 14-byte file header and the 40-byte info header. Pixels start after these and the
// extra bytes of palette or masks, so the offset is 54 + extra, and the size field is the offset
// plus pixelBytes.
QByteArray bmpHeader(int width, int height, int bits, quint32 compression, int colours,
                     qsizetype extra, qsizetype pixelBytes)
{
  QByteArray b("BM");
  const quint32 offset = quint32(14 + 40 + extra);
  put32(b, quint32(offset + pixelBytes));
  put32(b, 0);
  put32(b, offset);
  put32(b, 40);
  put32(b, quint32(width));
  // A negative height passes through as its two's-complement pattern, which a reader takes as
  // signed to mean top-down rows.
  put32(b, quint32(height));
  put16(b, 1);
  put16(b, bits);
  put32(b, compression);
  put32(b, quint32(pixelBytes));
  put32(b, 3780); // 96 dots per inch
  put32(b, 3780);
  put32(b, quint32(colours));
  put32(b, 0);
  return b;
}

// 8-bit run-length BMP: a run, an absolute stretch and a delta that skips
// pixels (which keep colour 0).
QByteArray bmpRle8(QImage& expected)
{
  const QList<QRgb> table = {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
  const int w = 8, h = 3;
  expected = QImage(w, h, QImage::Format_RGB32);
  expected.fill(table[0]);
  QByteArray data;
  // bottom row (y = 2): 5 red, then absolute 2,3,1 -> 8 pixels
  data.append("\x05\x01", 2);
  // An absolute stretch is padded to an even length, hence the zero after its three indices.
  data.append("\x00\x03\x02\x03\x01\x00", 6);
  // End of line; the next codes describe the row above, since the rows are stored bottom-up.
  data.append("\x00\x00", 2);
  for (int x = 0; x < 5; ++x)
    expected.setPixel(x, 2, table[1]);
  expected.setPixel(5, 2, table[2]);
  expected.setPixel(6, 2, table[3]);
  expected.setPixel(7, 2, table[1]);
  // middle row (y = 1): delta 3 right, 0 down; 2 blue
  data.append("\x00\x02\x03\x00", 4);
  // The run of 2 starts where the delta left the position, at x = 3, which is why the expected
  // pixels are 3 and 4.
  data.append("\x02\x03", 2);
  data.append("\x00\x00", 2);
  expected.setPixel(3, 1, table[3]);
  expected.setPixel(4, 1, table[3]);
  // top row: 8 green, end of bitmap
  data.append("\x08\x02", 2);
  data.append("\x00\x01", 2);
  for (int x = 0; x < 8; ++x)
    expected.setPixel(x, 0, table[2]);
  // BMP palette entries are blue, green, red and then a zero byte.
  QByteArray palette;
  for (QRgb c : table) {
    palette.append(char(qBlue(c)));
    palette.append(char(qGreen(c)));
    palette.append(char(qRed(c)));
    palette.append('\0');
  }
  // The palette goes in as the extra bytes, so the pixel offset lands after its 16 bytes.
  return bmpHeader(w, h, 8, 1, table.size(), palette.size(), data.size()) + palette + data;
}

// 16-bit 5-6-5 bit fields, stored top-down.
QByteArray bmp565(QImage& expected)
{
  const int w = 3, h = 2;
  const quint16 px[2][3] = {{0xF800, 0x07E0, 0x001F}, {0xFFFF, 0x0000, 0x8410}};
  expected = QImage(w, h, QImage::Format_RGB32);
  QByteArray data;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const quint16 v = px[y][x];
      put16(data, v);
      // Each channel is widened to 8 bits with rounding; for example, a 5-bit value of 16 gives
      // (16 * 255 + 15) / 31 = 132, and 31 gives 255.
      const int r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
      expected.setPixel(x, y, qRgb((r * 255 + 15) / 31, (g * 255 + 31) / 63, (b * 255 + 15) / 31));
    }
    // A row of three 2-byte pixels is 6 bytes, padded with two zeros to the 4-byte boundary BMP
    // rows need.
    data.append(2, '\0');
  }
  QByteArray masks;
  put32(masks, 0xF800);
  put32(masks, 0x07E0);
  put32(masks, 0x001F);
  // A height of -h marks the rows as top-down, which is why they were written from y = 0; the
  // three masks after the header describe the 5-6-5 layout.
  QByteArray b = bmpHeader(w, -h, 16, 3, 0, masks.size(), data.size());
  return b + masks + data;
}

// A run of 2 to 63 equal bytes becomes a count byte with its top two bits set, followed by the
// value. A single byte is written bare unless its own top two bits are set, in which case it takes
// a count of 1 so a reader cannot mistake it for a count. For example, 7,7,7 gives 0xC3,7, and a
// lone 0xC5 gives 0xC1,0xC5.
QByteArray pcxRle(const QByteArray& line)
{
  QByteArray out;
  for (int i = 0; i < line.size();) {
    int run = 1;
    // 63 is the largest count the six low bits can hold.
    while (i + run < line.size() && run < 63 && line[i + run] == line[i])
      ++run;
    const uchar v = uchar(line[i]);
    if (run > 1 || (v & 0xC0) == 0xC0)
      out.append(char(0xC0 | run));
    out.append(char(v));
    i += run;
  }
  return out;
}

// Width and height are stored as width - 1 and height - 1, low byte first, and bytesPerLine counts
// one plane.
QByteArray pcxHeader(int w, int h, int bpp, int planes, int bytesPerLine)
{
  QByteArray b(128, '\0');
  b[0] = 0x0A;
  b[1] = 5;
  b[2] = 1;
  b[3] = char(bpp);
  b[8] = char((w - 1) & 0xFF);
  b[9] = char((w - 1) >> 8);
  b[10] = char((h - 1) & 0xFF);
  b[11] = char((h - 1) >> 8);
  b[12] = 72;
  b[14] = 72;
  b[65] = char(planes);
  b[66] = char(bytesPerLine & 0xFF);
  b[67] = char(bytesPerLine >> 8);
  b[68] = 1;
  return b;
}

QByteArray pcx8(const QImage& image)
{
  // bpl rounds the width up to an even number of bytes, so width 17 gives 18, with the extra byte
  // left 0.
  const int w = image.width(), h = image.height(), bpl = (w + 1) & ~1;
  QByteArray b = pcxHeader(w, h, 8, 1, bpl);
  for (int y = 0; y < h; ++y) {
    QByteArray line(bpl, '\0');
    std::memcpy(line.data(), image.constScanLine(y), size_t(w));
    b += pcxRle(line);
  }
  // After the pixels come a 0x0C byte and 256 palette entries in red, green, blue order; entries
  // past the image's table are black.
  b.append(char(0x0C));
  const QList<QRgb> table = image.colorTable();
  for (int i = 0; i < 256; ++i) {
    const QRgb c = i < table.size() ? table[i] : 0;
    b.append(char(qRed(c)));
    b.append(char(qGreen(c)));
    b.append(char(qBlue(c)));
  }
  return b;
}

// Each line holds all reds, then all greens, then all blues, each bpl long, and the three planes
// are encoded together as one line.
QByteArray pcx24(const QImage& image)
{
  const int w = image.width(), h = image.height(), bpl = (w + 1) & ~1;
  QByteArray b = pcxHeader(w, h, 8, 3, bpl);
  for (int y = 0; y < h; ++y) {
    QByteArray line(bpl * 3, '\0');
    for (int x = 0; x < w; ++x) {
      const QRgb c = image.pixel(x, y);
      line[x] = char(qRed(c));
      line[bpl + x] = char(qGreen(c));
      line[2 * bpl + x] = char(qBlue(c));
    }
    b += pcxRle(line);
  }
  return b;
}

QByteArray pcx1(const QImage& mono)
{
  // One bit per pixel, most significant bit first, with lines padded to whole 16-pixel words:
  // width 17 gives ((17 + 15) / 16) * 2 = 4 bytes. A set bit marks a light pixel.
  const int w = mono.width(), h = mono.height(), bpl = ((w + 15) / 16) * 2;
  QByteArray b = pcxHeader(w, h, 1, 1, bpl);
  for (int y = 0; y < h; ++y) {
    QByteArray line(bpl, '\0');
    for (int x = 0; x < w; ++x)
      if (qGray(mono.pixel(x, y)) > 128)
        line[x >> 3] = char(uchar(line[x >> 3]) | (0x80 >> (x & 7)));
    b += pcxRle(line);
  }
  return b;
}

// 18-byte header with little-endian fields; the colour-map type byte is 1 only when a map length
// is given.
QByteArray tgaHeader(int type, int mapLength, int mapBits, int w, int h, int depth, int descriptor)
{
  QByteArray b(18, '\0');
  b[1] = char(mapLength ? 1 : 0);
  b[2] = char(type);
  b[5] = char(mapLength & 0xFF);
  b[6] = char(mapLength >> 8);
  b[7] = char(mapBits);
  b[12] = char(w & 0xFF);
  b[13] = char(w >> 8);
  b[14] = char(h & 0xFF);
  b[15] = char(h >> 8);
  b[16] = char(depth);
  b[17] = char(descriptor);
  return b;
}

QByteArray tga24BottomUp(const QImage& image)
{
  QByteArray b = tgaHeader(2, 0, 0, image.width(), image.height(), 24, 0);
  // Rows are written from the last one up, matching the 0 descriptor, and each pixel is stored
  // blue, green, red.
  for (int y = image.height() - 1; y >= 0; --y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = image.pixel(x, y);
      b.append(char(qBlue(c)));
      b.append(char(qGreen(c)));
      b.append(char(qRed(c)));
    }
  return b;
}

QByteArray tga32Rle(const QImage& image)
{
  QByteArray b = tgaHeader(10, 0, 0, image.width(), image.height(), 32, 0x28);
  QList<QRgb> px;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      px << image.pixel(x, y);
  auto putPixel = [&](QRgb c) {
    b.append(char(qBlue(c)));
    b.append(char(qGreen(c)));
    b.append(char(qRed(c)));
    b.append(char(0x80)); // alpha, ignored
  };
  // Runs cross row ends on purpose.
  for (int i = 0; i < px.size();) {
    int run = 1;
    // A packet holds at most 128 pixels, because the count byte keeps run - 1 in its low seven
    // bits.
    while (i + run < px.size() && run < 128 && px[i + run] == px[i])
      ++run;
    // A run of 2 or more becomes one byte, 0x80 | (run - 1), followed by the pixel, so six equal
    // pixels give 0x85 and one pixel. A lone pixel becomes a raw packet, a 0 byte and the pixel.
    if (run > 1) {
      b.append(char(0x80 | (run - 1)));
      putPixel(px[i]);
    } else {
      b.append('\0');
      putPixel(px[i]);
    }
    i += run;
  }
  return b;
}

QByteArray tgaMapped(const QImage& image)
{
  const QList<QRgb> table = image.colorTable();
  // The map entries are 24-bit blue, green, red, and each pixel is then one index copied from the
  // 8-bit scan line, so image must be Format_Indexed8.
  QByteArray b = tgaHeader(1, int(table.size()), 24, image.width(), image.height(), 8, 0x20);
  for (QRgb c : table) {
    b.append(char(qBlue(c)));
    b.append(char(qGreen(c)));
    b.append(char(qRed(c)));
  }
  for (int y = 0; y < image.height(); ++y)
    b.append(reinterpret_cast<const char*>(image.constScanLine(y)), image.width());
  return b;
}

QByteArray tgaGrey(const QImage& grey)
{
  // One byte per pixel, the qGray of each pixel, written from the top row down.
  QByteArray b = tgaHeader(3, 0, 0, grey.width(), grey.height(), 8, 0x20);
  for (int y = 0; y < grey.height(); ++y)
    for (int x = 0; x < grey.width(); ++x)
      b.append(char(qGray(grey.pixel(x, y))));
  return b;
}

// Photo CD image pack: every level mid grey, the first luma row of Base/16
// bright so a turn shows.
QByteArray pcd(int rotation)
{
  // The buffer ends exactly after the largest level: it starts at 0x30000 and holds 768 by 512
  // pixels at 1.5 bytes each.
  QByteArray b(0x30000 + 768 * 512 * 3 / 2, '\0');
  std::memcpy(b.data() + 0x800, "PCD_IPI", 7);
  b[0xE02] = char(rotation);
  const struct {
    int offset, w, h;
  } levels[3] = {{0x2000, 192, 128}, {0xB800, 384, 256}, {0x30000, 768, 512}};
  for (const auto& lv : levels) {
    char* p = b.data() + lv.offset;
    // Each pair of rows takes 3w bytes: two rows of w bytes set to 100, then two half-width
    // stretches set to 156 and 137.
    for (int y = 0; y < lv.h; y += 2) {
      std::memset(p, 100, size_t(lv.w) * 2);
      std::memset(p + 2 * lv.w, 156, size_t(lv.w / 2));
      std::memset(p + 2 * lv.w + lv.w / 2, 137, size_t(lv.w / 2));
      p += lv.w * 3;
    }
  }
  // The smallest level starts at 0x2000 and is 192 wide, so this covers exactly its first row.
  std::memset(b.data() + 0x2000, 180, 192);
  return b;
}

// rgba holds w * h pixels row by row, and each row is unpacked into R, G, B, A bytes. The 8-bit
// background values go into the bKGD fields unscaled, which matches the 8-bit depth set in the
// header.
void writePng(const QString& path, int w, int h, const QList<QRgb>& rgba, const QRgb* background)
{
  FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (background) {
    png_color_16 bk{};
    bk.red = png_uint_16(qRed(*background));
    bk.green = png_uint_16(qGreen(*background));
    bk.blue = png_uint_16(qBlue(*background));
    png_set_bKGD(png, info, &bk);
  }
  png_write_info(png, info);
  std::vector<png_byte> row(size_t(w) * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const QRgb c = rgba[y * w + x];
      row[size_t(x) * 4] = png_byte(qRed(c));
      row[size_t(x) * 4 + 1] = png_byte(qGreen(c));
      row[size_t(x) * 4 + 2] = png_byte(qBlue(c));
      row[size_t(x) * 4 + 3] = png_byte(qAlpha(c));
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// Blends each pixel over bg by its alpha, with rounding: 100 at alpha 128 over 255 gives (12800 +
// 32385 + 127) / 255 = 177. writeAll allows a tolerance of 1 against these pictures.
QImage flatten(int w, int h, const QList<QRgb>& rgba, QRgb bg)
{
  QImage out(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const QRgb c = rgba[y * w + x];
      const int a = qAlpha(c), na = 255 - a;
      out.setPixel(x, y,
                   qRgb((qRed(c) * a + qRed(bg) * na + 127) / 255,
                        (qGreen(c) * a + qGreen(bg) * na + 127) / 255,
                        (qBlue(c) * a + qBlue(bg) * na + 127) / 255));
    }
  return out;
}

// A GIF whose first image sits inside a larger logical screen, with a
// transparent colour; optionally interlaced.
void writeGif(const QString& path, bool interlace, QImage& expected)
{
  const GifColorType colours[4] = {{200, 0, 0}, {0, 200, 0}, {10, 20, 250}, {250, 250, 0}};
  const int sw = 20, sh = 12, left = 3, top = 2, w = 10, h = 9;
  // Index 2 fills the screen outside the image, and pixels of index 1 are transparent, so the
  // expected picture shows the background colour there too.
  const int background = 2, transparent = 1;
  int err = 0;
  // false lets an existing file of that name be replaced.
  GifFileType* g = EGifOpenFileName(QFile::encodeName(path).constData(), false, &err);
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifPutScreenDesc(g, sw, sh, 2, background, map);
  // The graphics control block carrying the transparent index must come before the image
  // descriptor it applies to.
  GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, transparent};
  GifByteType ext[4];
  const size_t n = EGifGCBToExtension(&gcb, ext);
  EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, int(n), ext);
  EGifPutImageDesc(g, left, top, w, h, interlace, nullptr);
  // Index (x + 2y) mod 4, so every row holds all four colours, the transparent one included.
  auto rowOf = [&](int y) {
    std::vector<GifPixelType> row(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x)
      row[size_t(x)] = GifPixelType((x + y * 2) % 4);
    return row;
  };
  QList<int> order;
  // Interlaced rows must be given in GIF pass order: every 8th row from 0, every 8th from 4, every
  // 4th from 2, then the odd rows. For h = 9 this is 0, 8, 4, 2, 6, 1, 3, 5, 7.
  if (interlace) {
    for (int y = 0; y < h; y += 8)
      order << y;
    for (int y = 4; y < h; y += 8)
      order << y;
    for (int y = 2; y < h; y += 4)
      order << y;
    for (int y = 1; y < h; y += 2)
      order << y;
  } else {
    for (int y = 0; y < h; ++y)
      order << y;
  }
  for (int y : order) {
    auto row = rowOf(y);
    EGifPutLine(g, row.data(), w);
  }
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  // The expected picture is the whole 20 by 12 screen, not only the 10 by 9 image placed at (3,
  // 2).
  expected = QImage(sw, sh, QImage::Format_RGB32);
  const GifColorType& bg = colours[background];
  expected.fill(qRgb(bg.Red, bg.Green, bg.Blue));
  for (int y = 0; y < h; ++y) {
    auto row = rowOf(y);
    for (int x = 0; x < w; ++x) {
      const int i = row[size_t(x)];
      if (i != transparent)
        expected.setPixel(left + x, top + y,
                          qRgb(colours[i].Red, colours[i].Green, colours[i].Blue));
    }
  }
}

// The tags every 8-bit-per-sample page of the fixtures starts with.
void tiffPageTags(TIFF* t, const QImage& image, int samples, int photometric, int compression)
{
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, image.width());
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, image.height());
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
}

void tiffRgbPage(TIFF* t, const QImage& image, int compression)
{
  tiffPageTags(t, image, 3, PHOTOMETRIC_RGB, compression);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Two rows per strip gives several strips per page, for example four for an 8-row page.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 2);
  std::vector<uint8_t> row(size_t(image.width()) * 3);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = image.pixel(x, y);
      row[size_t(x) * 3] = uint8_t(qRed(c));
      row[size_t(x) * 3 + 1] = uint8_t(qGreen(c));
      row[size_t(x) * 3 + 2] = uint8_t(qBlue(c));
    }
    // Scan lines go in order, which libtiff needs on compressed pages.
    TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
  }
  // Closes this page; the next call starts a new directory in the same file, which is how
  // tiffPages gets three pages.
  TIFFWriteDirectory(t);
}

void tiffPalettePage(TIFF* t, const QImage& image, int compression)
{
  tiffPageTags(t, image, 1, PHOTOMETRIC_PALETTE, compression);
  std::vector<uint16_t> r(256), g(256), b(256);
  const QList<QRgb> table = image.colorTable();
  for (int i = 0; i < table.size(); ++i) {
    // TIFF colour maps are 16-bit with 256 entries for 8-bit samples; multiplying by 257 maps 255
    // to 65535 exactly, and entries past the table stay 0.
    r[size_t(i)] = uint16_t(qRed(table[i]) * 257);
    g[size_t(i)] = uint16_t(qGreen(table[i]) * 257);
    b[size_t(i)] = uint16_t(qBlue(table[i]) * 257);
  }
  TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  for (int y = 0; y < image.height(); ++y)
    TIFFWriteScanline(t, const_cast<uchar*>(image.constScanLine(y)), uint32_t(y), 0);
  TIFFWriteDirectory(t);
}

// Bilevel page: black where (x + y) % 3 == 0.
void tiffBilevel(TIFF* t, int w, int h, int photometric, int compression)
{
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  // Eight pixels per byte, most significant bit first, so width 21 takes 3 bytes.
  std::vector<uint8_t> row(size_t((w + 7) / 8));
  for (int y = 0; y < h; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < w; ++x) {
      const bool black = (x + y) % 3 == 0;
      // In MINISWHITE a set bit is black, and in MINISBLACK a clear bit is, so both pages decode
      // to the picture bilevelExpected draws.
      const bool bit = photometric == PHOTOMETRIC_MINISWHITE ? black : !black;
      if (bit)
        row[size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
    }
    TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
  }
  TIFFWriteDirectory(t);
}

QImage bilevelExpected(int w, int h)
{
  QImage e(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      e.setPixel(x, y, (x + y) % 3 == 0 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
  return e;
}

// libtiff writes to a file name, so the pages go to a temporary file and its bytes are read back.
// Closing the QTemporaryFile keeps the file until the object is destroyed at return, after
// readFile has run.
template <typename Write> QByteArray tiffBytes(Write write)
{
  QTemporaryFile file;
  file.open();
  const QString path = file.fileName();
  file.close();
  TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
  write(t);
  TIFFClose(t);
  return readFile(path);
}

} // namespace

// Colours vary along both axes, so most flips or shifts change pixels; for example, (1,2) is (17,
// 53, 14).
QImage pattern(int width, int height)
{
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, qRgb((x * 15 + y) % 256, (y * 25 + x * 3) % 256, (x * y * 7) % 256));
  return image;
}

// Gentle gradients; blue stays between 64 and 190. writeAll uses this for the JPEG file with a
// tolerance of 40.
QImage smooth(int width, int height)
{
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(
          x, y, qRgb(x * 255 / width, y * 255 / height, (x + y) * 127 / (width + height) + 64));
  return image;
}

QImage withColours(int width, int height, int colours)
{
  // The picture uses at most the first colours of someColours, laid out by indexed.
  return rgb(indexed(width, height, someColours(colours)));
}

QByteArray tiffPages()
{
  // Three pages of different sizes and compressions; writeAll expects only the first, pattern(16,
  // 8).
  return tiffBytes([](TIFF* t) {
    tiffRgbPage(t, pattern(16, 8), COMPRESSION_NONE);
    tiffRgbPage(t, pattern(10, 5), COMPRESSION_LZW);
    tiffPalettePage(t, indexed(6, 4, someColours(7)), COMPRESSION_PACKBITS);
  });
}

bool writeFile(const QString& path, const QByteArray& data)
{
  QFile f(path);
  // True only when the file opens and every byte is written.
  return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray readFile(const QString& path)
{
  QFile f(path);
  // A file that cannot be opened reads as an empty array.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QMap<QString, Fixture> writeAll(const QString& folder)
{
  QDir().mkpath(folder);
  QMap<QString, Fixture> all;
  auto add = [&](const QString& key, const QString& file, const QByteArray& data,
                 const QImage& expected, int tolerance = 0) {
    const QString path = folder + "/" + file;
    writeFile(path, data);
    // A null expected picture stays null; any other is stored in RGB32.
    all.insert(key, {path, expected.isNull() ? QImage() : rgb(expected), tolerance});
  };

  const QImage p = pattern(17, 9);
  const QImage ix = indexed(17, 9, someColours(20));
  // Index 0 is black and 1 is white; a pixel is white where (xy + x) mod 3 is 0.
  QImage mono = QImage(17, 9, QImage::Format_Mono);
  mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 17; ++x)
      mono.setPixel(x, y, uint((x * y + x) % 3 == 0));

  add("bmp24", "p24.bmp", qtSave(p, "BMP"), p);
  add("bmp8", "p8.bmp", qtSave(ix, "BMP"), ix);
  add("bmp1", "p1.bmp", qtSave(mono, "BMP"), mono);
  QImage e;
  QByteArray d = bmpRle8(e);
  add("bmp_rle8", "rle8.bmp", d, e);
  d = bmp565(e);
  add("bmp_565", "b565.bmp", d, e);

  add("png24", "p24.png", qtSave(p, "PNG"), p);
  {
    QList<QRgb> px;
    for (int i = 0; i < 12; ++i)
      px << qRgba(i * 20, 255 - i * 20, 60, i == 0 ? 0 : (i == 1 ? 255 : i * 21));
    writePng(folder + "/alpha.png", 4, 3, px, nullptr);
    // Without bKGD the expected picture is the blend on white; with bKGD it is the blend on that
    // colour.
    all.insert("png_alpha_white",
               {folder + "/alpha.png", flatten(4, 3, px, qRgb(255, 255, 255)), 1});
    const QRgb bk = qRgb(0, 128, 255);
    writePng(folder + "/alphabk.png", 4, 3, px, &bk);
    all.insert("png_alpha_bkgd", {folder + "/alphabk.png", flatten(4, 3, px, bk), 1});
  }
  {
    QList<QRgb> table = someColours(5);
    table[3] = qRgba(1, 2, 3, 0); // transparent entry: white shows
    QImage pal = indexed(9, 5, table);
    QImage exp = pal.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 9; ++x)
        if (pal.pixelIndex(x, y) == 3)
          exp.setPixel(x, y, qRgb(255, 255, 255));
    add("png_palette_trns", "pal.png", qtSave(pal, "PNG"), exp);
  }
  {
    QImage grey(7, 3, QImage::Format_Grayscale16);
    for (int y = 0; y < 3; ++y) {
      quint16* row = reinterpret_cast<quint16*>(grey.scanLine(y));
      for (int x = 0; x < 7; ++x)
        row[x] = quint16(x * 9000 + y * 300);
    }
    QImage exp(7, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 7; ++x) {
        // The expected grey is the high byte of the 16-bit value: x = 1, y = 0 gives 9000 >> 8 =
        // 35, and a tolerance of 1 is allowed.
        const int v = (x * 9000 + y * 300) >> 8;
        exp.setPixel(x, y, qRgb(v, v, v));
      }
    add("png_grey16", "grey16.png", qtSave(grey, "PNG"), exp, 1);
  }

  // Saved at quality 95 and compared against the picture before encoding, with a tolerance of 40.
  add("jpeg", "photo.jpg", qtSave(smooth(32, 24), "JPG", 95), smooth(32, 24), 40);

  writeGif(folder + "/screen.gif", false, e);
  all.insert("gif_screen", {folder + "/screen.gif", e, 0});
  writeGif(folder + "/interlaced.gif", true, e);
  all.insert("gif_interlaced", {folder + "/interlaced.gif", e, 0});

  add("tiff_pages", "pages.tif", tiffPages(), pattern(16, 8));
  // CCITT group 4 on a MINISWHITE page; the uncompressed MINISBLACK file below must give the same
  // kind of picture.
  add("tiff_g4_miniswhite", "g4.tif", tiffBytes([](TIFF* t) {
        tiffBilevel(t, 21, 6, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4);
      }),
      bilevelExpected(21, 6));
  add("tiff_minisblack", "mb.tif",
      tiffBytes([](TIFF* t) { tiffBilevel(t, 13, 5, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE); }),
      bilevelExpected(13, 5));

  // Each 17 by 9 picture uses only some of the 250 colours, but all 250 are written into the
  // palette.
  add("pcx8", "p8.pcx", pcx8(indexed(17, 9, someColours(250))), indexed(17, 9, someColours(250)));
  add("pcx24", "p24.pcx", pcx24(p), p);
  add("pcx1", "p1.pcx", pcx1(mono), mono);

  add("tga24", "p24.tga", tga24BottomUp(p), p);
  {
    QImage runs(9, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 9; ++x)
        runs.setPixel(x, y, x < 6 ? qRgb(10, 20, 30 + y) : qRgb(x * 20, y * 40, 7));
    add("tga32_rle", "rle.tga", tga32Rle(runs), runs);
  }
  add("tga_mapped", "map.tga", tgaMapped(ix), ix);
  {
    QImage grey(5, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x)
        grey.setPixel(x, y, qRgb(x * 50, x * 50, x * 50));
    add("tga_grey", "grey.tga", tgaGrey(grey), grey);
  }

  // No expected picture is recorded for the Photo CD files; pcd(1) differs from pcd(0) only in its
  // rotation byte.
  add("pcd", "photo.pcd", pcd(0), QImage());
  add("pcd_turned", "turned.pcd", pcd(1), QImage());

  {
    // EPSI preview: 1 bit per pixel, 0 is black.
    QByteArray eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 16 3\n"
                     "%%BeginPreview: 16 3 1 3\n% F00F\n% 0FF0\n% AAAA\n%%EndPreview\n"
                     "0 0 moveto showpage\n%%EOF\n";
    QImage exp(16, 3, QImage::Format_RGB32);
    const quint16 rows[3] = {0xF00F, 0x0FF0, 0xAAAA};
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 16; ++x)
        exp.setPixel(x, y, (rows[y] >> (15 - x)) & 1 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    add("eps_epsi", "preview.eps", eps, exp);
  }
  {
    const QImage small = pattern(6, 5);
    const QByteArray tiff = tiffBytes([&](TIFF* t) { tiffRgbPage(t, small, COMPRESSION_NONE); });
    const QByteArray ps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 60 50\nshowpage\n";
    QByteArray eps;
    // The header is seven 32-bit fields and one 16-bit field, 30 bytes in all, so the PostScript
    // starts at 30 and the TIFF preview follows it at 30 plus its length.
    put32(eps, 0xC6D3D0C5);
    put32(eps, 30);
    put32(eps, quint32(ps.size()));
    put32(eps, 0);
    put32(eps, 0);
    put32(eps, quint32(30 + ps.size()));
    put32(eps, quint32(tiff.size()));
    put16(eps, 0xFFFF);
    eps += ps + tiff;
    // The expected picture is the TIFF preview itself.
    add("eps_tiff", "dos.eps", eps, small);
  }
  {
    const QByteArray ps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 10\n"
                          "1 0 0 setrgbcolor 0 0 20 10 rectfill showpage\n%%EOF\n";
    QImage red(20, 10, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    // With no preview, the expected picture is the 20 by 10 bounding box filled red, as the
    // PostScript draws it.
    add("eps_render", "plain.eps", ps, red);
  }

  // No expected picture; the drawing holds one each of LINE, CIRCLE, ARC, LWPOLYLINE, POLYLINE and
  // TEXT within extents of 100 by 50.
  add("dxf", "drawing.dxf",
      "0\nSECTION\n2\nHEADER\n9\n$EXTMIN\n10\n0.0\n20\n0.0\n9\n$EXTMAX\n10\n100.0\n20\n50.0\n"
      "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
      "0\nLINE\n8\n0\n62\n1\n10\n0.0\n20\n0.0\n11\n100.0\n21\n50.0\n"
      "0\nCIRCLE\n8\n0\n62\n5\n10\n75.0\n20\n25.0\n40\n10.0\n"
      "0\nARC\n8\n0\n62\n6\n10\n25.0\n20\n25.0\n40\n10.0\n50\n0.0\n51\n180.0\n"
      "0\nLWPOLYLINE\n8\n0\n62\n3\n90\n4\n70\n1\n10\n10.0\n20\n10.0\n10\n90.0\n20\n10.0\n"
      "10\n90.0\n20\n40.0\n10\n10.0\n20\n40.0\n"
      "0\nPOLYLINE\n8\n0\n62\n4\n66\n1\n0\nVERTEX\n8\n0\n10\n0.0\n20\n50.0\n0\nVERTEX\n8\n0\n"
      "10\n100.0\n20\n50.0\n0\nSEQEND\n"
      "0\nTEXT\n8\n0\n62\n7\n10\n40.0\n20\n20.0\n40\n8.0\n1\nAB\n"
      "0\nENDSEC\n0\nEOF\n",
      QImage());
  return all;
}

} // namespace fixtures
