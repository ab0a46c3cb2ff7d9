/*
 * Rectangle arithmetic for the docked strip: the invisible border per Windows version, the strip's
 * place under Skype's window, the changes to Skype's window that make room and width, and where
 * the strip picture's pieces are drawn.
 */
#include "app/DockGeometry.h"

namespace tovik {

BorderAllowance BorderAllowanceFor(bool windows8OrLater) {
  return windows8OrLater ? BorderAllowance{6, 8} : BorderAllowance{0, 0};
}

Rect DockedRect(const Rect& s, BorderAllowance a) {
  // The strip's top sits at the visible bottom: a bottom of 700 with allowance 8 gives top 692 and
  // bottom 737.
  const int top = s.bottom - a.bottom;
  return Rect{s.left + a.sides, top, s.right - a.sides, top + kStripHeight};
}

std::optional<Rect> SkypeRectWithRoom(const Rect& s, const Rect& workArea) {
  if (workArea.bottom == 0) return std::nullopt;
  // With a work-area bottom of 1040, wanted is 995; a window reaching 1010 is cut back to 995.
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

std::vector<PiecePlace> DockedPictureLayout(int width) {
  std::vector<PiecePlace> out;
  if (width <= 0) return out;
  out.push_back({DockPiece::LeftEnd, 0});
  out.push_back({DockPiece::RightEnd, width - kDockEndWidth});
  const int centre = width / 2;
  // At width 600, the left fillers run from 37 up to 295, stopping before the centre at 300.
  for (int x = kDockEndWidth; x < centre; x += kDockFillerWidth) out.push_back({DockPiece::Filler, x});
  // At width 600, the right fillers start at 552 and step down to 299; the overlap at the centre
  // lies under the middle piece.
  for (int x = width - kDockEndWidth - kDockFillerWidth; x + kDockFillerWidth > centre; x -= kDockFillerWidth)
    out.push_back({DockPiece::Filler, x});
  out.push_back({DockPiece::Middle, DockedMiddleLeft(width)});
  return out;
}

}  // namespace tovik
