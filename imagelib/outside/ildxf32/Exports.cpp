// The C exports of ILDXF32.so.
#include "Dxf.h"

using namespace velm;

namespace {

const char* textOf(uint32_t id)
{
  switch (int16_t(uint16_t(id))) {
  case VELM_ERR_OPEN:
    return "The DXF drawing cannot be opened";
  case VELM_ERR_MEMORY:
    return "Not enough memory for the DXF drawing";
  case VELM_ERR_TRUNCATED:
    return "The DXF drawing is damaged or ends too early";
  case VELM_ERR_SIGNATURE:
    return "The file is not a DXF drawing";
  case VELM_ERR_UNSUPPORTED:
    return "Only ASCII DXF drawings can be read";
  case VELM_ERR_TOO_LARGE:
    return "The DXF drawing is too large";
  case VELM_ERR_ARGUMENT:
    return "The DXF library was called with a bad argument";
  case VELM_ERR_NOPICTURE:
    return "The DXF drawing holds nothing that can be drawn";
  default:
    return nullptr;
  }
}

} // namespace

extern "C" {

VELM_EXPORT int errorstring(uint32_t id, char* buffer, int size)
{
  const char* text = id <= 0xFFFF ? textOf(id) : nullptr;
  return copyText(text ? text : "", buffer, size);
}

VELM_EXPORT int16_t readdxftoddb(const char* name, int16_t bits, int16_t dither, VelmDib** bitmap,
                                 VelmPalette** palette, VelmProgress, int16_t)
{
  return readWith(name, bits, dither, bitmap, palette,
                  [](const uint8_t* d, size_t n, Rgb& out) { return decodeDxf(d, n, out); });
}

VELM_EXPORT int16_t getdxfinfo(const char* name, int16_t* width, int16_t* height, int16_t* bits)
{
  try {
    std::vector<uint8_t> data;
    int16_t r = readWholeFile(name, data);
    if (r < 1)
      return r;
    int32_t w = 0, h = 0;
    r = dxfInfo(data.data(), data.size(), w, h);
    if (r < 1)
      return r;
    if (width)
      *width = int16_t(w);
    if (height)
      *height = int16_t(h);
    if (bits)
      *bits = 8; // drawn in a handful of indexed colours
    return 1;
  } catch (...) {
    return VELM_ERR_MEMORY;
  }
}

} // extern "C"
