/*
 * Reads, checks and converts pictures held as packed 24-bit RGB, going to device-independent
 * bitmaps of 1, 4, 8 or 24 bits and back. deliver chooses by depth: 24 bits copies rows as b,g,r;
 * 0 maps onto the fixed 16-colour table as 4 bits; 1 goes through toMonochrome; and 4 or 8 go
 * through reduceColours. Each indexed result then passes deliverIndexed, which packs the pixels
 * and can make a matching palette. A reduction first keeps the exact colours when there are few
 * enough, and otherwise falls back to quantizing or error diffusion. AtomicFile writes through a
 * stdio stream over file_'s descriptor and replaces the target only on commit.
 */
#include "Core.h"
#include "Links.h"

#include <libimagequant.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace velm {

// The fixed 16-entry table used for depth 0 and when the quantizer fails; pixels store indexes
// into it, so its order matters.
const Colour kVgaPalette[16] = {
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

int16_t readWholeFile(const char* name, std::vector<uint8_t>& out)
{
  // out is emptied first, so every failure leaves it empty; 1 means success.
  out.clear();
  if (!name || !*name)
    return VELM_ERR_OPEN;
  // O_NONBLOCK: a FIFO would otherwise hang the open until a writer comes;
  // it is refused below as not a regular file.
  const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return VELM_ERR_OPEN;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return VELM_ERR_OPEN;
  }
  // The size is checked before anything is allocated, so a huge file fails as too large, not as
  // out of memory.
  if (st.st_size < 0 || uint64_t(st.st_size) > kMaxFileBytes) {
    ::close(fd);
    return VELM_ERR_TOO_LARGE;
  }
  try {
    out.resize(size_t(st.st_size));
  } catch (...) {
    ::close(fd);
    return VELM_ERR_MEMORY;
  }
  size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    // A read interrupted by a signal is retried; 0 (end of file) or any other error ends the loop
    // with what was read so far.
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    got += size_t(n);
  }
  ::close(fd);
  out.resize(got); // a file that shrank while read is simply shorter
  return 1;
}

int16_t checkDimensions(int64_t w, int64_t h)
{
  // Zero or negative sides count as truncated data, not as too large.
  if (w < 1 || h < 1)
    return VELM_ERR_TRUNCATED;
  // w*h is only computed once both sides are within VELM_MAX_SIDE, as the || checks them first.
  if (w > VELM_MAX_SIDE || h > VELM_MAX_SIDE || w * h > VELM_MAX_PIXELS)
    return VELM_ERR_TOO_LARGE;
  return 1;
}

bool validBits(int bits)
{
  // 0 is a valid request: deliver maps it onto the 16-colour table as 4 bits.
  return bits == 0 || bits == 1 || bits == 4 || bits == 8 || bits == 24;
}

int16_t Rgb::alloc(int64_t width, int64_t height, uint8_t r, uint8_t g, uint8_t b)
{
  const int16_t ok = checkDimensions(width, height);
  if (ok < 1)
    return ok;
  try {
    // Three bytes per pixel, r,g,b. On failure px is cleared while w and h keep their old values.
    px.resize(size_t(width) * size_t(height) * 3u);
  } catch (...) {
    px.clear();
    return VELM_ERR_MEMORY;
  }
  w = int32_t(width);
  h = int32_t(height);
  // A grey fill can set every byte at once.
  if (r == g && g == b) {
    std::memset(px.data(), r, px.size());
  } else {
    for (size_t i = 0; i < px.size(); i += 3) {
      px[i] = r;
      px[i + 1] = g;
      px[i + 2] = b;
    }
  }
  return 1;
}

