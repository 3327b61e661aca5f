/*
 * Decodes TIFF pages held in memory through libtiff, giving it callbacks that read from the
 * caller's byte range instead of a file. TiffFile owns the TIFF handle for one call and closes it
 * when it goes out of scope. openPage picks the page; tiffInfo then reads that page's header tags,
 * and decodeTiff reads its pixels through libtiff's RGBA interface into an Rgb picture. Errors and
 * warnings go to a handler that discards them, so the result codes are the only report.
 */
#include "Tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velm {

namespace {

// Read cursor over the caller's bytes; pos may lie past size after a seek, and reads then return
// nothing.
struct Memory {
  const uint8_t* data;
  size_t size;
  uint64_t pos;
};

// Copies at most the bytes left from pos, e.g. a request for 100 at pos 950 of 1000 copies 50 and
// leaves pos at 1000.
tmsize_t readProc(thandle_t h, void* buf, tmsize_t size)
{
  Memory* m = static_cast<Memory*>(h);
  if (size <= 0 || m->pos >= m->size)
    return 0;
  const size_t n = std::min<uint64_t>(uint64_t(size), m->size - m->pos);
  std::memcpy(buf, m->data + m->pos, n);
  m->pos += n;
  return tmsize_t(n);
}

// Writes are refused: the handle is only opened for reading.
tmsize_t writeProc(thandle_t, void*, tmsize_t)
{
  return 0;
}

// Offsets are unsigned, so a sum that would pass UINT64_MAX fails with -1 instead of wrapping; any
// other position is accepted, even one past the end.
toff_t seekProc(thandle_t h, toff_t off, int whence)
{
  Memory* m = static_cast<Memory*>(h);
  uint64_t base = 0;
  if (whence == SEEK_CUR)
    base = m->pos;
  else if (whence == SEEK_END)
    base = m->size;
  if (off > UINT64_MAX - base)
    return toff_t(-1);
  m->pos = base + off;
  return m->pos;
}

int closeProc(thandle_t)
{
  return 0;
}
toff_t sizeProc(thandle_t h)
{
  return static_cast<Memory*>(h)->size;
}

// Hands libtiff the caller's buffer itself as the mapped file, which is why unmapProc has nothing
// to release.
int mapProc(thandle_t h, void** base, toff_t* size)
{
  Memory* m = static_cast<Memory*>(h);
  *base = const_cast<uint8_t*>(m->data);
  *size = m->size;
  return 1;
}

void unmapProc(thandle_t, void*, toff_t) {}

// Swallows every error and warning text.
int quietHandler(TIFF*, void*, const char*, const char*, va_list)
{
  return 1;
}

// Opens with private, silent handlers: libtiff's global handlers belong to
// the program that loaded us.
class TiffFile {
public:
  TiffFile(const uint8_t* data, size_t size) : mem_{data, size, 0}
  {
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    // Without options the handle stays null, and openPage reports VELM_ERR_TRUNCATED.
    if (!opts)
      return;
    TIFFOpenOptionsSetErrorHandlerExtR(opts, quietHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, quietHandler, nullptr);
    // Caps any single allocation inside libtiff at 512 MiB.
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(512) * 1024 * 1024);
    tif_ = TIFFClientOpenExt("memory", "rm", &mem_, readProc, writeProc, seekProc, closeProc,
                             sizeProc, mapProc, unmapProc, opts);
    TIFFOpenOptionsFree(opts);
  }
  ~TiffFile()
  {
    if (tif_)
      TIFFClose(tif_);
  }
  TIFF* get() const { return tif_; }

private:
  Memory mem_;
  TIFF* tif_ = nullptr;
};

// A file with no readable directory still counts as one page; the count is capped at 32767.
int pageCount(TIFF* tif)
{
  const tdir_t n = TIFFNumberOfDirectories(tif);
  return int(std::clamp<tdir_t>(n, 1, 32767));
}

int dpi(float value, uint16_t unit)
{
  if (!std::isfinite(value) || value <= 0)
    return 0;
  // Centimetre values are converted, e.g. 118.11 per cm gives 300 dpi; any other unit gives 0, as
  // does a result of 32767 or more.
  double d = unit == RESUNIT_CENTIMETER ? value * 2.54 : unit == RESUNIT_INCH ? value : 0;
  return d > 0 && d < 32767 ? int(std::lround(d)) : 0;
}

} // namespace

