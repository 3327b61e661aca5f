// TIFF decoding from memory, shared by ILTIF32.so and the EPS reader's
// TIFF previews.
#pragma once

#include "Core.h"

namespace velm {

struct TiffPage {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t compression = 0; // the file's Compression tag
  int bits = 0;             // bits per sample x samples per pixel
  int pages = 0;
  int xdpi = 0;
  int ydpi = 0;
};

bool isTiff(const uint8_t* data, size_t size);
// page counts from 1 and is clamped to the pages the file has.
int16_t tiffInfo(const uint8_t* data, size_t size, int page, TiffPage& info);
// Any photometric libtiff reads (bilevel in either sense, grey, palette,
// RGB, YCbCr, CMYK); transparency flattened onto white.
int16_t decodeTiff(const uint8_t* data, size_t size, int page, Rgb& out);

} // namespace velm
