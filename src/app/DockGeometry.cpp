#include "app/DockGeometry.h"

namespace tovik {

BorderAllowance BorderAllowanceFor(bool windows8OrLater) {
  return windows8OrLater ? BorderAllowance{6, 8} : BorderAllowance{0, 0};
}

Rect DockedRect(const Rect& s, BorderAllowance a) {
  const int top = s.bottom - a.bottom;
  return Rect{s.left + a.sides, top, s.right - a.sides, top + kStripHeight};
}

std::optional<Rect> SkypeRectWithRoom(const Rect& s, const Rect& workArea) {
  if (workArea.bottom == 0) return std::nullopt;
  const int wanted = workArea.bottom - kRoomBelowSkype;
  if (s.bottom <= wanted) return std::nullopt;
  // A window whose top is already below that line would be turned inside out.
  if (wanted <= s.top) return std::nullopt;
  return Rect{s.left, s.top, s.right, wanted};
}

std::optional<Rect> WidenedForDocking(const Rect& s) {
  if (WideEnoughToDock(s)) return std::nullopt;
  return Rect{s.left, s.top, s.left + kWidenedWidth, s.bottom};
}

}  // namespace tovik
