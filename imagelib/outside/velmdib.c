/* The one place where the libraries' bitmaps and palettes are created and
 * freed. It stays loaded while any of them lives, whichever library made
 * them. */
#include "dibapi.h"

#include <stdlib.h>
#include <string.h>

VelmDib* velmdib_create(int32_t width, int32_t height, int bits)
{
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
    return NULL;
  if (width < 1 || height < 1 || width > VELM_MAX_SIDE || height > VELM_MAX_SIDE)
    return NULL;
  /* The product is taken in 64 bits so that a large width times height cannot wrap before the
     check. */
  if ((int64_t)width * height > VELM_MAX_PIXELS)
    return NULL;
  /* Rows are padded to whole 4-byte words: width 10 at 24 bits is 240 bits, (240 + 31) / 32 = 8
     words, so 32 bytes. */
  const uint64_t stride = (((uint64_t)width * (uint64_t)bits + 31u) / 32u) * 4u;
  const uint64_t size = stride * (uint64_t)height;
  VelmDib* dib = (VelmDib*)calloc(1, sizeof(VelmDib));
  if (!dib)
    return NULL;
  dib->bits = (uint8_t*)calloc(1, (size_t)size);
  /* Freeing the header here leaves nothing behind when the pixels cannot be had. */
  if (!dib->bits) {
    free(dib);
    return NULL;
  }
  dib->stride = (uint32_t)stride;
  dib->header.biSize = sizeof(VelmBitmapInfoHeader);
  dib->header.biWidth = width;
  /* A negative height marks the rows as stored top row first, as in a Windows DIB. */
  dib->header.biHeight = -height;
  dib->header.biPlanes = 1;
  dib->header.biBitCount = (uint16_t)bits;
  dib->header.biCompression = 0;
  dib->header.biSizeImage = (uint32_t)size;
  /* Indexed depths count 2^bits colours, 256 for 8 bits; 24 bits gets 0. */
  dib->header.biClrUsed = bits <= 8 ? (1u << bits) : 0u;
  return dib;
}

void velmdib_free(VelmDib* dib)
{
  if (!dib)
    return;
  free(dib->bits);
  free(dib);
}

VelmPalette* velmpal_create(int count)
{
  if (count < 0 || count > 256)
    return NULL;
  VelmPalette* p = (VelmPalette*)calloc(1, sizeof(VelmPalette));
  if (!p)
    return NULL;
  p->palVersion = 0x300;
  p->palNumEntries = (uint16_t)count;
  return p;
}

void velmpal_free(VelmPalette* palette)
{
  free(palette);
}
