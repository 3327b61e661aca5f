// The border fade of ILSPEC32.so and the library's error texts.

#include "imagelib/outside/ilerrors.h"
#include "imagelib/outside/ilspec32/ilspec32.h"

#include <algorithm>
#include <cstring>

namespace {

// Channels 0..255 as plain ints, local to this file.
struct Rgb {
  int r, g, b;
};

// Reads one pixel as RGB. A 4-bit pixel takes the high nibble first, and a 1-bit pixel the most
// significant bit first: x = 10 reads byte 1, bit 7 - 2 = 5. Indexed values go through the colour
// table.
Rgb pixelAt(const VelmDib* dib, int32_t x, int32_t y)
{
  const uint8_t* row = velmdib_row(dib, y);
  int index = 0;
  switch (velmdib_bits(dib)) {
  case 24:
    return {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
  case 8:
    index = row[x];
    break;
  case 4:
    index = (x % 2 == 0) ? (row[x / 2] >> 4) : (row[x / 2] & 0x0F);
    break;
  case 1:
    index = (row[x / 8] >> (7 - x % 8)) & 1;
    break;
  default:
    break;
  }
  // An unlisted depth reads entry 0; FadeBMP accepts only 1, 4, 8 and 24 before calling.
  const VelmRgbQuad& q = dib->colours[index];
  return {q.rgbRed, q.rgbGreen, q.rgbBlue};
}

int clampByte(int32_t v)
{
  return std::clamp<int32_t>(v, 0, 255);
}

} // namespace

extern "C" {

// Blends every pixel within width pixels of the rectangle's edges toward the given colour. An
// indexed bitmap is first copied to a new 24-bit one, which replaces the caller's bitmap, and the
// palette is freed.
VELM_EXPORT int16_t FadeBMP(VelmDib** bitmap, VelmPalette** palette, int32_t width, int32_t red,
                            int32_t green, int32_t blue, VelmRect rect, int16_t zero,
                            VelmProgress cb)
{
  (void)zero;
  if (!bitmap || !*bitmap || width < 0)
    return VELM_ERR_ARGUMENT;
  VelmDib* src = *bitmap;
  const int bits = velmdib_bits(src);
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
    return VELM_ERR_ARGUMENT;
  const int32_t w = velmdib_width(src);
  const int32_t h = velmdib_height(src);
  // The rectangle is clipped to the bitmap, with right and bottom exclusive; a rectangle that ends
  // up empty is an argument error.
  const int32_t left = std::max<int32_t>(rect.left, 0);
  const int32_t top = std::max<int32_t>(rect.top, 0);
  const int32_t right = std::min(rect.right, w);
  const int32_t bottom = std::min(rect.bottom, h);
  if (left >= right || top >= bottom)
    return VELM_ERR_ARGUMENT;

  VelmDib* out = src;
  if (bits != 24) {
    out = velmdib_create(w, h, 24);
    if (!out)
      return VELM_ERR_MEMORY;
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = velmdib_row(out, y);
      for (int32_t x = 0; x < w; ++x) {
        const Rgb p = pixelAt(src, x, y);
        row[3 * x] = uint8_t(p.b);
        row[3 * x + 1] = uint8_t(p.g);
        row[3 * x + 2] = uint8_t(p.r);
      }
    }
  }

  const int cr = clampByte(red), cg = clampByte(green), cbl = clampByte(blue);
  for (int32_t y = top; y < bottom; ++y) {
    uint8_t* row = velmdib_row(out, y);
    const int32_t dy = std::min(y - top, bottom - 1 - y);
    for (int32_t x = left; x < right; ++x) {
      // d is the distance to the nearest rectangle edge; pixels at width or more are left
      // unchanged, so a width of 0 changes nothing and never divides.
      const int32_t d = std::min({x - left, right - 1 - x, dy});
      if (d >= width)
        continue;
      // d = 0 at the edge gives the colour, d = width the picture.
      uint8_t* p = row + 3 * x;
      // For example, width 4, d = 1, a pixel value of 200 and a colour of 0 give (200 × 1 + 0 × 3)
      // / 4 = 50.
      p[0] = uint8_t((p[0] * d + cbl * (width - d)) / width);
      p[1] = uint8_t((p[1] * d + cg * (width - d)) / width);
      p[2] = uint8_t((p[2] * d + cr * (width - d)) / width);
    }
    // The callback gets the percentage of rows done; returning 0 stops the remaining rows, yet 1
    // is still returned.
    if (cb && cb(int(int64_t(y - top + 1) * 100 / (bottom - top))) == 0)
      break;
  }

  if (out != src) {
    velmdib_free(src);
    *bitmap = out;
    if (palette && *palette) {
      velmpal_free(*palette);
      *palette = nullptr;
    }
  }
  return 1;
}

// The library's own error texts, as every outside library exports them.
VELM_EXPORT int errorstring(uint32_t id, char* buffer, int size)
{
  const char* text = nullptr;
  // Casting to int16_t turns string 65534 back into -2.
  switch (static_cast<int16_t>(id)) {
  case VELM_ERR_MEMORY:
    text = "Not enough memory for the effect";
    break;
  case VELM_ERR_ARGUMENT:
    text = "The effect was given an unusable bitmap or rectangle";
    break;
  default:
    return 0;
  }
  if (!buffer || size <= 0)
    return 0;
  // Texts longer than the buffer are cut to size - 1 bytes, and the length copied is returned.
  const int n = std::min<int>(int(std::strlen(text)), size - 1);
  std::memcpy(buffer, text, size_t(n));
  buffer[n] = '\0';
  return n;
}

} // extern "C"
