// The C exports of ILDXF32.so.
#include "Dxf.h"

using namespace velm;

namespace {

// This library's own error texts.
const ErrorText kTexts[] = {
    {VELM_ERR_OPEN, "The DXF drawing cannot be opened"},
    {VELM_ERR_MEMORY, "Not enough memory for the DXF drawing"},
    {VELM_ERR_TRUNCATED, "The DXF drawing is damaged or ends too early"},
    {VELM_ERR_SIGNATURE, "The file is not a DXF drawing"},
    {VELM_ERR_UNSUPPORTED, "Only ASCII DXF drawings can be read"},
    {VELM_ERR_TOO_LARGE, "The DXF drawing is too large"},
    {VELM_ERR_ARGUMENT, "The DXF library was called with a bad argument"},
    {VELM_ERR_NOPICTURE, "The DXF drawing holds nothing that can be drawn"},
};

} // namespace

extern "C" {

// Looks id up in kTexts, where each id is an error code read as an unsigned 16-bit number.
VELM_EXPORT int errorstring(uint32_t id, char* buffer, int size)
{
  return errorText(kTexts, id, buffer, size);
}

// The progress callback and the last argument are ignored; readWith loads the file and hands its
// bytes to decodeDxf.
VELM_EXPORT int16_t readdxftoddb(const char* name, int16_t bits, int16_t dither, VelmDib** bitmap,
                                 VelmPalette** palette, VelmProgress, int16_t)
{
  return readWith(name, bits, dither, bitmap, palette, decodeDxf);
}

// The size comes from the same parse and frame that decodeDxf renders with, so both agree.
VELM_EXPORT int16_t getdxfinfo(const char* name, int16_t* width, int16_t* height, int16_t* bits)
{
  return withFile(name, [&](const uint8_t* data, size_t size) {
    int32_t w = 0, h = 0;
    const int16_t r = dxfInfo(data, size, w, h);
    if (r < 1)
      return r;
    putOut(width, w);
    putOut(height, h);
    putOut(bits, 8); // drawn in a handful of indexed colours
    return int16_t(1);
  });
}

} // extern "C"
