#pragma once
// Where the docked strip goes under Skype's window, and how Skype's window is adjusted so
// the strip fits. Pure functions of rectangles; the tracker reads the rectangles.
#include <optional>
#include <vector>

#include "app/WindowPlacement.h"

namespace tovik {

inline constexpr int kStripHeight = 45;
// Below this width the strip does not dock; switching docking on widens Skype's window.
inline constexpr int kMinDockWidth = 500;
inline constexpr int kWidenedWidth = 508;
// Room kept between Skype's window and the bottom of its monitor's work area.
inline constexpr int kRoomBelowSkype = 45;

// Windows 8 and later draw an invisible resize border inside a window's rectangle.
struct BorderAllowance {
  int sides = 0;
  int bottom = 0;
};
BorderAllowance BorderAllowanceFor(bool windows8OrLater);

// The strip under Skype's window s: its visible width, starting at its visible bottom.
Rect DockedRect(const Rect& s, BorderAllowance a);

// Skype's window with its bottom kRoomBelowSkype above the work area's bottom, when it
// leaves less room than that (same left, top and width). Nothing when it leaves enough,
// when the work area is unknown (bottom 0), or when the window would have no height left.
std::optional<Rect> SkypeRectWithRoom(const Rect& s, const Rect& workArea);

// Skype's window widened to kWidenedWidth at the same left, top and height, when it is
// narrower than kMinDockWidth; nothing otherwise.
std::optional<Rect> WidenedForDocking(const Rect& s);

inline bool WideEnoughToDock(const Rect& s) { return s.Width() >= kMinDockWidth; }

// The strip's picture is put together from four pieces, all kStripHeight high.
enum class DockPiece { LeftEnd, RightEnd, Middle, Filler };
inline constexpr int kDockEndWidth = 37;
inline constexpr int kDockFillerWidth = 11;
inline constexpr int kDockMiddleWidth = 426;

struct PiecePlace {
  DockPiece piece;
  int x;
};

// Where the pieces go in a picture `width` pixels wide, in drawing order: the two ends,
// the filler from both ends towards the centre (so neither end shows a cut filler), and
// the middle piece last, centred over them.
std::vector<PiecePlace> DockedPictureLayout(int width);
// Left edge of the middle piece, which the docked controls are placed on.
inline int DockedMiddleLeft(int width) { return (width - kDockMiddleWidth) / 2; }

}  // namespace tovik
