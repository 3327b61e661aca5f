/*
 * Reads pictures of many file kinds into a Picture, and turns a Picture into JPEG bytes and back.
 * JPEG sources are first decoded here with libjpeg, without a lock. Whatever that decoder refuses,
 * and every other kind, goes to the image library under m_loadMutex, chosen by an upper-case
 * extension key. libjpeg reports errors through ErrorManager: onError keeps the message and
 * longjmps back to the setjmp in runDecode or runEncode, which then return false. Their callers
 * destroy the libjpeg struct either way.
 */
#include "LibraryCodec.h"
#include "platform/WholeFile.h"

#include "imagelib/DLL96V1.h"
#include "imagelib/outside/dibapi.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace slimwell {

namespace {

// The image control's key: extension with its dot, upper case, at most four
// characters.
QString extensionKey(const QString& path)
{
  const QString file = QFileInfo(path).fileName();
  const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
  // A name without a dot has no key and reads as unknown. With a dot, "photo.jpeg" gives ".JPEG",
  // cut to ".JPE", which is read as JPEG.
  return dot < 0 ? QString() : file.mid(dot).toUpper().left(4);
}

bool readByKey(const QString& key, const QString& path, TBitmap& bitmap, bool& known)
{
  // known stays true for each listed key, so the caller can tell a failed read from a kind that
  // has no reader.
  known = true;
  const int bits = 24;
  if (key == ".BMP" || key == ".THB")
    return ReadBMPFile(path, bits, 0, nullptr, bitmap);
  if (key == ".PNG")
    return ReadPNGFile(path, bits, 0, nullptr, bitmap);
  if (key == ".GIF")
    return ReadGIFFile(path, bits, 0, nullptr, bitmap);
  if (key == ".TIF") {
    qint16 w = 0, h = 0, pages = 0, depth = 0;
    QString compression;
    // The depth is asked for first because the TIFF is read at 24 bits; when the depth reported is
    // below 4, the bitmap is turned back into a 1-bit one.
    GetInfo(path, 1, w, h, compression, pages, depth);
    const bool ok = ReadTIFFile(path, bits, 0, 1, nullptr, bitmap);
    if (depth < 4 && !bitmap.isEmpty() && bitmap.depth != 1)
      bitmap = TBitmap::fromImage(bitmap.image, 1);
    return ok;
  }
  if (key == ".TGA")
    return ReadTGAFile(path, bits, 0, nullptr, bitmap);
  if (key == ".PCX")
    return ReadPCXFile(path, bits, 0, nullptr, bitmap);
  if (key == ".EPS")
    return ReadEPSFile(path, bits, 0, nullptr, bitmap);
  if (key == ".PCD")
    return ReadPCDFile(path, bits, 0, 1, nullptr, bitmap);
  if (key == ".DXF")
    return ReadDXFToDDB(path, bits, 0, nullptr, bitmap);
  if (key == ".JPG" || key == ".THJ" || key == ".JPE")
    return ReadJPGFile(path, bits, 0, nullptr, bitmap);
  if (key == ".ICO") {
    // Of the sizes an icon holds, the one nearest 32, drawn on white.
    QImageReader reader(path, "ico");
    QImage best;
    // The max with 1 tries one read even when imageCount reports none. An image that cannot be
    // jumped to ends the search, and of two sizes equally near 32 the first is kept.
    for (int i = 0; i < std::max(reader.imageCount(), 1); ++i) {
      if (i > 0 && !reader.jumpToImage(i))
        break;
      const QImage image = reader.read();
      if (!image.isNull() &&
          (best.isNull() || std::abs(image.width() - 32) < std::abs(best.width() - 32)))
        best = image;
    }
    if (best.isNull())
      return false;
    // Painting onto an opaque white canvas drops the icon's transparency before the conversion to
    // 24 bits.
    QImage flat(best.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter(&flat).drawImage(0, 0, best);
    bitmap = TBitmap::fromImage(flat, 24);
    return true;
  }
  known = false;
  return false;
}

// pub comes first, so the jpeg_error_mgr pointer that libjpeg hands back can be cast to the whole
// ErrorManager.
struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  int warnings;
};

[[noreturn]] void onError(j_common_ptr cinfo)
{
  ErrorManager* e = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  longjmp(e->jump, 1);
}

void onMessage(j_common_ptr cinfo, int level)
{
  // Warnings about corrupt data are only counted here; runDecode fails afterwards when any
  // occurred.
  if (level < 0) // damaged data that libjpeg can go on with
    ++reinterpret_cast<ErrorManager*>(cinfo->err)->warnings;
}

void setupErrors(ErrorManager& e)
{
  jpeg_std_error(&e.pub);
  e.pub.error_exit = onError;
  e.pub.emit_message = onMessage;
  e.message[0] = 0;
  e.warnings = 0;
}

// Stops a source with absurdly many progressive scans; the library refuses it.
void onProgress(j_common_ptr cinfo)
{
  j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(cinfo);
  // The jump with 2 fails runDecode like any other error, but message stays empty, so decode falls
  // back to its fixed damaged-data text.
  if (d->input_scan_number > 200)
    longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 2);
}

