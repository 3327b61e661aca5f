// Truevision TGA: colour-mapped, true-colour and grey pictures, raw or
// run-length, any origin.
#include "Readers.h"

#include <algorithm>
#include <cstring>

namespace velm {

namespace {

struct TgaHeader {
  uint8_t idLength = 0, mapType = 0, type = 0;
  uint16_t mapFirst = 0, mapLength = 0;
  uint8_t mapEntryBits = 0;
  int64_t width = 0, height = 0;
  uint8_t depth = 0, descriptor = 0;
};

// Fills h from the fixed 18-byte header, whose 16-bit fields are little-endian at offsets 3, 5, 12
// and 14. It returns 1, or an error for a short buffer, an unknown image type, or a depth and map
// combination that is not decoded. Width and height are not checked here.
int16_t parse(const uint8_t* data, size_t size, TgaHeader& h)
{
  if (size < 18)
    return VELM_ERR_TRUNCATED;
  h.idLength = data[0];
  h.mapType = data[1];
  h.type = data[2];
  h.mapFirst = le16(data + 3);
  h.mapLength = le16(data + 5);
  h.mapEntryBits = data[7];
  h.width = le16(data + 12);
  h.height = le16(data + 14);
  h.depth = data[16];
  h.descriptor = data[17];
  const uint8_t t = h.type;
  // Types 1, 2 and 3 are raw colour-mapped, true-colour and grey pictures; 9, 10 and 11 are their
  // run-length forms, which is why later code tests type >= 9 for run-length.
  if (h.mapType > 1 || !(t == 1 || t == 2 || t == 3 || t == 9 || t == 10 || t == 11))
    return VELM_ERR_SIGNATURE;
  const bool mapped = t == 1 || t == 9;
  if (mapped && (h.mapType != 1 || (h.depth != 8 && h.depth != 16)))
    return VELM_ERR_UNSUPPORTED;
  if ((t == 2 || t == 10) && h.depth != 15 && h.depth != 16 && h.depth != 24 && h.depth != 32)
    return VELM_ERR_UNSUPPORTED;
  if ((t == 3 || t == 11) && h.depth != 8 && h.depth != 16)
    return VELM_ERR_UNSUPPORTED;
  // A map that is present must have a known entry size, even for true-colour types, where
  // decodeTga only skips over it.
  if (h.mapType == 1 && h.mapEntryBits != 15 && h.mapEntryBits != 16 && h.mapEntryBits != 24 &&
      h.mapEntryBits != 32)
    return VELM_ERR_UNSUPPORTED;
  return 1;
}

// Turns one stored pixel or map entry into RGB. For 15 and 16 bits, each 5-bit channel is widened
// by repeating its top bits: 31 gives (31 << 3) | (31 >> 2) = 248 | 7 = 255, and 0 stays 0. The
// top bit of a 16-bit value is not read.
Colour fromPacked(const uint8_t* p, int bits)
{
  switch (bits) {
  case 15:
  case 16: {
    const uint16_t v = le16(p);
    auto five = [](int x) { return uint8_t((x << 3) | (x >> 2)); };
    return {five((v >> 10) & 31), five((v >> 5) & 31), five(v & 31)};
  }
  default: // 24 and 32: blue, green, red (alpha ignored)
    return {p[2], p[1], p[0]};
  }
}

} // namespace

// The format has no magic at its start, so a header that parses and has both sides at least 1
// comes first; after that either the footer or the heuristic below decides.
bool isTga(const uint8_t* data, size_t size)
{
  TgaHeader h;
  if (parse(data, size, h) < 1 || h.width < 1 || h.height < 1)
    return false;
  static const char footer[] = "TRUEVISION-XFILE.";
  // Compares the file's last 18 bytes with the footer array, which holds 17 characters plus its
  // terminating null.
  if (size >= 26 && std::memcmp(data + size - 18, footer, 18) == 0)
    return true;
  // No signature of its own: a plausible header must do.
  return (h.descriptor & 0xC0) == 0 && (h.mapType == 0 || h.mapLength > 0);
}

int16_t decodeTga(const uint8_t* data, size_t size, Rgb& out)
{
  TgaHeader h;
  int16_t ok = parse(data, size, h);
  if (ok < 1)
    return ok;
  ok = checkDimensions(h.width, h.height);
  if (ok < 1)
    return ok;
  // Pixel data starts after the 18-byte header, the ID field and the colour map, if there is one.
  size_t p = 18 + size_t(h.idLength);
  std::vector<Colour> bigMap;
  const bool mapped = h.type == 1 || h.type == 9;
  if (h.mapType == 1) {
    // Rounds the entry size up to whole bytes: 15 bits give 2 bytes and 24 bits give 3.
    const size_t entryBytes = (size_t(h.mapEntryBits) + 7) / 8;
    const size_t bytes = size_t(h.mapLength) * entryBytes;
    if (p + bytes > size)
      return VELM_ERR_TRUNCATED;
    if (mapped) {
      // The map is indexed directly by the pixel value, so entries below mapFirst stay black. For
      // example, mapFirst 16 and mapLength 240 give 256 entries, and entry i of the file lands at
      // 16 + i.
      bigMap.assign(size_t(h.mapFirst) + h.mapLength, Colour{0, 0, 0});
      for (size_t i = 0; i < h.mapLength; ++i)
        bigMap[h.mapFirst + i] = fromPacked(data + p + i * entryBytes, h.mapEntryBits);
    }
    p += bytes;
  }
  const size_t pixelBytes = (size_t(h.depth) + 7) / 8;
  const bool rle = h.type >= 9;
  const uint64_t total = uint64_t(h.width) * uint64_t(h.height);
  // Before allocating: raw data must hold at least one row, run-length data
  // at least one packet per 128 pixels.
  const uint64_t need =
      rle ? (total + 127) / 128 * (1 + pixelBytes) : uint64_t(h.width) * pixelBytes;
  // The p > size test comes first so that size - p cannot wrap when a long ID field points past
  // the end. For example, a 1000×1000 run-length 24-bit picture needs (1000000 + 127) / 128 = 7813
  // packets × 4 = 31252 bytes before anything is allocated.
  if (p > size || size - p < need)
    return VELM_ERR_TRUNCATED;
  ok = out.alloc(h.width, h.height);
  if (ok < 1)
    return ok;
  // Descriptor bit 5 set means the first stored row is the top one; bit 4 set means each row is
  // stored right to left.
  const bool topDown = h.descriptor & 0x20;
  const bool rightToLeft = h.descriptor & 0x10;
  auto colourOf = [&](const uint8_t* px) -> Colour {
    if (mapped) {
      // An index beyond the loaded map gives black instead of reading outside bigMap.
      const size_t index = h.depth == 8 ? px[0] : le16(px);
      return index < bigMap.size() ? bigMap[index] : Colour{0, 0, 0};
    }
    if (h.type == 3 || h.type == 11)
      return {px[0], px[0], px[0]}; // 16-bit grey is grey plus alpha
    return fromPacked(px, h.depth);
  };
  auto store = [&](uint64_t n, Colour c) {
    // n counts pixels in file order. For example, width 100 and n = 250 give y = 2 and x = 50; for
    // a bottom-up picture of height 80, that pixel lands in row 77.
    const int64_t y = int64_t(n / uint64_t(h.width)), x = int64_t(n % uint64_t(h.width));
    const int64_t oy = topDown ? y : h.height - 1 - y;
    const int64_t ox = rightToLeft ? h.width - 1 - x : x;
    out.set(int32_t(ox), int32_t(oy), c.r, c.g, c.b);
  };
  uint64_t n = 0;
  if (!rle) {
    // Each pixel is bounds-checked as it is read, so a short file returns VELM_ERR_TRUNCATED after
    // the pixels before it have been stored.
    for (; n < total; ++n, p += pixelBytes) {
      if (p + pixelBytes > size)
        return VELM_ERR_TRUNCATED;
      store(n, colourOf(data + p));
    }
    return 1;
  }
  while (n < total) {
    if (p >= size)
      return VELM_ERR_TRUNCATED;
    // The low 7 bits of a packet head give its count minus one, and the top bit marks a run. For
    // example, 0x83 repeats one pixel 4 times, while 0x02 is followed by 3 literal pixels.
    const uint8_t head = data[p++];
    const uint64_t count = uint64_t(head & 0x7F) + 1;
    if (head & 0x80) {
      if (p + pixelBytes > size)
        return VELM_ERR_TRUNCATED;
      const Colour c = colourOf(data + p);
      p += pixelBytes;
      // The n < total test cuts off a packet that runs past the last pixel, so it never writes
      // beyond the picture.
      for (uint64_t i = 0; i < count && n < total; ++i)
        store(n++, c);
    } else {
      for (uint64_t i = 0; i < count && n < total; ++i, p += pixelBytes) {
        if (p + pixelBytes > size)
          return VELM_ERR_TRUNCATED;
        store(n++, colourOf(data + p));
      }
    }
  }
  return 1;
}

// Reads only the header. The dimensions go to infoFrame, the depth is reported as stored, and
// compression is "RLE" for types 9 to 11.
int16_t infoTga(const uint8_t* data, size_t size, Info& info)
{
  TgaHeader h;
  const int16_t ok = parse(data, size, h);
  if (ok < 1)
    return ok;
  const int16_t framed = infoFrame(info, "TGA", h.width, h.height);
  if (framed < 1)
    return framed;
  info.bits = h.depth;
  setText(info.compression, 26, h.type >= 9 ? "RLE" : "NONE");
  return 1;
}

} // namespace velm