namespace {

uint32_t key(const uint8_t* p)
{
  // Packs r, g, b into one 24-bit key with red highest: (1,2,3) gives 0x010203.
  return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

// The distinct colours in order of first appearance, or false when there
// are more than limit.
bool distinctColours(const Rgb& in, int limit, std::vector<uint32_t>& colours)
{
  colours.clear();
  const size_t n = size_t(in.w) * size_t(in.h);
  const uint8_t* p = in.px.data();
  if (n <= 65536) {
    // Small pictures: a set is cheaper than clearing the bit table.
    std::unordered_set<uint32_t> seen;
    seen.reserve(size_t(limit) + 1);
    for (size_t i = 0; i < n; ++i, p += 3) {
      const uint32_t k = key(p);
      if (!seen.insert(k).second)
        continue;
      // A new colour when limit colours are already held means there are more than limit, so this
      // returns false without scanning the rest.
      if (int(colours.size()) == limit)
        return false;
      colours.push_back(k);
    }
    return true;
  }
  // 2^18 words of 64 bits give 2^24 bits, one for each key: key >> 6 picks the word, and the low 6
  // bits pick the bit.
  std::vector<uint64_t> seen(1u << 18, 0); // one bit per 24-bit colour
  for (size_t i = 0; i < n; ++i, p += 3) {
    const uint32_t k = key(p);
    uint64_t& word = seen[k >> 6];
    const uint64_t bit = uint64_t(1) << (k & 63);
    if (word & bit)
      continue;
    word |= bit;
    if (int(colours.size()) == limit)
      return false;
    colours.push_back(k);
  }
  return true;
}

void exactIndexed(const Rgb& in, const std::vector<uint32_t>& colours, Indexed& out)
{
  out.w = in.w;
  out.h = in.h;
  out.palette.clear();
  // Indexes follow the order of first appearance.
  std::unordered_map<uint32_t, uint8_t> index;
  for (size_t i = 0; i < colours.size(); ++i) {
    const uint32_t k = colours[i];
    out.palette.push_back({uint8_t(k >> 16), uint8_t(k >> 8), uint8_t(k)});
    index[k] = uint8_t(i);
  }
  // An empty picture still gets one black entry, so the palette is never empty.
  if (out.palette.empty())
    out.palette.push_back({0, 0, 0});
  const size_t n = size_t(in.w) * size_t(in.h);
  out.idx.resize(n);
  const uint8_t* p = in.px.data();
  // The map lookup is skipped while pixels repeat the last key; keys have 24 bits, so 0xFFFFFFFF
  // matches no pixel.
  uint32_t lastKey = 0xFFFFFFFFu;
  uint8_t last = 0;
  for (size_t i = 0; i < n; ++i, p += 3) {
    const uint32_t k = key(p);
    if (k != lastKey) {
      lastKey = k;
      last = index[k];
    }
    out.idx[i] = last;
  }
}

int nearest(const Colour* palette, int count, int r, int g, int b)
{
  int best = 0;
  long bestD = LONG_MAX;
  for (int i = 0; i < count; ++i) {
    const long dr = r - palette[i].r, dg = g - palette[i].g, db = b - palette[i].b;
    // Squared differences weighted 3 for red, 4 for green and 2 for blue. On a tie the lower index
    // wins, because only a strictly smaller distance replaces it.
    const long d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
    if (d < bestD) {
      bestD = d;
      best = i;
    }
  }
  return best;
}

} // namespace

// libimagequant runs its loops on OpenMP, whose idle threads spin while
// they wait: on a busy desktop that costs several times the work itself.
// One thread is quick enough for the pictures the tools save.
static void quantizeOnOneThread()
{
  // RTLD_NOLOAD only finds an OpenMP runtime that is already loaded, so nothing is loaded here,
  // and dlclose drops only the extra reference.
  if (void* gomp = dlopen("libgomp.so.1", RTLD_LAZY | RTLD_NOLOAD)) {
    if (auto set = reinterpret_cast<void (*)(int)>(dlsym(gomp, "omp_set_num_threads")))
      set(1);
    dlclose(gomp);
  }
}

bool reduceColours(const Rgb& in, int maxColours, bool dither, Indexed& out)
{
  // Exact indexing is tried first, so a picture with at most maxColours colours keeps them
  // unchanged.
  maxColours = std::clamp(maxColours, 2, 256);
  std::vector<uint32_t> colours;
  if (distinctColours(in, maxColours, colours)) {
    exactIndexed(in, colours, out);
    return true;
  }
  const size_t n = size_t(in.w) * size_t(in.h);
  std::vector<uint8_t> rgba;
  try {
    rgba.resize(n * 4);
    out.idx.resize(n);
  } catch (...) {
    return false;
  }
  // libimagequant takes RGBA, so each pixel gets an opaque alpha of 255.
  for (size_t i = 0; i < n; ++i) {
    rgba[i * 4] = in.px[i * 3];
    rgba[i * 4 + 1] = in.px[i * 3 + 1];
    rgba[i * 4 + 2] = in.px[i * 3 + 2];
    rgba[i * 4 + 3] = 255;
  }
  quantizeOnOneThread();
  liq_attr* attr = liq_attr_create();
  if (!attr)
    return false;
  liq_set_max_colors(attr, maxColours);
  // Speed 8 of 10 for a full palette: the default (4) spends four fifths of
  // a 1600x1200 save in refining it, for 0.7 dB that the error diffusion
  // hides; at 8 it is made in a tenth of the time and the result is still
  // better and smaller than common converters' at their defaults. A small
  // palette keeps the careful search: there every colour shows.
  liq_set_speed(attr, maxColours > 64 ? 8 : 4);
  liq_image* image = liq_image_create_rgba(attr, rgba.data(), in.w, in.h, 0);
  liq_result* result = nullptr;
  // The quantizer runs only if the image was made, and remapping only if quantizing gave a result.
  bool ok = image && liq_image_quantize(image, attr, &result) == LIQ_OK && result;
  if (ok) {
    liq_set_dithering_level(result, dither ? 1.0f : 0.0f);
    ok = liq_write_remapped_image(result, image, out.idx.data(), out.idx.size()) == LIQ_OK;
  }
  if (ok) {
    const liq_palette* pal = liq_get_palette(result);
    out.palette.clear();
    for (unsigned i = 0; i < pal->count; ++i)
      out.palette.push_back({pal->entries[i].r, pal->entries[i].g, pal->entries[i].b});
    out.w = in.w;
    out.h = in.h;
  }
  // Each object that was made is destroyed on both the success and the failure path.
  if (result)
    liq_result_destroy(result);
  if (image)
    liq_image_destroy(image);
  liq_attr_destroy(attr);
  // Still returns true; false comes only when the buffers or the attribute object could not be
  // made.
  if (!ok) // quantizer refused: fall back to the fixed VGA colours
    mapToPalette(in, kVgaPalette, 16, dither, out);
  return true;
}

void mapToPalette(const Rgb& in, const Colour* palette, int count, bool dither, Indexed& out)
{
  out.w = in.w;
  out.h = in.h;
  out.palette.assign(palette, palette + count);
  out.idx.assign(size_t(in.w) * size_t(in.h), 0);
  std::vector<int> err0, err1;
  if (dither) {
    // Two error rows of width+2 pixels with three channels each. Slot x+1 belongs to pixel x,
    // leaving a guard slot at each end for the neighbours of the first and last pixels.
    err0.assign((size_t(in.w) + 2) * 3, 0);
    err1.assign((size_t(in.w) + 2) * 3, 0);
  }
  for (int32_t y = 0; y < in.h; ++y) {
    const uint8_t* src = in.row(y);
    uint8_t* dst = out.idx.data() + size_t(y) * size_t(in.w);
    if (!dither) {
      for (int32_t x = 0; x < in.w; ++x)
        dst[x] = uint8_t(nearest(palette, count, src[x * 3], src[x * 3 + 1], src[x * 3 + 2]));
      continue;
    }
    std::fill(err1.begin(), err1.end(), 0);
    for (int32_t x = 0; x < in.w; ++x) {
      int c[3];
      for (int k = 0; k < 3; ++k)
        c[k] = std::clamp(src[x * 3 + k] + err0[size_t(x + 1) * 3 + k] / 16, 0, 255);
      const int i = nearest(palette, count, c[0], c[1], c[2]);
      dst[x] = uint8_t(i);
      const int e[3] = {c[0] - palette[i].r, c[1] - palette[i].g, c[2] - palette[i].b};
      for (int k = 0; k < 3; ++k) {
        err0[size_t(x + 2) * 3 + k] += e[k] * 7;
        err1[size_t(x) * 3 + k] += e[k] * 3;
        err1[size_t(x + 1) * 3 + k] += e[k] * 5;
        err1[size_t(x + 2) * 3 + k] += e[k];
      }
    }
    // The row that gathered errors for the next line becomes the current one; the new next row is
    // zeroed at the top of the loop.
    std::swap(err0, err1);
  }
}

void toMonochrome(const Rgb& in, bool dither, Indexed& out)
{
  std::vector<uint32_t> colours;
  // A picture of at most two colours keeps them exactly, even when neither of them is black or
  // white.
  if (distinctColours(in, 2, colours)) {
    exactIndexed(in, colours, out);
    return;
  }
  out.w = in.w;
  out.h = in.h;
  out.palette = {{0, 0, 0}, {255, 255, 255}};
  out.idx.assign(size_t(in.w) * size_t(in.h), 0);
  std::vector<int> err0(size_t(in.w) + 2, 0), err1(size_t(in.w) + 2, 0);
  for (int32_t y = 0; y < in.h; ++y) {
    const uint8_t* src = in.row(y);
    uint8_t* dst = out.idx.data() + size_t(y) * size_t(in.w);
    std::fill(err1.begin(), err1.end(), 0);
    for (int32_t x = 0; x < in.w; ++x) {
      // Luminance rounded in thousandths: (255,0,0) gives (76245+500)/1000 = 76, below 128, so
      // pure red becomes black.
      int lum = (src[x * 3] * 299 + src[x * 3 + 1] * 587 + src[x * 3 + 2] * 114 + 500) / 1000;
      if (dither)
        lum = std::clamp(lum + err0[size_t(x) + 1] / 16, 0, 255);
      const int v = lum >= 128 ? 255 : 0;
      dst[x] = v ? 1 : 0;
      if (dither) {
        const int e = lum - v;
        err0[size_t(x) + 2] += e * 7;
        err1[size_t(x)] += e * 3;
        err1[size_t(x) + 1] += e * 5;
        err1[size_t(x) + 2] += e;
      }
    }
    std::swap(err0, err1);
  }
}

int16_t deliverIndexed(const Indexed& img, int bits, VelmDib** out, VelmPalette** palette)
{
  if (bits != 1 && bits != 4 && bits != 8)
    return VELM_ERR_ARGUMENT;
  VelmDib* dib = velmdib_create(img.w, img.h, bits);
  if (!dib)
    return VELM_ERR_MEMORY;
  // At most 2^bits entries are copied, and biClrUsed is at least 1, so even an empty palette
  // declares one colour.
  const size_t count = std::min<size_t>(img.palette.size(), size_t(1) << bits);
  dib->header.biClrUsed = uint32_t(std::max<size_t>(count, 1));
  for (size_t i = 0; i < count; ++i)
    dib->colours[i] = {img.palette[i].b, img.palette[i].g, img.palette[i].r, 0};
  const uint8_t limit = uint8_t((size_t(1) << bits) - 1);
  for (int32_t y = 0; y < img.h; ++y) {
    const uint8_t* src = img.idx.data() + size_t(y) * size_t(img.w);
    uint8_t* dst = velmdib_row(dib, y);
    switch (bits) {
    case 8:
      std::memcpy(dst, src, size_t(img.w));
      break;
    case 4:
      for (int32_t x = 0; x < img.w; ++x) {
        // At 4 bits the even pixel goes to the high nibble, and indexes above 15 are clamped to
        // 15; both nibbles are ORed into the row.
        const uint8_t v = std::min(src[x], limit);
        dst[x >> 1] |= (x & 1) ? v : uint8_t(v << 4);
      }
      break;
    case 1:
      // At 1 bit only the low bit of each index counts, with the leftmost pixel in the top bit: x
      // = 9 sets 0x40 in byte 1.
      for (int32_t x = 0; x < img.w; ++x)
        if (src[x] & 1)
          dst[x >> 3] |= uint8_t(0x80 >> (x & 7));
      break;
    }
  }
  if (palette) {
    VelmPalette* pal = velmpal_create(int(dib->header.biClrUsed));
    // If the palette cannot be made, *palette is set to null while the DIB is still delivered.
    if (pal) {
      for (uint32_t i = 0; i < dib->header.biClrUsed; ++i)
        pal->palPalEntry[i] = {dib->colours[i].rgbRed, dib->colours[i].rgbGreen,
                               dib->colours[i].rgbBlue, 0};
    }
    *palette = pal;
  }
  *out = dib;
  return 1;
}

int16_t deliver(const Rgb& img, int bits, int dither, VelmDib** out, VelmPalette** palette)
{
  if (!out)
    return VELM_ERR_ARGUMENT;
  if (!validBits(bits))
    return VELM_ERR_ARGUMENT;
  if (img.w < 1 || img.h < 1)
    return VELM_ERR_NOPICTURE;
  // Rgb rows are r,g,b, while DIB rows take b,g,r.
  if (bits == 24) {
    VelmDib* dib = velmdib_create(img.w, img.h, 24);
    if (!dib)
      return VELM_ERR_MEMORY;
    for (int32_t y = 0; y < img.h; ++y) {
      const uint8_t* s = img.row(y);
      uint8_t* d = velmdib_row(dib, y);
      for (int32_t x = 0; x < img.w; ++x, s += 3, d += 3) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
      }
    }
    *out = dib;
    return 1;
  }
  Indexed ix;
  try {
    switch (bits) {
    case 0:
      mapToPalette(img, kVgaPalette, 16, dither != 0, ix);
      return deliverIndexed(ix, 4, out, palette);
    case 1:
      toMonochrome(img, dither != 0, ix);
      return deliverIndexed(ix, 1, out, palette);
    default:
      if (!reduceColours(img, 1 << bits, dither != 0, ix))
        return VELM_ERR_MEMORY;
      return deliverIndexed(ix, bits, out, palette);
    }
  } catch (...) {
    return VELM_ERR_MEMORY;
  }
}

