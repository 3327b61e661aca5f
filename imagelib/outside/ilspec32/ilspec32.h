/* ILSPEC32.so: transitions and the border fade.
 *
 * A transition draws its bitmap onto a device step by step: each step is
 * one or more blits of a rectangle of the bitmap to the same place on the
 * device, then a pause. The device is the caller's: the library only calls
 * its two functions, sleeps nowhere and keeps nothing once it returns, so
 * the caller may record the steps and play them later. */
#ifndef VELMISH_ILSPEC32_H
#define VELMISH_ILSPEC32_H

#include "imagelib/outside/dibapi.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VelmFxDevice {
  void* user;
  /* Copy the rectangle (x, y, width, height) of the bitmap to the same
   * place on the device. */
  void (*blit)(struct VelmFxDevice* device, int32_t x, int32_t y, int32_t width, int32_t height);
  /* End of a step: wait milliseconds before the next one. */
  void (*pause)(struct VelmFxDevice* device, int32_t milliseconds);
} VelmFxDevice;

typedef struct VelmRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} VelmRect;

/* Bands of thickness pixels (at least 1): every other band top to bottom,
 * then the ones skipped; one band per step, ceil(height / thickness) steps. */
typedef int32_t (*velm_fxskip_fn)(VelmFxDevice* device, const VelmDib* bitmap, int32_t thickness,
                                  int32_t delay);
/* Rings from the centre outward, 16 steps (fewer for a tiny bitmap). */
typedef int32_t (*velm_fxrect_fn)(VelmFxDevice* device, const VelmDib* bitmap, int32_t delay);

/* Blends the pixels inside rect toward the colour (red, green, blue) by
 * their distance from the rectangle's edge: at the edge the colour itself,
 * width pixels in and further the picture unchanged. An indexed bitmap comes
 * back as a new 24-bit one (the old bitmap and palette freed, the palette
 * NULL). Returns 1; on failure an error code with bitmap and palette
 * unchanged. */
typedef int16_t (*velm_fadebmp_fn)(VelmDib** bitmap, VelmPalette** palette, int32_t width,
                                   int32_t red, int32_t green, int32_t blue, VelmRect rect,
                                   int16_t zero, VelmProgress cb);

/* Steps the transitions make, for a bitmap of the given size. */
#define VELM_FX_RECT_STEPS 16

#ifdef __cplusplus
}
#endif

#endif
