#pragma once
// Which of the skin's picture sets a screen's DPI takes, and the places, font sizes and
// window rectangle that go with it. The pictures are drawn at build time at each scale
// with the same rounding as ScaleLength, so a place scaled here lands exactly on the
// picture drawn for it.
#include <array>

#include "base/Geometry.h"

namespace tovik {

constexpr int kBaseDpi = 96;  // 100%: the DPI the skin is designed in

// The scales the skin is drawn at, in percent, smallest first.
constexpr std::array<int, 4> kSkinScales = {100, 125, 150, 200};

// The smallest drawn scale at or above `dpi` (a picture shrunk by the system blurs less
// than one enlarged, and nothing drawn for a larger screen is cut); the largest set for
// anything above it. A DPI of 0 or less (no answer from the system) takes 100%.
int SkinScaleForDpi(int dpi);

// Resource ids of one picture at a scale: the 100% id plus this offset.
int PictureIdOffset(int scalePercent);

// A length of the 100% skin at `scalePercent`, rounded to the nearest pixel (halves up).
int ScaleLength(int length, int scalePercent);

// A place of the 100% skin: its corner and its size are scaled apart, so every button
// keeps the size of its picture wherever it sits.
Rect ScalePlace(int x, int y, int w, int h, int scalePercent);

// A font's pixel height for the screen's own DPI (fonts scale smoothly, unlike pictures).
int ScaleFontPixels(int pixels, int dpi);

// WM_DPICHANGED: a window of fixed size (a skin) keeps the suggested rectangle's corner
// and takes its own size at the new scale; a resizable one takes the suggested rectangle
// as it is.
Rect WindowRectOnDpiChange(const Rect& suggested, int fixedWidth, int fixedHeight);

}  // namespace tovik