int16_t dibToRgb(const VelmDib* dib, const VelmPalette* palette, Rgb& out)
{
  if (!dib || !dib->bits)
    return VELM_ERR_ARGUMENT;
  const int bits = velmdib_bits(dib);
  const int32_t w = velmdib_width(dib), h = velmdib_height(dib);
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
    return VELM_ERR_ARGUMENT;
  if (checkDimensions(w, h) < 1)
    return VELM_ERR_ARGUMENT;
  // A row must hold w pixels at this depth: 10 pixels at 4 bits need (40+7)/8 = 5 bytes.
  if (uint64_t(dib->stride) < (uint64_t(w) * uint64_t(bits) + 7) / 8)
    return VELM_ERR_ARGUMENT;
  Colour table[256] = {};
  // A palette from the caller takes precedence over the DIB's own table. Entries past its count
  // stay black, and so do indexes that point past it.
  if (bits <= 8) {
    if (palette) {
      const unsigned n = std::min<unsigned>(palette->palNumEntries, 256);
      for (unsigned i = 0; i < n; ++i)
        table[i] = {palette->palPalEntry[i].peRed, palette->palPalEntry[i].peGreen,
                    palette->palPalEntry[i].peBlue};
    } else {
      const unsigned n =
          std::min<unsigned>(dib->header.biClrUsed ? dib->header.biClrUsed : (1u << bits), 256);
      for (unsigned i = 0; i < n; ++i)
        table[i] = {dib->colours[i].rgbRed, dib->colours[i].rgbGreen, dib->colours[i].rgbBlue};
    }
  }
  const int16_t ok = out.alloc(w, h);
  if (ok < 1)
    return ok;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = velmdib_row(dib, y);
    uint8_t* d = out.row(y);
    for (int32_t x = 0; x < w; ++x, d += 3) {
      Colour c;
      switch (bits) {
      case 24:
        c = {s[x * 3 + 2], s[x * 3 + 1], s[x * 3]};
        break;
      case 8:
        c = table[s[x]];
        break;
      case 4:
        c = table[(x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4)];
        break;
      default:
        c = table[(s[x >> 3] >> (7 - (x & 7))) & 1];
        break;
      }
      d[0] = c.r;
      d[1] = c.g;
      d[2] = c.b;
    }
  }
  return 1;
}

