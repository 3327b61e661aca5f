// Windows and OS/2 bitmap files: core and info headers up to version 5,
// 1/4/8/16/24/32 bits, RLE4, RLE8 and bit fields.
#include "Readers.h"

#include <cstring>

namespace velm {

namespace {

// The header fields the decoder needs; sizes are widened to 64 bits so the sign flip and the
// checks run in 64 bits.
struct BmpHeader {
  uint32_t dataOffset = 0;
  uint32_t headerSize = 0;
  int64_t width = 0;
  int64_t height = 0; // negative: top-down
  uint16_t bitCount = 0;
  uint32_t compression = 0;
  uint32_t colourCount = 0;
  int32_t xPelsPerMeter = 0;
  int32_t yPelsPerMeter = 0;
  uint32_t masks[3] = {0, 0, 0};
  // Where the colour table starts; parseHeader sets it from the header size unless bit-field masks
  // follow the header.
  size_t paletteOffset = 0;
  // Bytes per colour table entry: 4, or 3 for the 12-byte core header.
  int paletteEntrySize = 4;
};

// Reads the data offset from the 14-byte file header, then the info header. A 12-byte header is
// the core form with 16-bit sizes, 40 to 1024 bytes is the info form with signed 32-bit sizes, and
// any other size is unsupported.
int16_t parseHeader(const uint8_t* data, size_t size, BmpHeader& h)
{
  ByteReader r(data, size);
  if (size < 2 || data[0] != 'B' || data[1] != 'M')
    return VELM_ERR_SIGNATURE;
  if (!r.seek(10) || !r.u32le(h.dataOffset) || !r.u32le(h.headerSize))
    return VELM_ERR_TRUNCATED;
  if (h.headerSize == 12) {
    uint16_t w, hh, planes;
    if (!r.u16le(w) || !r.u16le(hh) || !r.u16le(planes) || !r.u16le(h.bitCount))
      return VELM_ERR_TRUNCATED;
    h.width = w;
    h.height = hh;
    h.paletteEntrySize = 3;
  } else if (h.headerSize >= 40 && h.headerSize <= 1024) {
    uint32_t w, hh, sizeImage, important;
    uint16_t planes;
    uint32_t xp, yp;
    if (!r.u32le(w) || !r.u32le(hh) || !r.u16le(planes) || !r.u16le(h.bitCount) ||
        !r.u32le(h.compression) || !r.u32le(sizeImage) || !r.u32le(xp) || !r.u32le(yp) ||
        !r.u32le(h.colourCount) || !r.u32le(important))
      return VELM_ERR_TRUNCATED;
    h.width = int32_t(w);
    h.height = int32_t(hh);
    h.xPelsPerMeter = int32_t(xp);
    h.yPelsPerMeter = int32_t(yp);
    if (h.compression == 3 || h.compression == 6) {
      // Masks sit inside a version 4/5 header, or follow a plain one.
      if (!r.u32le(h.masks[0]) || !r.u32le(h.masks[1]) || !r.u32le(h.masks[2]))
        return VELM_ERR_TRUNCATED;
      if (h.headerSize == 40) {
        h.paletteEntrySize = 4;
        // A 40-byte header is followed by the masks, 12 bytes of them or 16 for compression 6, so
        // the colour table starts after them.
        h.paletteOffset = 14 + 40 + (h.compression == 6 ? 16 : 12);
      }
    }
  } else {
    return VELM_ERR_UNSUPPORTED;
  }
  if (!h.paletteOffset)
    h.paletteOffset = 14 + size_t(h.headerSize);
  // INT32_MIN is refused here, before decodeBmp flips its sign.
  if (h.height == INT32_MIN)
    return VELM_ERR_TOO_LARGE;
  return 1;
}

// Index of the lowest set bit, or 32 for an empty mask.
int maskShift(uint32_t mask)
{
  int s = 0;
  while (s < 32 && !(mask & (1u << s)))
    ++s;
  return s;
}

// Number of contiguous set bits starting at shift.
int maskBits(uint32_t mask, int shift)
{
  int n = 0;
  while (shift + n < 32 && (mask & (1u << (shift + n))))
    ++n;
  return n;
}

// Scales a masked field to 0..255. Fields of 8 bits or more keep their top 8 bits, and narrower
// ones are stretched with rounding, e.g. the 5-bit field 0x7C00 holding 16 gives (16 * 255 + 15) /
// 31 = 132.
uint8_t scaleChannel(uint32_t value, uint32_t mask)
{
  if (!mask)
    return 0;
  const int s = maskShift(mask);
  const int n = maskBits(mask, s);
  uint32_t v = (value & mask) >> s;
  if (n >= 8)
    return uint8_t(v >> (n - 8));
  const uint32_t max = (1u << n) - 1;
  return uint8_t(max ? (v * 255u + max / 2) / max : 0);
}

} // namespace

// 18 bytes covers the file header plus the header size field.
bool isBmp(const uint8_t* data, size_t size)
{
  return size >= 18 && data[0] == 'B' && data[1] == 'M';
}

int16_t decodeBmp(const uint8_t* data, size_t size, Rgb& out)
{
  BmpHeader h;
  int16_t ok = parseHeader(data, size, h);
  if (ok < 1)
    return ok;
  const bool topDown = h.height < 0;
  const int64_t width = h.width;
  const int64_t height = topDown ? -h.height : h.height;
  const int bc = h.bitCount;
  if (bc != 1 && bc != 4 && bc != 8 && bc != 16 && bc != 24 && bc != 32)
    return VELM_ERR_UNSUPPORTED;
  const uint32_t comp = h.compression;
  if (comp != 0 && comp != 1 && comp != 2 && comp != 3 && comp != 6)
    return VELM_ERR_UNSUPPORTED;
  // RLE8 needs 8 bits, RLE4 needs 4 bits, and bit fields need 16 or 32.
  if ((comp == 1 && bc != 8) || (comp == 2 && bc != 4) ||
      ((comp == 3 || comp == 6) && bc != 16 && bc != 32))
    return VELM_ERR_UNSUPPORTED;
  // Run-length files must be stored bottom-up.
  if ((comp == 1 || comp == 2) && topDown)
    return VELM_ERR_UNSUPPORTED;
  ok = checkDimensions(width, height);
  if (ok < 1)
    return ok;

  // Colour table.
  Colour table[256] = {};
  if (bc <= 8) {
    // A count of 0 means the full table for the depth, e.g. 16 entries at 4 bits; larger counts
    // are cut to 256.
    uint64_t count = h.colourCount ? h.colourCount : (1u << bc);
    if (count > 256)
      count = 256;
    for (uint64_t i = 0; i < count; ++i) {
      const size_t at = h.paletteOffset + size_t(i) * size_t(h.paletteEntrySize);
      if (at + 3 > size)
        return VELM_ERR_TRUNCATED;
      // Entries are stored blue, green, red.
      table[i] = {data[at + 2], data[at + 1], data[at]};
    }
  }
  uint32_t masks[3];
  if (comp == 3 || comp == 6) {
    std::memcpy(masks, h.masks, sizeof masks);
  } else if (bc == 16) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  } else {
    masks[0] = 0xFF0000;
    masks[1] = 0x00FF00;
    masks[2] = 0x0000FF;
  }

