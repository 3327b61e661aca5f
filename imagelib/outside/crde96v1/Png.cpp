// PNG through libpng; transparency is flattened onto the file's background
// colour, or white when it names none.
#include "Readers.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

namespace velm {

namespace {

// Shared by readData, runPng and the callers; pos is the read cursor into data and never goes past
// size.
struct PngJob {
  const uint8_t* data;
  size_t size;
  size_t pos;
  // results
  uint32_t width = 0, height = 0;
  int channels = 0;
  Colour background{255, 255, 255};
  std::vector<uint8_t> pixels; // width * height * channels
  bool started = false;        // rows were being read when an error came
  int16_t result = 1;
  Info* info = nullptr;
};

// pos <= size holds, so size - pos cannot wrap; a short read raises png_error, which ends up in
// onError.
void readData(png_structp png, png_bytep out, size_t length)
{
  PngJob* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (length > job->size - job->pos)
    png_error(png, "truncated");
  std::memcpy(out, job->data + job->pos, length);
  job->pos += length;
}

[[noreturn]] void onError(png_structp png, png_const_charp)
{
  longjmp(png_jmpbuf(png), 1);
}

// Warnings are dropped without being counted.
void onWarning(png_structp, png_const_charp) {}

Colour backgroundOf(png_structp png, png_infop info, int colourType, int depth)
{
  png_color_16p bk = nullptr;
  if (!png_get_bKGD(png, info, &bk) || !bk)
    return {255, 255, 255};
  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    png_colorp palette = nullptr;
    int count = 0;
    // A bKGD index outside the palette falls back to white.
    if (png_get_PLTE(png, info, &palette, &count) && bk->index < count)
      return {palette[bk->index].red, palette[bk->index].green, palette[bk->index].blue};
    return {255, 255, 255};
  }
  auto scale = [depth](unsigned v) -> uint8_t {
    if (depth == 16)
      return uint8_t(v >> 8);
    const unsigned max = (1u << depth) - 1;
    // Scales low-depth samples to 0..255 with values clamped to the maximum: at depth 4, 7 gives 7
    // * 255 / 15 = 119; at depth 16 the high byte is kept.
    return uint8_t(max ? std::min(v, max) * 255u / max : 0);
  };
  if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    const uint8_t g = scale(bk->gray);
    return {g, g, g};
  }
  return {scale(bk->red), scale(bk->green), scale(bk->blue)};
}

// Only plain data lives in this frame, so returning through longjmp skips
// no destructor.
int16_t runPng(png_structp png, png_infop info, PngJob* job, bool decode)
{
  // Once rows have begun, any error means truncation. Before that, a failure after all input was
  // used up is truncation too; anything else is a bad signature.
  if (setjmp(png_jmpbuf(png)))
    return job->started ? VELM_ERR_TRUNCATED
                        : (job->pos >= job->size ? VELM_ERR_TRUNCATED : VELM_ERR_SIGNATURE);
  png_set_read_fn(png, job, readData);
  // libpng itself rejects IHDR sides above VELM_MAX_SIDE.
  png_set_user_limits(png, VELM_MAX_SIDE, VELM_MAX_SIDE);
  png_set_chunk_cache_max(png, 1000);
  png_set_chunk_malloc_max(png, 16u * 1024u * 1024u);
#ifdef VELM_FUZZING
  // Fuzzing builds ignore CRC mismatches so that mutated data reaches the decoder.
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#endif
  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, colourType = 0, interlace = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &colourType, &interlace, nullptr, nullptr);
  if (!decode) {
    Info& in = *job->info;
    setText(in.format, 6, "PNG");
    in.width = int16_t(w);
    in.height = int16_t(h);
    // A palette picture reports its index depth; any other reports depth times channels, e.g.
    // 8-bit RGBA gives 32.
    in.bits =
        int16_t(colourType == PNG_COLOR_TYPE_PALETTE ? depth : depth * png_get_channels(png, info));
    png_uint_32 xr = 0, yr = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &xr, &yr, &unit) && unit == PNG_RESOLUTION_METER) {
      // Pixels per metre to dots per inch with rounding: 3780 gives 96. Values of 1290000 or more
      // give 0, which keeps the result within int16.
      in.aux1 = int16_t(xr < 1290000 ? (xr * 254 + 5000) / 10000 : 0);
      in.aux2 = int16_t(yr < 1290000 ? (yr * 254 + 5000) / 10000 : 0);
    }
    setText(in.compression, 26, interlace ? "DEFLATE INTERLACED" : "DEFLATE");
    return 1;
  }
  const int16_t ok = checkDimensions(w, h);
  if (ok < 1)
    return ok;
  job->background = backgroundOf(png, info, colourType, depth);
  // Expanding palettes, low depths and tRNS, stripping 16-bit samples and converting grey to RGB
  // leave 3 or 4 channels of 8 bits.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const int channels = png_get_channels(png, info);
  if (channels != 3 && channels != 4)
    return VELM_ERR_UNSUPPORTED;
  job->width = w;
  job->height = h;
  job->channels = channels;
  job->pixels.assign(size_t(w) * size_t(h) * size_t(channels), 0);
  const size_t stride = size_t(w) * size_t(channels);
  job->started = true;
  // For interlaced pictures every pass reads the full set of rows into the same buffer, and libpng
  // fills in that pass's pixels.
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < h; ++y)
      png_read_row(png, job->pixels.data() + size_t(y) * stride, nullptr);
  return 1;
}

