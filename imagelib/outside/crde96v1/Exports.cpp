// The C exports of CRDE96V1.so.
#include "Readers.h"

#include <cerrno>
#include <string>

using namespace velm;

namespace {

// This library's own error texts.
const ErrorText kTexts[] = {
    {VELM_ERR_OPEN, "The image file cannot be opened"},
    {VELM_ERR_MEMORY, "Not enough memory for the picture"},
    {VELM_ERR_TRUNCATED, "The image file is damaged or ends too early"},
    {VELM_ERR_SIGNATURE, "The file is not a picture of this format"},
    {VELM_ERR_UNSUPPORTED, "This kind of picture cannot be read"},
    {VELM_ERR_TOO_LARGE, "The picture is too large"},
    {VELM_ERR_WRITE, "The image file cannot be written"},
    {VELM_ERR_ARGUMENT, "The image library was called with a bad argument"},
    {VELM_ERR_PAGE, "The file has no such page"},
    {VELM_ERR_RENDER, "The PostScript file has no preview and cannot be rendered"},
    {VELM_ERR_NOPICTURE, "The file holds no picture"},
    {VELM_ERR_EMPTY, "There is no picture to save"},
    {VELM_ERR_IS_FOLDER, "The name is that of a folder"},
    {VELM_ERR_NOT_FILE, "The name is that of a pipe, a device or a socket, not of a file"},
    {VELM_ERR_NO_FOLDER, "The folder does not exist"},
    {VELM_ERR_DENIED, "Permission to write there is denied"},
    {VELM_ERR_READ_ONLY, "The file system is read-only"},
    {VELM_ERR_DISK_FULL, "There is no space left on the disk"},
    {VELM_ERR_OTHERS_FILE, "The file belongs to another user"},
    {VELM_ERR_LINK_REFUSED,
     "The name is another user's link in a folder shared by all users; it is not followed"},
    {VELM_ERR_LINK_LOOP, "The name is a link that leads round in a circle"},
    {VELM_ERR_NAME_TOO_LONG, "The name is too long for the file system"},
};

// Writes through a temporary file beside the target that replaces it only
// when write(stream) succeeded.
template <class Write>
int16_t writeAtomically(const char* name, const VelmDib* bitmap, Write write) noexcept
{
  // Any exception becomes VELM_ERR_MEMORY, so none leaves the noexcept C entry point.
  try {
    // A null bitmap is refused before any file is created.
    if (!bitmap)
      return VELM_ERR_EMPTY;
    AtomicFile file;
    if (!file.open(name))
      return file.error();
    if (!file.stream())
      return VELM_ERR_MEMORY;
    // The writer's code and errno are passed on at once, before later calls can change errno.
    const int16_t r = write(file.stream());
    if (r < 1)
      return file.writeFailure(r, errno);
    return file.commit() ? 1 : file.error();
  } catch (...) {
    return VELM_ERR_MEMORY;
  }
}

} // namespace