  size_t offset = h.dataOffset;
  // Pixel data must start after both headers and inside the file.
  if (offset < 14 + size_t(h.headerSize) || offset >= size)
    return VELM_ERR_TRUNCATED;
  // Checked before allocating, so a lying header cannot ask for a huge
  // picture from a tiny file.
  const uint64_t stride = ((uint64_t(width) * uint64_t(bc) + 31) / 32) * 4;
  // Only the uncompressed forms have a fixed row size; run-length data may be shorter.
  if (comp == 0 || comp == 3 || comp == 6) {
    if (size - offset < stride) // not even one row
      return VELM_ERR_TRUNCATED;
  }
  ok = out.alloc(width, height);
  if (ok < 1)
    return ok;
  // Rows are stored bottom-up unless the height was negative, e.g. file row 0 of a 10-row
  // bottom-up picture lands on row 9.
  auto rowAt = [&](int64_t fileRow) { return topDown ? fileRow : height - 1 - fileRow; };

  if (comp == 1 || comp == 2) {
    // Run-length data; pixels not reached keep colour 0 of the table.
    for (int64_t y = 0; y < height; ++y) {
      uint8_t* d = out.row(int32_t(y));
      for (int64_t x = 0; x < width; ++x) {
        d[x * 3] = table[0].r;
        d[x * 3 + 1] = table[0].g;
        d[x * 3 + 2] = table[0].b;
      }
    }
    // x and y count in file order; put drops pixels outside the picture, so runs or deltas past
    // the right edge write nothing.
    int64_t x = 0, y = 0;
    size_t p = offset;
    auto put = [&](int64_t px, int64_t py, uint8_t index) {
      if (px < width && py < height)
        out.set(int32_t(px), int32_t(rowAt(py)), table[index].r, table[index].g, table[index].b);
    };
    // Stops at end of bitmap or when y reaches the height, or returns VELM_ERR_TRUNCATED when the
    // data runs out first.
    while (true) {
      if (p + 2 > size)
        return VELM_ERR_TRUNCATED;
      const uint8_t count = data[p], value = data[p + 1];
      p += 2;
      // Encoded run: count pixels of one index, or for RLE4 the high and low nibble of value in
      // turn, high first.
      if (count) {
        for (int i = 0; i < count; ++i, ++x) {
          const uint8_t index =
              comp == 1 ? value : ((i & 1) ? uint8_t(value & 0x0F) : uint8_t(value >> 4));
          put(x, y, index);
        }
        continue;
      }
      if (value == 0) { // end of line
        x = 0;
        ++y;
        if (y >= height)
          return 1;
      } else if (value == 1) { // end of bitmap
        return 1;
      } else if (value == 2) { // delta
        if (p + 2 > size)
          return VELM_ERR_TRUNCATED;
        x += data[p];
        y += data[p + 1];
        p += 2;
        if (y >= height)
          return 1;
      } else { // absolute run
        // Absolute run of value pixels, padded to an even byte count, e.g. 5 RLE4 pixels take 3
        // bytes and 4 are consumed.
        const size_t bytes = comp == 1 ? value : (size_t(value) + 1) / 2;
        const size_t padded = (bytes + 1) & ~size_t(1);
        if (p + padded > size)
          return VELM_ERR_TRUNCATED;
        for (int i = 0; i < value; ++i, ++x) {
          const uint8_t index = comp == 1 ? data[p + i]
                                          : ((i & 1) ? uint8_t(data[p + i / 2] & 0x0F)
                                                     : uint8_t(data[p + i / 2] >> 4));
          put(x, y, index);
        }
        p += padded;
      }
    }
  }

