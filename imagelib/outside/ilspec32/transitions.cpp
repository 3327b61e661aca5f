// The transitions of ILSPEC32.so. Each one only tells the device which
// rectangles to copy in which order and how long to wait after each step.

#include "imagelib/outside/ilspec32/ilspec32.h"

#include <algorithm>

namespace {

bool usable(const VelmFxDevice* device, const VelmDib* bitmap)
{
  return device && device->blit && bitmap && velmdib_width(bitmap) > 0 &&
         velmdib_height(bitmap) > 0;
}

void pause(VelmFxDevice* device, int32_t delay)
{
  if (device->pause)
    device->pause(device, std::max<int32_t>(delay, 0));
}

int32_t bandCount(int32_t length, int32_t thickness)
{
  return (length + thickness - 1) / thickness;
}

// Horizontal (rows) or vertical (columns) bands: the even ones, then the odd.
int32_t skipBands(VelmFxDevice* device, const VelmDib* bitmap, int32_t thickness, int32_t delay,
                  bool rows)
{
  if (!usable(device, bitmap))
    return 0;
  thickness = std::max<int32_t>(thickness, 1);
  const int32_t w = velmdib_width(bitmap);
  const int32_t h = velmdib_height(bitmap);
  const int32_t length = rows ? h : w;
  const int32_t bands = bandCount(length, thickness);
  for (int32_t parity = 0; parity < 2; ++parity) {
    for (int32_t i = parity; i < bands; i += 2) {
      const int32_t from = i * thickness;
      const int32_t size = std::min(thickness, length - from);
      if (rows)
        device->blit(device, 0, from, w, size);
      else
        device->blit(device, from, 0, size, h);
      pause(device, delay);
    }
  }
  return 1;
}

struct Grid {
  int32_t w, h, t, cols, rows;
  void blitCell(VelmFxDevice* device, int32_t col, int32_t row) const
  {
    const int32_t x = col * t;
    const int32_t y = row * t;
    device->blit(device, x, y, std::min(t, w - x), std::min(t, h - y));
  }
};

Grid gridOf(const VelmDib* bitmap, int32_t thickness)
{
  Grid g;
  g.w = velmdib_width(bitmap);
  g.h = velmdib_height(bitmap);
  g.t = std::max<int32_t>(thickness, 1);
  g.cols = bandCount(g.w, g.t);
  g.rows = bandCount(g.h, g.t);
  return g;
}

} // namespace

extern "C" {

VELM_EXPORT int32_t FXSkipHorizontal(VelmFxDevice* device, const VelmDib* bitmap, int32_t thickness,
                                     int32_t delay)
{
  return skipBands(device, bitmap, thickness, delay, true);
}

VELM_EXPORT int32_t FXSkipVertical(VelmFxDevice* device, const VelmDib* bitmap, int32_t thickness,
                                   int32_t delay)
{
  return skipBands(device, bitmap, thickness, delay, false);
}

// Square cells of thickness pixels; one diagonal of cells per step, the
// even diagonals from the top-left corner first, then the odd ones.
VELM_EXPORT int32_t FXSkipDiagonals(VelmFxDevice* device, const VelmDib* bitmap, int32_t thickness,
                                    int32_t delay)
{
  if (!usable(device, bitmap))
    return 0;
  const Grid g = gridOf(bitmap, thickness);
  const int32_t diagonals = g.cols + g.rows - 1;
  for (int32_t parity = 0; parity < 2; ++parity) {
    for (int32_t k = parity; k < diagonals; k += 2) {
      for (int32_t row = std::max<int32_t>(0, k - g.cols + 1); row <= std::min(k, g.rows - 1);
           ++row)
        g.blitCell(device, k - row, row);
      pause(device, delay);
    }
  }
  return 1;
}

// A chequerboard of cells: the light squares row by row, then the dark ones;
// one row of one colour per step.
VELM_EXPORT int32_t FXSkipDiagonalSquares(VelmFxDevice* device, const VelmDib* bitmap,
                                          int32_t thickness, int32_t delay)
{
  if (!usable(device, bitmap))
    return 0;
  const Grid g = gridOf(bitmap, thickness);
  for (int32_t parity = 0; parity < 2; ++parity) {
    for (int32_t row = 0; row < g.rows; ++row) {
      const int32_t first = (parity + row) % 2;
      if (first >= g.cols)
        continue;
      for (int32_t col = first; col < g.cols; col += 2)
        g.blitCell(device, col, row);
      pause(device, delay);
    }
  }
  return 1;
}

// Rings growing from the centre to the edges.
VELM_EXPORT int32_t FXSkipRectangles(VelmFxDevice* device, const VelmDib* bitmap, int32_t delay)
{
  if (!usable(device, bitmap))
    return 0;
  const int32_t w = velmdib_width(bitmap);
  const int32_t h = velmdib_height(bitmap);
  const int64_t n = VELM_FX_RECT_STEPS;
  VelmRect inner = {0, 0, 0, 0}; // drawn so far; empty at first
  bool any = false;
  for (int64_t s = 0; s < n; ++s) {
    const auto left = int32_t(w * (n - 1 - s) / (2 * n));
    const auto top = int32_t(h * (n - 1 - s) / (2 * n));
    const VelmRect outer = {left, top, w - left, h - top};
    if (any && outer.left == inner.left && outer.top == inner.top && outer.right == inner.right &&
        outer.bottom == inner.bottom)
      continue;
    if (!any) {
      device->blit(device, outer.left, outer.top, outer.right - outer.left,
                   outer.bottom - outer.top);
    } else {
      const int32_t ow = outer.right - outer.left;
      if (inner.top > outer.top)
        device->blit(device, outer.left, outer.top, ow, inner.top - outer.top);
      if (outer.bottom > inner.bottom)
        device->blit(device, outer.left, inner.bottom, ow, outer.bottom - inner.bottom);
      const int32_t ih = inner.bottom - inner.top;
      if (inner.left > outer.left)
        device->blit(device, outer.left, inner.top, inner.left - outer.left, ih);
      if (outer.right > inner.right)
        device->blit(device, inner.right, inner.top, outer.right - inner.right, ih);
    }
    pause(device, delay);
    inner = outer;
    any = true;
  }
  return 1;
}

} // extern "C"
