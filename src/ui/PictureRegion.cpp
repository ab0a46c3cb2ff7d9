/*
 * Cuts each row into runs of pixels that differ from the key colour, and when a row's runs match
 * the row above exactly, lengthens those rectangles instead of adding new ones.
 */
#include "ui/PictureRegion.h"

namespace tovik {

// Rounds down to a multiple of 4: 13 gives 12, 8 stays 8, and a negative width gives 0, so no
// column is scanned.
int RegionWidth(int pictureWidth) { return pictureWidth < 0 ? 0 : pictureWidth / 4 * 4; }

std::vector<Rect> OpaqueRects(const PixelView& p, std::uint32_t key) {
  std::vector<Rect> out;
  // Only the RGB bits are compared, so a top byte in the key or in a pixel has no effect.
  key &= 0xFFFFFF;
  const int width = RegionWidth(p.width);
  std::size_t prevRowBegin = 0, prevRowEnd = 0;  // runs of the row above in `out`
  for (int y = 0; y < p.height; ++y) {
    const std::uint32_t* row = p.pixels + static_cast<std::size_t>(y) * p.stride;
    std::vector<Rect> runs;
    for (int x = 0; x < width;) {
      while (x < width && (row[x] & 0xFFFFFF) == key) ++x;
      const int start = x;
      while (x < width && (row[x] & 0xFFFFFF) != key) ++x;
      if (x > start) runs.push_back(Rect{start, y, x, y + 1});
    }
    // The same runs as the row above: grow those rectangles instead of adding new ones.
    bool same = runs.size() == prevRowEnd - prevRowBegin && y > 0;
    for (std::size_t i = 0; same && i < runs.size(); ++i) {
      const Rect& a = out[prevRowBegin + i];
      same = a.left == runs[i].left && a.right == runs[i].right && a.bottom == y;
    }
    if (same) {
      // The merged rectangles keep their place in out, so prevRowBegin and prevRowEnd still point
      // at them for the next row.
      for (std::size_t i = prevRowBegin; i < prevRowEnd; ++i) out[i].bottom = y + 1;
      continue;
    }
    prevRowBegin = out.size();
    out.insert(out.end(), runs.begin(), runs.end());
    prevRowEnd = out.size();
  }
  return out;
}

}  // namespace tovik
