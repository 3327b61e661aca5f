/* The interface between the image control and the four outside image
 * libraries: a plain bitmap in device-independent layout and a logical
 * palette, both created and freed only by libvelmdib.so, so that memory is
 * never freed by code of a library that has already been unloaded.
 *
 * Handles cross the C interface as pointers: an out bitmap is a VelmDib**,
 * an in/out palette a VelmPalette** (starting as NULL). */
#ifndef VELMISH_DIBAPI_H
#define VELMISH_DIBAPI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VELM_EXPORT __attribute__((visibility("default")))
#else
#define VELM_EXPORT
#endif

/* BITMAPINFOHEADER, 40 bytes. biHeight is negative: rows run top-down. */
typedef struct VelmBitmapInfoHeader {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;    /* 1, 4, 8 or 24 */
  uint32_t biCompression; /* always 0 (uncompressed) */
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed; /* entries of the colour table in use */
  uint32_t biClrImportant;
} VelmBitmapInfoHeader;

typedef struct VelmRgbQuad {
  uint8_t rgbBlue;
  uint8_t rgbGreen;
  uint8_t rgbRed;
  uint8_t rgbReserved;
} VelmRgbQuad;

/* A packed DIB: header, colour table (biClrUsed entries), then the pixel
 * rows, each padded to 4 bytes. 1 bit: most significant bit first;
 * 4 bits: high nibble first; 24 bits: blue, green, red. */
typedef struct VelmDib {
  VelmBitmapInfoHeader header;
  VelmRgbQuad colours[256];
  uint32_t stride; /* bytes per row */
  uint8_t* bits;   /* first (top) row */
} VelmDib;

/* LOGPALETTE: version 0x300, entry count, entries red, green, blue, flags. */
typedef struct VelmPaletteEntry {
  uint8_t peRed;
  uint8_t peGreen;
  uint8_t peBlue;
  uint8_t peFlags;
} VelmPaletteEntry;

typedef struct VelmPalette {
  uint16_t palVersion;
  uint16_t palNumEntries;
  VelmPaletteEntry palPalEntry[256];
} VelmPalette;

/* Progress callback: part of the interface, always NULL from the image
 * control; the libraries accept it and never call it. */
typedef int (*VelmProgress)(int percent);

/* Largest side and pixel count any library creates. */
#define VELM_MAX_SIDE 32767
#ifndef VELM_MAX_PIXELS
#define VELM_MAX_PIXELS (64L * 1024L * 1024L)
#endif

/* libvelmdib.so. velmdib_create returns NULL for a bad depth, a side below 1
 * or above VELM_MAX_SIDE, more than VELM_MAX_PIXELS pixels, or no memory.
 * The pixels start zeroed; an indexed bitmap gets a colour table of
 * 2^bits entries, all black. */
VELM_EXPORT VelmDib* velmdib_create(int32_t width, int32_t height, int bits);
VELM_EXPORT void velmdib_free(VelmDib* dib);
/* count 0..256 entries, all black; NULL for a bad count. */
VELM_EXPORT VelmPalette* velmpal_create(int count);
VELM_EXPORT void velmpal_free(VelmPalette* palette);

static inline int32_t velmdib_width(const VelmDib* d)
{
  return d->header.biWidth;
}
static inline int32_t velmdib_height(const VelmDib* d)
{
  return d->header.biHeight < 0 ? -d->header.biHeight : d->header.biHeight;
}
static inline int velmdib_bits(const VelmDib* d)
{
  return d->header.biBitCount;
}
static inline uint8_t* velmdib_row(const VelmDib* d, int32_t y)
{
  return d->bits + (size_t)y * d->stride;
}

/* The exports of the four libraries, as the bindings declare their
 * pointers. Results of readers, writers and fileinfo: 1 or more on success,
 * otherwise an error code (see ilerrors.h). */
typedef int16_t (*velm_read_fn)(const char* name, int16_t bits, int16_t dither, VelmDib** bitmap,
                                VelmPalette** palette, VelmProgress cb, int16_t zero);
typedef int16_t (*velm_readjpg_fn)(const char* name, int16_t bits, int16_t one, int16_t dither,
                                   VelmDib** bitmap, VelmPalette** palette, VelmProgress cb,
                                   int16_t zero);
typedef int16_t (*velm_readpcd_fn)(const char* name, int16_t bits, int16_t dither, uint8_t mode,
                                   VelmDib** bitmap, VelmPalette** palette, VelmProgress cb,
                                   int16_t zero);
typedef int16_t (*velm_readgif_fn)(const char* name, int16_t bits, int16_t dither, VelmDib** bitmap,
                                   VelmPalette** palette, VelmProgress cb, int16_t zero,
                                   int32_t* unused);
typedef int16_t (*velm_writejpg_fn)(const char* name, int16_t quality, int16_t smoothing,
                                    int16_t bits, const VelmDib* bitmap, const VelmPalette* palette,
                                    VelmProgress cb, int16_t zero);
typedef int16_t (*velm_writegif_fn)(const char* name, int16_t bits, const VelmDib* bitmap,
                                    const VelmPalette* palette, VelmProgress cb, int16_t zero,
                                    int32_t zero2);
/* format: 6 bytes, compression: 26 bytes, both null-terminated. */
typedef int16_t (*velm_fileinfo_fn)(const char* name, char* format, int16_t* width, int16_t* height,
                                    int16_t* bits, int16_t* aux1, int16_t* aux2, char* compression,
                                    int16_t zero);
typedef int16_t (*velm_readtif_fn)(const char* name, int16_t bits, int16_t dither, int16_t page,
                                   int16_t hundred, VelmDib** bitmap, VelmPalette** palette,
                                   VelmProgress cb, int16_t zero);
typedef int16_t (*velm_getinfo_fn)(const char* name, int16_t page, int16_t* width, int16_t* height,
                                   int16_t* compression, int32_t* scratch, int16_t* pages,
                                   int16_t* bits);
typedef int16_t (*velm_getdxfinfo_fn)(const char* name, int16_t* width, int16_t* height,
                                      int16_t* bits);
/* Every library exports its own error texts under this name: copies the
 * text of string id into buffer (at most size - 1 bytes, null-terminated)
 * and returns its length, 0 when the library has no such string. */
typedef int (*velm_errorstring_fn)(uint32_t id, char* buffer, int size);

#ifdef __cplusplus
}
#endif

#endif