bool isTiff(const uint8_t* data, size_t size)
{
  // II with 42 or 43 (classic or BigTIFF) in little-endian order, or MM with the same in
  // big-endian order.
  return size >= 4 &&
         ((data[0] == 'I' && data[1] == 'I' && (data[2] == 42 || data[2] == 43) && data[3] == 0) ||
          (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43)));
}

namespace {

// Opens the file and moves to page (counted from 1, clamped to the pages
// there are); *pages receives the page count.
int16_t openPage(TiffFile& f, int page, TIFF*& tif, int& pages)
{
  tif = f.get();
  if (!tif)
    return VELM_ERR_TRUNCATED;
  pages = pageCount(tif);
  // A page of 0 or below opens the first page and one past the end opens the last; libtiff counts
  // directories from 0.
  page = std::clamp(page, 1, pages);
  return TIFFSetDirectory(tif, tdir_t(page - 1)) ? 1 : VELM_ERR_PAGE;
}

} // namespace

int16_t tiffInfo(const uint8_t* data, size_t size, int page, TiffPage& info)
{
  if (!isTiff(data, size))
    return VELM_ERR_SIGNATURE;
  TiffFile f(data, size);
  TIFF* tif = nullptr;
  const int16_t opened = openPage(f, page, tif, info.pages);
  if (opened < 1)
    return opened;
  uint32_t w = 0, h = 0;
  uint16_t bps = 1, spp = 1, comp = COMPRESSION_NONE, unit = RESUNIT_INCH;
  float xr = 0, yr = 0;
  // Tags the page lacks keep the initial values above; the defaulted reads fall back to libtiff's
  // defaults.
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &comp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xr);
  TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yr);
  // The sizes reported here are capped at 32767, while decodeTiff works at the full size.
  info.width = int32_t(std::min<uint32_t>(w, 32767));
  info.height = int32_t(std::min<uint32_t>(h, 32767));
  info.compression = comp;
  info.bits = std::min(int(bps) * int(spp), 32767);
  info.xdpi = dpi(xr, unit);
  info.ydpi = dpi(yr, unit);
  return 1;
}

int16_t decodeTiff(const uint8_t* data, size_t size, int page, Rgb& out)
{
  if (!isTiff(data, size))
    return VELM_ERR_SIGNATURE;
  TiffFile f(data, size);
  TIFF* tif = nullptr;
  int pages = 0;
  int16_t ok = openPage(f, page, tif, pages);
  if (ok < 1)
    return ok;
  uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  ok = checkDimensions(w, h);
  if (ok < 1)
    return ok;
  // libtiff writes its reason into message; it is not passed on.
  char message[1024];
  if (!TIFFRGBAImageOK(tif, message))
    return VELM_ERR_UNSUPPORTED;
  std::vector<uint32_t> raster;
  try {
    // Zero-filled, so a pixel the read never reaches has alpha 0 and comes out white in the loop
    // below.
    raster.assign(size_t(w) * size_t(h), 0);
  } catch (...) {
    return VELM_ERR_MEMORY;
  }
  // Even when the read stops early, the filled part is converted, and the result then reports
  // VELM_ERR_TRUNCATED.
  const int done = TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 1);
  ok = out.alloc(w, h);
  if (ok < 1)
    return ok;
  uint8_t* d = out.px.data();
  for (size_t i = 0; i < raster.size(); ++i, d += 3) {
    const uint32_t v = raster[i];
    // Adds the missing coverage to each channel: alpha 128 and red 100 give 100 + 127 = 227.
    const unsigned a = TIFFGetA(v), na = 255 - a;
    // Premultiplied or not, white behind transparent parts.
    d[0] = uint8_t(std::min(255u, TIFFGetR(v) + na));
    d[1] = uint8_t(std::min(255u, TIFFGetG(v) + na));
    d[2] = uint8_t(std::min(255u, TIFFGetB(v) + na));
  }
  return done ? 1 : VELM_ERR_TRUNCATED;
}

} // namespace velm