extern "C" {

// Looks up id in this library's own table, kTexts.
VELM_EXPORT int errorstring(uint32_t id, char* buffer, int size)
{
  return errorText(kTexts, id, buffer, size);
}

// The progress callback and the last argument are ignored, as in every reader below.
VELM_EXPORT int16_t readbmpfile(const char* name, int16_t bits, int16_t dither, VelmDib** bitmap,
                                VelmPalette** palette, VelmProgress, int16_t)
{
  return readWith(name, bits, dither, bitmap, palette, decodeBmp);
}

VELM_EXPORT int16_t readpcxfile(const char* name, int16_t bits, int16_t dither, VelmDib** bitmap,
                                VelmPalette** palette, VelmProgress, int16_t)
{
  return readWith(name, bits, dither, bitmap, palette, decodePcx);
}

VELM_EXPORT int16_t readpngfile(const char* name, int16_t bits, int16_t dither, VelmDib** bitmap,
                                VelmPalette** palette, VelmProgress, int16_t)
{
  return readWith(name, bits, dither, bitmap, palette, decodePng);
}

VELM_EXPORT int16_t readtgafile(const char* name, int16_t bits, int16_t dither, VelmDib** bitmap,
                                VelmPalette** palette, VelmProgress, int16_t)
{
  return readWith(name, bits, dither, bitmap, palette, decodeTga);
}

VELM_EXPORT int16_t readepsfile(const char* name, int16_t bits, int16_t dither, VelmDib** bitmap,
                                VelmPalette** palette, VelmProgress, int16_t)
{
  // Files read through this export may be rendered by Ghostscript when they have no preview.
  return readWith(name, bits, dither, bitmap, palette,
                  [](const uint8_t* d, size_t n, Rgb& out) { return decodeEps(d, n, true, out); });
}

VELM_EXPORT int16_t readgiffile(const char* name, int16_t bits, int16_t dither, VelmDib** bitmap,
                                VelmPalette** palette, VelmProgress, int16_t, int32_t* unused)
{
  // The extra output is set to zero whenever a pointer is given.
  if (unused)
    *unused = 0;
  return readWith(name, bits, dither, bitmap, palette, decodeGif);
}

VELM_EXPORT int16_t readpcdfile(const char* name, int16_t bits, int16_t dither, uint8_t mode,
                                VelmDib** bitmap, VelmPalette** palette, VelmProgress, int16_t)
{
  // mode is captured by value for the decoder.
  return readWith(
      name, bits, dither, bitmap, palette,
      [mode](const uint8_t* d, size_t n, Rgb& out) { return decodePcd(d, n, mode, out); });
}

// The JPEG argument order differs: the third argument is ignored and dither comes fourth. The
// outputs are cleared before the file is read.
VELM_EXPORT int16_t readjpgfile(const char* name, int16_t bits, int16_t, int16_t dither,
                                VelmDib** bitmap, VelmPalette** palette, VelmProgress, int16_t)
{
  if (!bitmap)
    return VELM_ERR_ARGUMENT;
  *bitmap = nullptr;
  if (palette)
    *palette = nullptr;
  return withFile(name, [&](const uint8_t* data, size_t size) {
    return readJpeg(data, size, bits, dither, bitmap, palette);
  });
}

VELM_EXPORT int16_t writejpgfile(const char* name, int16_t quality, int16_t smoothing, int16_t bits,
                                 const VelmDib* bitmap, const VelmPalette* palette, VelmProgress,
                                 int16_t)
{
  // The writer receives only the open stream; the other arguments are captured by reference.
  return writeAtomically(name, bitmap, [&](FILE* file) {
    return writeJpeg(file, bitmap, palette, quality, smoothing, bits);
  });
}

VELM_EXPORT int16_t writegiffile(const char* name, int16_t bits, const VelmDib* bitmap,
                                 const VelmPalette* palette, VelmProgress, int16_t, int32_t)
{
  return writeAtomically(name, bitmap,
                         [&](FILE* file) { return writeGif(file, bitmap, palette, bits); });
}

// The format and compression texts are cleared first, so they stay empty if the file is not
// recognised.
VELM_EXPORT int16_t fileinfo(const char* name, char* format, int16_t* width, int16_t* height,
                             int16_t* bits, int16_t* aux1, int16_t* aux2, char* compression,
                             int16_t)
{
  setText(format, 6, "");
  setText(compression, 26, "");
  return withFile(name, [&](const uint8_t* d, size_t n) {
    Info info;
    int16_t r;
    // The first test that matches wins. TGA comes last and is also chosen by the name's extension,
    // since its data is not tested for a signature until everything else has failed.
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
    // On failure the numeric outputs are left untouched.
    if (r < 1)
      return r;
    setText(format, 6, info.format);
    setText(compression, 26, info.compression);
    putOut(width, info.width);
    putOut(height, info.height);
    putOut(bits, info.bits);
    putOut(aux1, info.aux1);
    putOut(aux2, info.aux2);
    return int16_t(1);
  });
}

} // extern "C"
