#pragma once
// Window geometry rules of the main and history windows that do not need Win32.
#include <optional>
#include <string>

#include "base/Geometry.h"
#include "settings/HisPos.h"

namespace tovik {

// Where the main window goes at start-up: the saved left and top with its own size, when
// that rectangle lies strictly inside the work area (a window flush with an edge of the
// work area stays where the system put it); otherwise nothing moves.
std::optional<Rect> RestoredPlacement(const std::wstring& hispos, const Rect& window, const Rect& workArea);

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