int16_t pngJob(const uint8_t* data, size_t size, PngJob& job, bool decode)
{
  if (!isPng(data, size))
    return VELM_ERR_SIGNATURE;
  // The size first, so that an oversized picture is named as such.
  if (decode && size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0) {
    // Width sits at byte 16 and height at byte 20, right after the signature, the chunk length and
    // the IHDR tag.
    const int16_t fits = checkDimensions(be32(data + 16), be32(data + 20));
    if (fits == VELM_ERR_TOO_LARGE)
      return fits;
  }
  job.data = data;
  job.size = size;
  job.pos = 0;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
  if (!png)
    return VELM_ERR_MEMORY;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return VELM_ERR_MEMORY;
  }
  int16_t result;
  try {
    result = runPng(png, info, &job, decode);
  } catch (...) {
    result = VELM_ERR_MEMORY;
    // Clearing started makes decodePng return the memory error instead of reading a buffer that
    // may not exist.
    job.started = false;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return result;
}

} // namespace

bool isPng(const uint8_t* data, size_t size)
{
  return size >= 8 && png_sig_cmp(data, 0, 8) == 0;
}

int16_t decodePng(const uint8_t* data, size_t size, Rgb& out)
{
  PngJob job{};
  const int16_t result = pngJob(data, size, job, true);
  // With no rows begun, a success result can only mean an incomplete read, so it becomes
  // VELM_ERR_TRUNCATED.
  if (!job.started)
    return result < 1 ? result : VELM_ERR_TRUNCATED;
  const int16_t ok = out.alloc(job.width, job.height);
  if (ok < 1)
    return ok;
  const Colour bg = job.background;
  const size_t n = size_t(job.width) * size_t(job.height);
  const uint8_t* s = job.pixels.data();
  uint8_t* d = out.px.data();
  for (size_t i = 0; i < n; ++i, d += 3, s += job.channels) {
    if (job.channels == 3) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    } else {
      // Blends onto the background with rounding: s 200, alpha 128 and background 255 give 58112 /
      // 255 = 227.
      const unsigned a = s[3], na = 255 - a;
      d[0] = uint8_t((s[0] * a + bg.r * na + 127) / 255);
      d[1] = uint8_t((s[1] * a + bg.g * na + 127) / 255);
      d[2] = uint8_t((s[2] * a + bg.b * na + 127) / 255);
    }
  }
  // A truncated result still comes with the picture, whose unread rows stay zero, i.e. black.
  return result;
}

int16_t infoPng(const uint8_t* data, size_t size, Info& info)
{
  PngJob job{};
  job.info = &info;
  return pngJob(data, size, job, false);
}

} // namespace velm