// The frames that call setjmp hold plain data only.
// What the image library's writer sets: defaults, the quality as a baseline
// table, no smoothing, Huffman tables optimised for the picture.
void setupEncoder(j_compress_ptr cinfo, int width, int height, int components, int quality)
{
  cinfo->image_width = JDIMENSION(width);
  cinfo->image_height = JDIMENSION(height);
  if (components == 1) {
    cinfo->input_components = 1;
    cinfo->in_color_space = JCS_GRAYSCALE;
  } else {
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_EXT_BGR;
  }
  jpeg_set_defaults(cinfo);
  // The quality is clamped to 1..100, and the tables are forced to baseline values.
  jpeg_set_quality(cinfo, std::clamp(quality, 1, 100), TRUE);
  cinfo->smoothing_factor = 0;
  cinfo->optimize_coding = TRUE;
}

bool runEncode(j_compress_ptr cinfo, ErrorManager* err, const Picture* picture, int quality,
               unsigned char** buffer, unsigned long* size)
{
  // A libjpeg error lands here with the struct partly built; decode and encodeJpeg destroy it
  // afterwards in either case.
  if (setjmp(err->jump))
    return false;
  jpeg_create_compress(cinfo);
  jpeg_mem_dest(cinfo, buffer, size);
  setupEncoder(cinfo, picture->width, picture->height, picture->components, quality);
  jpeg_start_compress(cinfo, TRUE);
  // Rows go to libjpeg 16 at a time, each pointing into the packed pixels; the cast only satisfies
  // libjpeg's non-const row type.
  const std::size_t stride = std::size_t(picture->width) * picture->components;
  JSAMPROW rows[16];
  while (cinfo->next_scanline < cinfo->image_height) {
    const JDIMENSION n = std::min<JDIMENSION>(16, cinfo->image_height - cinfo->next_scanline);
    for (JDIMENSION i = 0; i < n; ++i)
      rows[i] = const_cast<JSAMPROW>(picture->pixels.data() + stride * (cinfo->next_scanline + i));
    jpeg_write_scanlines(cinfo, rows, n);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

// Reads JPEG bytes as the image library's reader does at 24 bits. With
// `source`, a picture the library would treat otherwise (CMYK, damaged, too
// large) is refused, so the caller hands it to the library itself.
bool runDecode(j_decompress_ptr cinfo, ErrorManager* err, const unsigned char* data,
               unsigned long size, Picture* picture, bool source, jpeg_progress_mgr* progress)
{
  if (setjmp(err->jump))
    return false;
  jpeg_create_decompress(cinfo);
  if (source)
    cinfo->progress = progress;
  jpeg_mem_src(cinfo, data, size);
  jpeg_read_header(cinfo, TRUE);
  // For a source, CMYK or YCCK colour, or sides or an area above the library's limits, stop here
  // before any pixels are allocated.
  if (source && (cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK ||
                 cinfo->image_width > VELM_MAX_SIDE || cinfo->image_height > VELM_MAX_SIDE ||
                 qint64(cinfo->image_width) * cinfo->image_height > VELM_MAX_PIXELS))
    return false;
  // The image library's reader at 24 bits: its bitmap order, default settings.
  cinfo->out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(cinfo);
  picture->width = int(cinfo->output_width);
  picture->height = int(cinfo->output_height);
  picture->components = 3;
  const std::size_t stride = std::size_t(picture->width) * 3;
  picture->pixels.resize(stride * picture->height);
  JSAMPROW rows[16];
  while (cinfo->output_scanline < cinfo->output_height) {
    const JDIMENSION n = std::min<JDIMENSION>(16, cinfo->output_height - cinfo->output_scanline);
    for (JDIMENSION i = 0; i < n; ++i)
      rows[i] = picture->pixels.data() + stride * (cinfo->output_scanline + i);
    jpeg_read_scanlines(cinfo, rows, n);
  }
  jpeg_finish_decompress(cinfo);
  // Warnings give false even though the pixels were filled, so a damaged source goes to the
  // library instead.
  return err->warnings == 0;
}

bool decode(const unsigned char* data, std::size_t size, Picture& picture, bool source,
            QString* error)
{
  jpeg_decompress_struct cinfo{};
  ErrorManager err;
  setupErrors(err);
  cinfo.err = &err.pub;
  jpeg_progress_mgr progress;
  progress.progress_monitor = onProgress;
  const bool ok =
      runDecode(&cinfo, &err, data, static_cast<unsigned long>(size), &picture, source, &progress);
  jpeg_destroy_decompress(&cinfo);
  if (!ok && error)
    *error = err.message[0] ? QString::fromLocal8Bit(err.message)
                            : QStringLiteral("the JPEG data is damaged");
  return ok;
}

} // namespace

bool LibraryCodec::load(const QString& path, Picture& picture, QString& error) const
{
  const QString file = QFileInfo(path).fileName();
  const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
  return loadAs(path, dot < 0 ? QString() : file.mid(dot), picture, error);
}

bool LibraryCodec::loadAs(const QString& path, const QString& extension, Picture& picture,
                          QString& error) const
{
  if (!QFileInfo(path).isFile()) {
    error = QStringLiteral("file not found");
    return false;
  }
  // The prefix lets extensionKey work on a bare extension. An empty extension gives an empty key,
  // which readByKey reports as unknown.
  const QString key = extensionKey(QStringLiteral("picture") + extension);
  if (key == ".JPG" || key == ".THJ" || key == ".JPE") {
    // JPEG sources are read here, as the library's reader reads them, so
    // that several can be read at once; anything unusual goes to the library.
    QByteArray bytes;
    QString error;
    // A file that cannot be read whole, that lacks the JPEG start marker FF D8 FF, or that decode
    // refuses, falls through to the library reader below.
    if (platform::readWholeFile(path, bytes, &error)) {
      const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
      if (bytes.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF &&
          decode(data, std::size_t(bytes.size()), picture, true, nullptr))
        return true;
    }
  }
  TBitmap bitmap;
  bool known = false;
  bool ok = false;
  {
    // Library reads run one at a time. Its error state is cleared first, so any text read after a
    // failure belongs to this read.
    std::lock_guard<std::mutex> lock(m_loadMutex);
    ClearLibraryError();
    ok = readByKey(key, path, bitmap, known);
    if (!ok) {
      error = LibraryErrorText();
      if (error.isEmpty())
        error = BindingFailureText();
    }
  }
  if (!known) {
    error = QStringLiteral("no picture reader for this kind of file");
    return false;
  }
  if (!ok || bitmap.isEmpty()) {
    if (error.isEmpty())
      error = QStringLiteral("the picture could not be read");
    return false;
  }
  picture = Picture::fromImage(bitmap.image);
  return !picture.isEmpty();
}

bool LibraryCodec::encodeJpeg(const Picture& picture, int quality, QByteArray& jpeg,
                              QString& error) const
{
  // Pixel data shorter than width times height times components is refused before libjpeg reads
  // it.
  if (picture.isEmpty() ||
      picture.pixels.size() < std::size_t(picture.width) * picture.height * picture.components) {
    error = QStringLiteral("no picture to save");
    return false;
  }
  jpeg_compress_struct cinfo{};
  ErrorManager err;
  setupErrors(err);
  cinfo.err = &err.pub;
  // jpeg_mem_dest allocates the output buffer and sets size; the buffer is freed below whether or
  // not encoding succeeded.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool ok = runEncode(&cinfo, &err, &picture, quality, &buffer, &size);
  jpeg_destroy_compress(&cinfo);
  if (ok)
    jpeg = QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(size));
  else
    error = QString::fromLocal8Bit(err.message);
  std::free(buffer);
  return ok;
}

bool LibraryCodec::decodeJpeg(const QByteArray& jpeg, Picture& picture, QString& error) const
{
  // Decoded without the source limits or the scan limit, so any JPEG that libjpeg reads without a
  // warning is accepted.
  return decode(reinterpret_cast<const unsigned char*>(jpeg.constData()), std::size_t(jpeg.size()),
                picture, false, &error);
}

} // namespace slimwell
