#pragma once
// The popup notifier's motion: it slides out from behind the taskbar at the corner of
// the work area, stays, and slides back. Time comes in as milliseconds from any steady
// clock, so tests step it without waiting.
#include <cstdint>

#include "base/Geometry.h"

namespace tovik {

enum class TaskbarEdge { Bottom, Top, Left, Right };

// The taskbar's edge from the screen and the work area it leaves; a work area that fills
// the screen (an auto-hidden taskbar) counts as the usual bottom.
TaskbarEdge TaskbarEdgeOf(const Rect& screen, const Rect& workArea);

struct NotifierFrame {
  bool visible = false;
  Rect window;         // screen rectangle of the part that shows
  int contentX = 0;    // where the popup's picture starts, relative to that rectangle
  int contentY = 0;
  bool operator==(const NotifierFrame&) const = default;
};

class CNotifierSlide {
 public:
  enum class State { Hidden, SlidingIn, Shown, SlidingOut };
  static constexpr std::int64_t kSlideInMs = 500;
  static constexpr std::int64_t kShowMs = 6000;
  static constexpr std::int64_t kSlideOutMs = 500;

  CNotifierSlide(int width, int height) : m_width(width), m_height(height) {}

  // A show request: from hidden it starts sliding in; while sliding in it carries on;
  // while shown the stay starts again; while sliding out it comes back fully and stays.
  void Show(std::int64_t nowMs, const Rect& workArea, TaskbarEdge edge);

  // Advances the motion to nowMs; the state after it.
  State Tick(std::int64_t nowMs);

  State Current() const { return m_state; }
  // How long nothing moves from nowMs on: the rest of the stay while shown, else 0 (it
  // moves, or there is nothing to move). The stay needs no frame timer.
  std::int64_t StillFor(std::int64_t nowMs) const;
  NotifierFrame Frame() const;

 private:
  int m_width, m_height;
  State m_state = State::Hidden;
  std::int64_t m_since = 0;   // start of the current state
  double m_shown = 0;         // how much of the popup is out, 0..1
  Rect m_work;
  TaskbarEdge m_edge = TaskbarEdge::Bottom;
};

}  // namespace tovik
