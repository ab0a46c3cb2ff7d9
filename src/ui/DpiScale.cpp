/*
 * Picks the skin scale for a DPI and scales lengths, places and font heights in integer
 * arithmetic, rounding to the nearest pixel with halves away from zero.
 */
#include "ui/DpiScale.h"

#include <cstddef>

namespace tovik {

int SkinScaleForDpi(int dpi) {
  if (dpi <= 0) return kSkinScales.front();
  // Compared in whole numbers: at 120 DPI, 100*96 = 9600 is below 12000, but 125*96 = 12000
  // reaches it, so 125% is taken.
  for (int scale : kSkinScales)
    if (scale * kBaseDpi >= dpi * 100) return scale;
  return kSkinScales.back();
}

int PictureIdOffset(int scalePercent) {
  // Below 10000 are the 100% ids; each further scale has its own ten thousand.
  for (std::size_t i = 0; i < kSkinScales.size(); ++i)
    if (kSkinScales[i] == scalePercent) return static_cast<int>(i) * 10000;
  return 0;
}

int ScaleLength(int length, int scalePercent) {
  const long long v = static_cast<long long>(length) * scalePercent;
  // Negative lengths round like positive ones: 3 at 150% is 450, giving 5, and -3 gives -5.
  return static_cast<int>(v >= 0 ? (v + 50) / 100 : -((-v + 50) / 100));
}

Rect ScalePlace(int x, int y, int w, int h, int scalePercent) {
  const int left = ScaleLength(x, scalePercent), top = ScaleLength(y, scalePercent);
  return Rect{left, top, left + ScaleLength(w, scalePercent), top + ScaleLength(h, scalePercent)};
}

int ScaleFontPixels(int pixels, int dpi) {
  if (dpi <= 0) dpi = kBaseDpi;
  return static_cast<int>((static_cast<long long>(pixels) * dpi + kBaseDpi / 2) / kBaseDpi);
}

Rect WindowRectOnDpiChange(const Rect& suggested, int fixedWidth, int fixedHeight) {
  if (fixedWidth <= 0 || fixedHeight <= 0) return suggested;
  return Rect{suggested.left, suggested.top, suggested.left + fixedWidth, suggested.top + fixedHeight};
}

}  // namespace tovik