AtomicFile::~AtomicFile()
{
  if (stream_)
    std::fclose(stream_);
  // file_ removes the temporary file when it was not committed.
}

int16_t AtomicFile::writeFailure(int16_t result, int error) const
{
  // Only a generic write error on a stream whose error flag is set is refined from errno; every
  // other result passes through unchanged.
  if (result != VELM_ERR_WRITE || !stream_ || !std::ferror(stream_))
    return result;
  const int16_t reason = writeError(error);
  return reason == VELM_ERR_WRITE ? result : reason;
}

bool AtomicFile::fail(int16_t reason)
{
  error_ = reason;
  return false;
}

bool AtomicFile::open(const char* target)
{
  // Refused when already open, whether file_ still holds the descriptor or a stream has taken it.
  if (!target || !*target || file_.fd() >= 0 || stream_)
    return fail(VELM_ERR_ARGUMENT);
  const filecore::Result opened = file_.open(target);
  return opened ? true : fail(errorOf(opened));
}

FILE* AtomicFile::stream()
{
  if (!stream_ && file_.fd() >= 0) {
    // Once fdopen succeeds the stream owns the descriptor, so file_ gives it up; if fdopen fails,
    // file_ keeps it and null is returned.
    stream_ = ::fdopen(file_.fd(), "wb");
    if (stream_)
      file_.takeFd();
  }
  return stream_;
}