  // Each file row is stride bytes, padded to a multiple of 4, e.g. 5 pixels at 24 bits take 15
  // bytes and the stride is 16.
  for (int64_t fy = 0; fy < height; ++fy) {
    const uint64_t at = offset + uint64_t(fy) * stride;
    if (at + stride > size) {
      // Rows the file does not hold stay black.
      return VELM_ERR_TRUNCATED;
    }
    const uint8_t* s = data + at;
    uint8_t* d = out.row(int32_t(rowAt(fy)));
    for (int64_t x = 0; x < width; ++x, d += 3) {
      Colour c;
      switch (bc) {
      case 1:
        // 1 bit per pixel, most significant bit first.
        c = table[(s[x >> 3] >> (7 - (x & 7))) & 1];
        break;
      case 4:
        // 4 bits per pixel, high nibble first.
        c = table[(x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4)];
        break;
      case 8:
        c = table[s[x]];
        break;
      case 16: {
        // 16 and 32 bits are little-endian words split by the masks.
        const uint32_t v = le16(s + x * 2);
        c = {scaleChannel(v, masks[0]), scaleChannel(v, masks[1]), scaleChannel(v, masks[2])};
        break;
      }
      case 24:
        c = {s[x * 3 + 2], s[x * 3 + 1], s[x * 3]};
        break;
      default: {
        const uint32_t v = le32(s + x * 4);
        c = {scaleChannel(v, masks[0]), scaleChannel(v, masks[1]), scaleChannel(v, masks[2])};
        break;
      }
      }
      d[0] = c.r;
      d[1] = c.g;
      d[2] = c.b;
    }
  }
  return 1;
}

// Reads only the header: size, depth, dpi from pixels per metre and a compression name.
int16_t infoBmp(const uint8_t* data, size_t size, Info& info)
{
  BmpHeader h;
  const int16_t ok = parseHeader(data, size, h);
  if (ok < 1)
    return ok;
  const int64_t height = h.height < 0 ? -h.height : h.height;
  const int16_t framed = infoFrame(info, "BMP", h.width, height);
  if (framed < 1)
    return framed;
  info.bits = int16_t(h.bitCount);
  auto dpi = [](int32_t ppm) {
    // Rounds to whole dpi, e.g. 3780 pixels per metre gives (3780 * 254 + 5000) / 10000 = 96; the
    // bound keeps ppm * 254 inside int32.
    return int16_t(ppm > 0 && ppm < 1290000 ? (ppm * 254 + 5000) / 10000 : 0);
  };
  info.aux1 = dpi(h.xPelsPerMeter);
  info.aux2 = dpi(h.yPelsPerMeter);
  const char* names[] = {"NONE", "RLE8", "RLE4", "BITFIELDS"};
  // Names compressions 0 to 3 and 6; anything else, 4 and 5 included, is UNKNOWN.
  setText(info.compression, 26,
          h.compression < 4    ? names[h.compression]
          : h.compression == 6 ? "BITFIELDS"
                               : "UNKNOWN");
  return 1;
}

} // namespace velm
