#include "ui/Covering.h"

#include <algorithm>

namespace tovik {

bool RectCovered(const Rect& target, const std::vector<Rect>& above) {
  if (target.Width() <= 0 || target.Height() <= 0) return true;
  // The target cut into a grid at every edge of the rectangles over it: each cell is
  // either wholly inside one of them or wholly outside all.
  std::vector<int> xs{target.left, target.right}, ys{target.top, target.bottom};
  std::vector<Rect> over;
  for (const Rect& r : above) {
    const Rect c{std::max(r.left, target.left), std::max(r.top, target.top), std::min(r.right, target.right),
                 std::min(r.bottom, target.bottom)};
    if (c.Width() <= 0 || c.Height() <= 0) continue;
    over.push_back(c);
    xs.push_back(c.left), xs.push_back(c.right), ys.push_back(c.top), ys.push_back(c.bottom);
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
      bool inside = false;
      for (const Rect& c : over)
        if (c.left <= xs[i] && xs[i + 1] <= c.right && c.top <= ys[j] && ys[j + 1] <= c.bottom) inside = true;
      if (!inside) return false;
    }
  }
  return true;
}

}  // namespace tovik