bool AtomicFile::commit()
{
  if (stream_) {
    // Flush, the error flag and fsync must all pass before the target is replaced. errno is taken
    // at the first failure, and fclose's errno is used only if nothing failed before it.
    bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_) && ::fsync(::fileno(stream_)) == 0;
    int error = ok ? 0 : errno;
    if (std::fclose(stream_) != 0 && ok) {
      ok = false;
      error = errno;
    }
    stream_ = nullptr;
    if (!ok) {
      file_.abandon();
      return fail(writeError(error));
    }
  }
  // With no stream ever opened, this goes straight to file_'s own commit.
  const filecore::Result done = file_.commit();
  return done ? true : fail(errorOf(done));
}

int copyText(const char* text, char* buffer, int size)
{
  if (!buffer || size <= 0)
    return 0;
  if (!text)
    text = "";
  // Always terminates, cutting to size-1 bytes: "abcdef" into a 4-byte buffer gives "abc" and
  // returns 3. Null text copies as empty.
  const size_t n = std::min(std::strlen(text), size_t(size - 1));
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return int(n);
}

void setText(char* out, int size, const char* text)
{
  if (out)
    copyText(text, out, size);
}

std::string upperExtension(const char* path)
{
  if (!path)
    return {};
  // Returns the extension with its dot, with ASCII upper-cased: "dir.v2/pic.bmp" gives ".BMP",
  // while "dir.v2/pic", whose only dot is in a folder name, gives empty.
  std::string p(path);
  const size_t slash = p.find_last_of('/');
  const size_t dot = p.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return {};
  std::string ext = p.substr(dot);
  for (char& c : ext)
    if (c >= 'a' && c <= 'z')
      c = char(c - 'a' + 'A');
  return ext;
}

} // namespace velm
