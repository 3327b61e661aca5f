// Kodak Photo CD image packs: the three uncompressed resolutions (Base/16,
// Base/4, Base), stored as luma rows and half-resolution chroma rows.
#include "Readers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velm {

namespace {

struct PcdLevel {
  size_t offset;
  int32_t w, h;
};

// Indexed by the decode mode 0..2.
constexpr PcdLevel kLevels[3] = {
    {0x2000, 192, 128},  // Base/16
    {0xB800, 384, 256},  // Base/4
    {0x30000, 768, 512}, // Base
};
constexpr size_t kSignatureAt = 0x800;
constexpr size_t kRotationAt = 0xE02;

// Rounds to the nearest value and clamps to 0..255.
uint8_t clip(double v)
{
  return uint8_t(v < 0 ? 0 : v > 255 ? 255 : std::lround(v));
}

} // namespace

bool isPcd(const uint8_t* data, size_t size)
{
  return size >= kSignatureAt + 7 && std::memcmp(data + kSignatureAt, "PCD_IPI", 7) == 0;
}

int16_t decodePcd(const uint8_t* data, size_t size, int mode, Rgb& out)
{
  if (!isPcd(data, size))
    return VELM_ERR_SIGNATURE;
  if (mode < 0 || mode > 2)
    return VELM_ERR_ARGUMENT;
  if (size <= kRotationAt)
    return VELM_ERR_TRUNCATED;
  const PcdLevel lv = kLevels[mode];
  // Luma takes w * h bytes and the two chroma planes a quarter of that each, so 1.5 bytes per
  // pixel: mode 0 needs 36864 bytes after offset 0x2000.
  const size_t need = size_t(lv.w) * size_t(lv.h) * 3 / 2;
  if (size < lv.offset + need)
    return VELM_ERR_TRUNCATED;
  const int rotation = data[kRotationAt] & 3; // quarter turns anticlockwise
  const bool sideways = rotation & 1;
  // Odd rotations swap the sides, e.g. Base becomes 512 wide and 768 high.
  const int16_t ok = out.alloc(sideways ? lv.h : lv.w, sideways ? lv.w : lv.h);
  if (ok < 1)
    return ok;
  const uint8_t* p = data + lv.offset;
  const size_t w = size_t(lv.w);
  // Each chroma byte covers a 2 x 2 block: two columns on each of the two luma rows of the pair.
  for (int32_t y = 0; y < lv.h; y += 2) {
    // Each pair of rows: two luma rows, then one row of each chroma half.
    const uint8_t* y0 = p;
    const uint8_t* y1 = p + w;
    const uint8_t* c1 = p + 2 * w;
    const uint8_t* c2 = c1 + w / 2;
    // One row pair takes 2w luma bytes plus two half-width chroma rows, 3w in all.
    p += w * 3;
    for (int32_t dy = 0; dy < 2; ++dy) {
      const uint8_t* luma = dy ? y1 : y0;
      for (int32_t x = 0; x < lv.w; ++x) {
        const double l = 1.3584 * luma[x];
        const double cb = 2.2179 * (c1[x / 2] - 156);
        const double cr = 1.8215 * (c2[x / 2] - 137);
        const uint8_t r = clip(l + cr), g = clip(l - 0.194 * cb - 0.509 * cr), b = clip(l + cb);
        const int32_t sy = y + dy;
        int32_t ox = x, oy = sy;
        // Moves each pixel into place in the output: with rotation 1 in mode 0, source (0, 0)
        // lands at (127, 0).
        switch (rotation) {
        case 1: // turned anticlockwise when shot: turn back clockwise
          ox = lv.h - 1 - sy;
          oy = x;
          break;
        case 2:
          ox = lv.w - 1 - x;
          oy = lv.h - 1 - sy;
          break;
        case 3:
          ox = sy;
          oy = lv.w - 1 - x;
          break;
        }
        out.set(ox, oy, r, g, b);
      }
    }
  }
  return 1;
}

// Always reports the Base size, whatever mode a later decode will use.
int16_t infoPcd(const uint8_t* data, size_t size, Info& info)
{
  if (!isPcd(data, size))
    return VELM_ERR_SIGNATURE;
  if (size <= kRotationAt)
    return VELM_ERR_TRUNCATED;
  const bool sideways = data[kRotationAt] & 1;
  setText(info.format, 6, "PCD");
  info.width = int16_t(sideways ? 512 : 768);
  info.height = int16_t(sideways ? 768 : 512);
  info.bits = 24;
  setText(info.compression, 26, "PHOTOYCC");
  return 1;
}

} // namespace velm
