/*
 * Fills the shared Info record for TIFF files from the tags of page 1. It also gives the other
 * readers infoFrame, which refuses sides outside 1 to VELM_MAX_SIDE before it stores the format
 * and the size.
 */
#include "../core/Tiff.h"
#include "../tiffnames.h"
#include "Readers.h"

namespace velm {

// The stored width and height fit in int16_t only if VELM_MAX_SIDE does.
int16_t infoFrame(Info& info, const char* format, int64_t w, int64_t h)
{
  if (w < 1 || h < 1 || w > VELM_MAX_SIDE || h > VELM_MAX_SIDE)
    return VELM_ERR_TOO_LARGE;
  setText(info.format, 6, format);
  info.width = int16_t(w);
  info.height = int16_t(h);
  return 1;
}

int16_t infoTiff(const uint8_t* data, size_t size, Info& info)
{
  TiffPage tp;
  const int16_t r = tiffInfo(data, size, 1, tp);
  if (r < 1)
    return r;
  setText(info.format, 6, "TIF");
  info.width = int16_t(tp.width);
  info.height = int16_t(tp.height);
  info.bits = int16_t(tp.bits);
  info.aux1 = int16_t(tp.xdpi);
  info.aux2 = int16_t(tp.ydpi);
  setText(info.compression, 26, velm_tiff_compression_name(uint16_t(tp.compression)));
  return 1;
}

} // namespace velm
