// ZSoft PCX: 1 bit in 1 to 4 planes, 8 bits in 1 plane (with the 256-colour
// table at the end) or 3/4 planes (true colour), run-length or raw.
#include "Readers.h"

namespace velm {

namespace {

struct PcxHeader {
  uint8_t version = 0, encoding = 0, bitsPerPixel = 0, planes = 0;
  int64_t width = 0, height = 0;
  uint16_t hdpi = 0, vdpi = 0, bytesPerLine = 0, paletteInfo = 0;
};

int16_t parse(const uint8_t* data, size_t size, PcxHeader& h)
{
  if (size < 1 || data[0] != 0x0A)
    return VELM_ERR_SIGNATURE;
  if (size < 128)
    return VELM_ERR_TRUNCATED;
  h.version = data[1];
  h.encoding = data[2];
  h.bitsPerPixel = data[3];
  const int xmin = le16(data + 4), ymin = le16(data + 6), xmax = le16(data + 8),
            ymax = le16(data + 10);
  h.width = int64_t(xmax) - xmin + 1;
  h.height = int64_t(ymax) - ymin + 1;
  h.hdpi = le16(data + 12);
  h.vdpi = le16(data + 14);
  h.planes = data[65];
  h.bytesPerLine = le16(data + 66);
  h.paletteInfo = le16(data + 68);
  if (h.encoding > 1)
    return VELM_ERR_SIGNATURE;
  return 1;
}

} // namespace

bool isPcx(const uint8_t* data, size_t size)
{
  return size >= 128 && data[0] == 0x0A && data[1] <= 5 && data[2] <= 1 &&
         (data[3] == 1 || data[3] == 2 || data[3] == 4 || data[3] == 8);
}

int16_t decodePcx(const uint8_t* data, size_t size, Rgb& out)
{
  PcxHeader h;
  int16_t ok = parse(data, size, h);
  if (ok < 1)
    return ok;
  const int bpp = h.bitsPerPixel, planes = h.planes;
  const bool mono = bpp == 1 && planes >= 1 && planes <= 4;
  const bool indexed8 = bpp == 8 && planes == 1;
  const bool truecolour = bpp == 8 && (planes == 3 || planes == 4);
  if (!mono && !indexed8 && !truecolour)
    return VELM_ERR_UNSUPPORTED;
  ok = checkDimensions(h.width, h.height);
  if (ok < 1)
    return ok;
  if (uint64_t(h.bytesPerLine) * 8 < uint64_t(h.width) * bpp)
    return VELM_ERR_TRUNCATED;
  const size_t lineBytes = size_t(h.bytesPerLine) * size_t(planes);
  // A run-length file needs at least one byte per run of 63 bytes.
  const uint64_t minimum = 128 + (h.encoding ? (uint64_t(lineBytes) * uint64_t(h.height) + 62) / 63
                                             : uint64_t(lineBytes) * uint64_t(h.height));
  if (size < minimum)
    return VELM_ERR_TRUNCATED;

  std::vector<uint8_t> line(lineBytes);
  // One scan line from position p; false when the data ends first.
  auto nextLine = [&](size_t& p) {
    size_t filled = 0;
    while (filled < lineBytes) {
      if (p >= size)
        return false;
      uint8_t b = data[p++];
      size_t run = 1;
      if (h.encoding && (b & 0xC0) == 0xC0) {
        run = b & 0x3F;
        if (p >= size)
          return false;
        b = data[p++];
      }
      // A run may spill over the line end; the rest is dropped.
      for (size_t i = 0; i < run && filled < lineBytes; ++i)
        line[filled++] = b;
    }
    return true;
  };

  Colour table[256] = {};
  bool missingPalette = false;
  if (mono) {
    if (planes == 1) {
      table[0] = {0, 0, 0};
      table[1] = {255, 255, 255};
    } else {
      for (int i = 0; i < 16; ++i)
        table[i] = {data[16 + i * 3], data[17 + i * 3], data[18 + i * 3]};
    }
  } else if (indexed8) {
    // The colour table follows the picture data; find where that ends.
    size_t end = 128;
    for (int64_t y = 0; y < h.height && nextLine(end); ++y) {
    }
    if (size >= 769 && end <= size - 769 && data[size - 769] == 0x0C) {
      const uint8_t* p = data + size - 768;
      for (int i = 0; i < 256; ++i)
        table[i] = {p[i * 3], p[i * 3 + 1], p[i * 3 + 2]};
    } else {
      for (int i = 0; i < 256; ++i)
        table[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
      // Only a picture marked grey may lack its colour table; otherwise the
      // file was cut before it (the grey picture is still handed over).
      if (h.paletteInfo != 2)
        missingPalette = true;
    }
  }
  ok = out.alloc(h.width, h.height);
  if (ok < 1)
    return ok;

  size_t p = 128;
  int16_t result = 1;
  for (int64_t y = 0; y < h.height; ++y) {
    if (!nextLine(p)) {
      result = VELM_ERR_TRUNCATED;
      break;
    }
    uint8_t* d = out.row(int32_t(y));
    for (int64_t x = 0; x < h.width; ++x, d += 3) {
      Colour c;
      if (mono) {
        int index = 0;
        for (int pl = 0; pl < planes; ++pl)
          index |= ((line[size_t(pl) * h.bytesPerLine + size_t(x >> 3)] >> (7 - (x & 7))) & 1)
                   << pl;
        c = table[index];
      } else if (indexed8) {
        c = table[line[size_t(x)]];
      } else {
        c = {line[size_t(x)], line[size_t(h.bytesPerLine) + size_t(x)],
             line[size_t(h.bytesPerLine) * 2 + size_t(x)]};
      }
      d[0] = c.r;
      d[1] = c.g;
      d[2] = c.b;
    }
  }
  return result == 1 && missingPalette ? VELM_ERR_TRUNCATED : result;
}

int16_t infoPcx(const uint8_t* data, size_t size, Info& info)
{
  PcxHeader h;
  const int16_t ok = parse(data, size, h);
  if (ok < 1)
    return ok;
  const int16_t framed = infoFrame(info, "PCX", h.width, h.height);
  if (framed < 1)
    return framed;
  info.bits = int16_t(h.bitsPerPixel * h.planes);
  info.aux1 = int16_t(h.hdpi <= 32767 ? h.hdpi : 0);
  info.aux2 = int16_t(h.vdpi <= 32767 ? h.vdpi : 0);
  setText(info.compression, 26, h.encoding ? "RLE" : "NONE");
  return 1;
}

} // namespace velm
