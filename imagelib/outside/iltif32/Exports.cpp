// The C exports of ILTIF32.so: TIFF pages and their information.
#include "../core/Tiff.h"

using namespace velm;

namespace {

const char* textOf(uint32_t id)
{
  switch (int16_t(uint16_t(id))) {
  case VELM_ERR_OPEN:
    return "The TIFF file cannot be opened";
  case VELM_ERR_MEMORY:
    return "Not enough memory for the TIFF picture";
  case VELM_ERR_TRUNCATED:
    return "The TIFF file is damaged or ends too early";
  case VELM_ERR_SIGNATURE:
    return "The file is not a TIFF file";
  case VELM_ERR_UNSUPPORTED:
    return "This kind of TIFF picture cannot be read";
  case VELM_ERR_TOO_LARGE:
    return "The TIFF picture is too large";
  case VELM_ERR_ARGUMENT:
    return "The TIFF library was called with a bad argument";
  case VELM_ERR_PAGE:
    return "The TIFF file has no such page";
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

VELM_EXPORT int16_t readtiffile(const char* name, int16_t bits, int16_t dither, int16_t page,
                                int16_t, VelmDib** bitmap, VelmPalette** palette, VelmProgress,
                                int16_t)
{
  return readWith(
      name, bits, dither, bitmap, palette,
      [page](const uint8_t* d, size_t n, Rgb& out) { return decodeTiff(d, n, page, out); });
}

VELM_EXPORT int16_t getinfo(const char* name, int16_t page, int16_t* width, int16_t* height,
                            int16_t* compression, int32_t* scratch, int16_t* pages, int16_t* bits)
{
  (void)scratch;
  try {
    std::vector<uint8_t> data;
    int16_t r = readWholeFile(name, data);
    if (r < 1)
      return r;
    TiffPage info;
    r = tiffInfo(data.data(), data.size(), page, info);
    if (r < 1)
      return r;
    if (width)
      *width = int16_t(info.width);
    if (height)
      *height = int16_t(info.height);
    if (compression)
      *compression = int16_t(info.compression);
    if (pages)
      *pages = int16_t(info.pages);
    if (bits)
      *bits = int16_t(info.bits);
    return 1;
  } catch (...) {
    return VELM_ERR_MEMORY;
  }
}

} // extern "C"
