#pragma once
// Which part of a picture makes a window's shape: every pixel except those of the
// picture's transparent colour, within the picture's width rounded down to a multiple
// of 4 (whole 32-bit groups of a bitmap row).
#include <cstdint>
#include <vector>

#include "base/Geometry.h"

namespace tovik {

// Pixels as 0x00RRGGBB, rows top to bottom, `stride` pixels apart.
struct PixelView {
  const std::uint32_t* pixels = nullptr;
  int width = 0, height = 0, stride = 0;
};

int RegionWidth(int pictureWidth);

// The shape as rectangles, one run of opaque pixels each; runs that repeat on
// consecutive rows are joined into one taller rectangle.
std::vector<Rect> OpaqueRects(const PixelView& picture, std::uint32_t transparentRgb);

}  // namespace tovik
