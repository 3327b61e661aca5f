// ASCII DXF drawings: lines, circles, arcs, polylines and text, drawn with
// QPainter onto a white picture that spans the drawing's extents.
#pragma once

#include "../core/Core.h"

namespace velm {

// The picture's longer side, in pixels.
constexpr int kDxfLongSide = 640;

// Size the drawing is rendered at; VELM_ERR_* or 1.
int16_t dxfInfo(const uint8_t* data, size_t size, int32_t& width, int32_t& height);
int16_t decodeDxf(const uint8_t* data, size_t size, Rgb& out);

} // namespace velm
