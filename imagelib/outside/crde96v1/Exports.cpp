// The C exports of CRDE96V1.so.
#include "Readers.h"

#include <string>

using namespace velm;

namespace {

const char* textOf(uint32_t id)
{
  switch (int16_t(uint16_t(id))) {
  case VELM_ERR_OPEN:
    return "The image file cannot be opened";
  case VELM_ERR_MEMORY:
    return "Not enough memory for the picture";
  case VELM_ERR_TRUNCATED:
    return "The image file is damaged or ends too early";
  case VELM_ERR_SIGNATURE:
    return "The file is not a picture of this format";
  case VELM_ERR_UNSUPPORTED:
    return "This kind of picture cannot be read";
  case VELM_ERR_TOO_LARGE:
    return "The picture is too large";
  case VELM_ERR_WRITE:
    return "The image file cannot be written";
  case VELM_ERR_ARGUMENT:
    return "The image library was called with a bad argument";
  case VELM_ERR_PAGE:
    return "The file has no such page";
  case VELM_ERR_RENDER:
    return "The PostScript file has no preview and cannot be rendered";
  case VELM_ERR_NOPICTURE:
    return "The file holds no picture";
  case VELM_ERR_EMPTY:
    return "There is no picture to save";
  default:
    return nullptr;
  }
}

} // namespace

