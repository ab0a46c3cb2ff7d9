#pragma once
// The main window's saved place, "hispos", as text.
#include <optional>
#include <string>

#include "base/Geometry.h"

namespace tovik {

// "hispos" as read back: written "%d,%d,%d,%d" (left, top, right, bottom) at exit, read
// part by part by its leading digits. Usable when it has at least three parts and none of
// the first four is negative; parts beyond the fourth are ignored. Only left and top
// place a window; a value of three parts names no bottom.
struct HisPos {
  int left = 0, top = 0, right = 0;
  std::optional<int> bottom;
  bool operator==(const HisPos&) const = default;
};
std::optional<HisPos> ParseHisPos(const std::wstring& text);
std::wstring FormatHisPos(const Rect& r);

}  // namespace tovik
