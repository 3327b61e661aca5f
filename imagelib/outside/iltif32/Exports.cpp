// The C exports of ILTIF32.so: TIFF pages and their information.
#include "../core/Tiff.h"

using namespace velm;

namespace {

// This library's own error texts.
const ErrorText kTexts[] = {
    {VELM_ERR_OPEN, "The TIFF file cannot be opened"},
    {VELM_ERR_MEMORY, "Not enough memory for the TIFF picture"},
    {VELM_ERR_TRUNCATED, "The TIFF file is damaged or ends too early"},
    {VELM_ERR_SIGNATURE, "The file is not a TIFF file"},
    {VELM_ERR_UNSUPPORTED, "This kind of TIFF picture cannot be read"},
    {VELM_ERR_TOO_LARGE, "The TIFF picture is too large"},
    {VELM_ERR_ARGUMENT, "The TIFF library was called with a bad argument"},
    {VELM_ERR_PAGE, "The TIFF file has no such page"},
};

} // namespace

extern "C" {

// Looks id up among this library's own texts in kTexts; errorText copies the text into buffer,
// which holds size bytes, and gives the result.
VELM_EXPORT int errorstring(uint32_t id, char* buffer, int size)
{
  return errorText(kTexts, id, buffer, size);
}

VELM_EXPORT int16_t readtiffile(const char* name, int16_t bits, int16_t dither, int16_t page,
                                int16_t, VelmDib** bitmap, VelmPalette** palette, VelmProgress,
                                int16_t)
{
  // The unnamed parameters are not used. readWith reads the file and meets the bits and dither
  // request; only the decoding is TIFF's own, and the lambda carries page into decodeTiff.
  return readWith(
      name, bits, dither, bitmap, palette,
      [page](const uint8_t* d, size_t n, Rgb& out) { return decodeTiff(d, n, page, out); });
}

VELM_EXPORT int16_t getinfo(const char* name, int16_t page, int16_t* width, int16_t* height,
                            int16_t* compression, int32_t* scratch, int16_t* pages, int16_t* bits)
{
  (void)scratch;
  return withFile(name, [&](const uint8_t* data, size_t size) {
    TiffPage info;
    // A result below 1 is handed back as the error before any output is written.
    const int16_t r = tiffInfo(data, size, page, info);
    if (r < 1)
      return r;
    // Only a successful read writes the five outputs; scratch is never touched.
    putOut(width, info.width);
    putOut(height, info.height);
    putOut(compression, info.compression);
    putOut(pages, info.pages);
    putOut(bits, info.bits);
    return int16_t(1);
  });
}

} // extern "C"