extern "C" {

VELM_EXPORT int errorstring(uint32_t id, char* buffer, int size)
{
  const char* text = id <= 0xFFFF ? textOf(id) : nullptr;
  if (!text) {
    copyText("", buffer, size);
    return 0;
  }
  return copyText(text, buffer, size);
}

VELM_EXPORT int16_t readbmpfile(const char* name, int16_t bits, int16_t dither, VelmDib** bitmap,
                                VelmPalette** palette, VelmProgress, int16_t)
{
  return readWith(name, bits, dither, bitmap, palette,
                  [](const uint8_t* d, size_t n, Rgb& out) { return decodeBmp(d, n, out); });
}

VELM_EXPORT int16_t readpcxfile(const char* name, int16_t bits, int16_t dither, VelmDib** bitmap,
                                VelmPalette** palette, VelmProgress, int16_t)
{
  return readWith(name, bits, dither, bitmap, palette,
                  [](const uint8_t* d, size_t n, Rgb& out) { return decodePcx(d, n, out); });
}

VELM_EXPORT int16_t readpngfile(const char* name, int16_t bits, int16_t dither, VelmDib** bitmap,
                                VelmPalette** palette, VelmProgress, int16_t)
{
  return readWith(name, bits, dither, bitmap, palette,
                  [](const uint8_t* d, size_t n, Rgb& out) { return decodePng(d, n, out); });
}

VELM_EXPORT int16_t readtgafile(const char* name, int16_t bits, int16_t dither, VelmDib** bitmap,
                                VelmPalette** palette, VelmProgress, int16_t)
{
  return readWith(name, bits, dither, bitmap, palette,
                  [](const uint8_t* d, size_t n, Rgb& out) { return decodeTga(d, n, out); });
}

VELM_EXPORT int16_t readepsfile(const char* name, int16_t bits, int16_t dither, VelmDib** bitmap,
                                VelmPalette** palette, VelmProgress, int16_t)
{
  return readWith(name, bits, dither, bitmap, palette,
                  [](const uint8_t* d, size_t n, Rgb& out) { return decodeEps(d, n, true, out); });
}

VELM_EXPORT int16_t readgiffile(const char* name, int16_t bits, int16_t dither, VelmDib** bitmap,
                                VelmPalette** palette, VelmProgress, int16_t, int32_t* unused)
{
  if (unused)
    *unused = 0;
  return readWith(name, bits, dither, bitmap, palette,
                  [](const uint8_t* d, size_t n, Rgb& out) { return decodeGif(d, n, out); });
}

VELM_EXPORT int16_t readpcdfile(const char* name, int16_t bits, int16_t dither, uint8_t mode,
                                VelmDib** bitmap, VelmPalette** palette, VelmProgress, int16_t)
{
  return readWith(
      name, bits, dither, bitmap, palette,
      [mode](const uint8_t* d, size_t n, Rgb& out) { return decodePcd(d, n, mode, out); });
}

VELM_EXPORT int16_t readjpgfile(const char* name, int16_t bits, int16_t, int16_t dither,
                                VelmDib** bitmap, VelmPalette** palette, VelmProgress, int16_t)
{
  if (!bitmap)
    return VELM_ERR_ARGUMENT;
  *bitmap = nullptr;
  if (palette)
    *palette = nullptr;
  try {
    std::vector<uint8_t> data;
    const int16_t r = readWholeFile(name, data);
    if (r < 1)
      return r;
    return readJpeg(data.data(), data.size(), bits, dither, bitmap, palette);
  } catch (...) {
    return VELM_ERR_MEMORY;
  }
}

VELM_EXPORT int16_t writejpgfile(const char* name, int16_t quality, int16_t smoothing, int16_t bits,
                                 const VelmDib* bitmap, const VelmPalette* palette, VelmProgress,
                                 int16_t)
{
  try {
    if (!bitmap)
      return VELM_ERR_EMPTY;
    AtomicFile file;
    if (!file.open(name) || !file.stream())
      return VELM_ERR_WRITE;
    const int16_t r = writeJpeg(file.stream(), bitmap, palette, quality, smoothing, bits);
    if (r < 1)
      return r;
    return file.commit() ? 1 : VELM_ERR_WRITE;
  } catch (...) {
    return VELM_ERR_MEMORY;
  }
}

VELM_EXPORT int16_t writegiffile(const char* name, int16_t bits, const VelmDib* bitmap,
                                 const VelmPalette* palette, VelmProgress, int16_t, int32_t)
{
  try {
    if (!bitmap)
      return VELM_ERR_EMPTY;
    AtomicFile file;
    if (!file.open(name) || !file.stream())
      return VELM_ERR_WRITE;
    const int16_t r = writeGif(file.stream(), bitmap, palette, bits);
    if (r < 1)
      return r;
    return file.commit() ? 1 : VELM_ERR_WRITE;
  } catch (...) {
    return VELM_ERR_MEMORY;
  }
}

VELM_EXPORT int16_t fileinfo(const char* name, char* format, int16_t* width, int16_t* height,
                             int16_t* bits, int16_t* aux1, int16_t* aux2, char* compression,
                             int16_t)
{
  setText(format, 6, "");
  setText(compression, 26, "");
  try {
    std::vector<uint8_t> data;
    int16_t r = readWholeFile(name, data);
    if (r < 1)
      return r;
    const uint8_t* d = data.data();
    const size_t n = data.size();
    Info info;
    if (isJpeg(d, n))
      r = infoJpeg(d, n, info);
    else if (isPng(d, n))
      r = infoPng(d, n, info);
    else if (isGif(d, n))
      r = infoGif(d, n, info);
    else if (isBmp(d, n))
      r = infoBmp(d, n, info);
    else if (isTiff(d, n))
      r = infoTiff(d, n, info);
    else if (isPcd(d, n))
      r = infoPcd(d, n, info);
    else if (isEps(d, n))
      r = infoEps(d, n, info);
    else if (isPcx(d, n))
      r = infoPcx(d, n, info);
    else if (upperExtension(name) == ".TGA" || isTga(d, n))
      r = infoTga(d, n, info);
    else
      r = VELM_ERR_SIGNATURE;
    if (r < 1)
      return r;
    setText(format, 6, info.format);
    setText(compression, 26, info.compression);
    if (width)
      *width = info.width;
    if (height)
      *height = info.height;
    if (bits)
      *bits = info.bits;
    if (aux1)
      *aux1 = info.aux1;
    if (aux2)
      *aux2 = info.aux2;
    return 1;
  } catch (...) {
    return VELM_ERR_MEMORY;
  }
}

} // extern "C"
