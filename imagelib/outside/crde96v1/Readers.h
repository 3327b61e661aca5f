// The readers of CRDE96V1.so, each over a file already in memory, so the
// fuzz targets can drive them directly.
#pragma once

#include "../core/Core.h"

namespace velm {

struct Info {
  char format[6] = {};
  int16_t width = 0;
  int16_t height = 0;
  int16_t bits = 0;
  int16_t aux1 = 0; // horizontal resolution in dots per inch, 0 when unknown
  int16_t aux2 = 0; // vertical resolution
  char compression[26] = {};
};

// Decoders to RGB. A result below 1 with a picture in out means the picture
// is partial (truncated data); the caller still hands it over.
int16_t decodeBmp(const uint8_t* data, size_t size, Rgb& out);
int16_t decodePcx(const uint8_t* data, size_t size, Rgb& out);
int16_t decodeTga(const uint8_t* data, size_t size, Rgb& out);
int16_t decodePng(const uint8_t* data, size_t size, Rgb& out);
int16_t decodeGif(const uint8_t* data, size_t size, Rgb& out);
// mode 0 (192 x 128), 1 (384 x 256), 2 (768 x 512).
int16_t decodePcd(const uint8_t* data, size_t size, int mode, Rgb& out);
// render: whether a file without preview may be rendered by Ghostscript.
int16_t decodeEps(const uint8_t* data, size_t size, bool render, Rgb& out);
// Reads at the requested depth with libjpeg's own quantizer for 1, 4, 8.
int16_t readJpeg(const uint8_t* data, size_t size, int bits, int dither, VelmDib** out,
                 VelmPalette** palette);

// Format text and size of a picture of w x h; VELM_ERR_TOO_LARGE for a
// side outside 1..VELM_MAX_SIDE.
int16_t infoFrame(Info& info, const char* format, int64_t w, int64_t h);

int16_t infoBmp(const uint8_t* data, size_t size, Info& info);
int16_t infoPcx(const uint8_t* data, size_t size, Info& info);
int16_t infoTga(const uint8_t* data, size_t size, Info& info);
int16_t infoPng(const uint8_t* data, size_t size, Info& info);
int16_t infoGif(const uint8_t* data, size_t size, Info& info);
int16_t infoPcd(const uint8_t* data, size_t size, Info& info);
int16_t infoEps(const uint8_t* data, size_t size, Info& info);
int16_t infoJpeg(const uint8_t* data, size_t size, Info& info);
int16_t infoTiff(const uint8_t* data, size_t size, Info& info);

// Signature tests used by fileinfo.
bool isBmp(const uint8_t* data, size_t size);
bool isPcx(const uint8_t* data, size_t size);
bool isTga(const uint8_t* data, size_t size);
bool isPng(const uint8_t* data, size_t size);
bool isGif(const uint8_t* data, size_t size);
bool isPcd(const uint8_t* data, size_t size);
bool isEps(const uint8_t* data, size_t size);
bool isJpeg(const uint8_t* data, size_t size);
bool isTiff(const uint8_t* data, size_t size);

// Writers onto an open stream. quality 1..100, smoothing 0..100; bits 1
// writes one greyscale component.
int16_t writeJpeg(FILE* file, const VelmDib* dib, const VelmPalette* palette, int quality,
                  int smoothing, int bits);
// bits 0 (VGA palette), 1, 4 or 8.
int16_t writeGif(FILE* file, const VelmDib* dib, const VelmPalette* palette, int bits);

} // namespace velm
