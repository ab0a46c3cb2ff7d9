#pragma once
// Window geometry rules of the main and history windows that do not need Win32.
#include <optional>
#include <string>

namespace tovik {

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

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

// Where the main window goes at start-up: the saved left and top with its own size, when
// that rectangle lies strictly inside the work area (a window flush with an edge of the
// work area stays where the system put it); otherwise nothing moves.
std::optional<Rect> RestoredPlacement(const std::wstring& hispos, const Rect& window, const Rect& workArea);

// The rectangle the main window returns to when docking ends: the moved window's when it
// was moved, else the saved rectangle when "hispos" names all four sides; nothing when it
// names no usable place.
std::optional<Rect> RestoredNormalRect(const std::wstring& hispos, const Rect& window, const Rect& workArea);

// Where the history window goes next to the main window, keeping its own size: not
// docked, below the main window at its left edge; docked (the main window is a strip
// under Skype), above it, centred when the main window is the wider one.
Rect HistoryPlacement(const Rect& main, const Rect& history, bool docked);

// The history window follows the main window while the user drags it and for the first
// few position changes after start-up (the system's own placing of a new window).
class CHistoryFollower {
 public:
  static constexpr int kFollowedStartMoves = 10;

  // One position change of the main window; the history window's new rectangle when it
  // must move, nullopt when it stays.
  std::optional<Rect> OnMainMoved(const Rect& main, const Rect& history, bool docked, bool dragging);

 private:
  int m_moves = 0;
};

}  // namespace tovik
