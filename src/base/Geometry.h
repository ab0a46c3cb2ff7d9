#pragma once
// A screen rectangle in the system's convention (right and bottom outside), for every
// layer that places or measures windows without Win32.
namespace tovik {

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

}  // namespace tovik
