/*
 * Moves a notifier through hidden, sliding in, shown and sliding out, driven only by the times
 * passed in. Tick advances the state and the shown fraction from m_since, and Frame turns that
 * fraction into a window rectangle at the work area's corner by the taskbar, with a content offset
 * so the edge nearest the screen's middle shows first.
 */
#include "ui/NotifierSlide.h"

#include <algorithm>
#include <cmath>

namespace tovik {

// The taskbar lies on the side where the work area falls short of the screen; bottom is checked
// first and is taken when they match.
TaskbarEdge TaskbarEdgeOf(const Rect& screen, const Rect& work) {
  if (work.bottom < screen.bottom) return TaskbarEdge::Bottom;
  if (work.top > screen.top) return TaskbarEdge::Top;
  if (work.left > screen.left) return TaskbarEdge::Left;
  if (work.right < screen.right) return TaskbarEdge::Right;
  return TaskbarEdge::Bottom;
}

void CNotifierSlide::Show(std::int64_t nowMs, const Rect& workArea, TaskbarEdge edge) {
  switch (m_state) {
    case State::Hidden:
      m_work = workArea;
      m_edge = edge;
      m_state = State::SlidingIn;
      m_since = nowMs;
      m_shown = 0;
      break;
    case State::SlidingIn:
      break;
    // A new notice on a shown or leaving notifier restores it at full size and restarts its stay.
    case State::Shown:
    case State::SlidingOut:
      m_state = State::Shown;
      m_since = nowMs;
      m_shown = 1;
      break;
  }
}

CNotifierSlide::State CNotifierSlide::Tick(std::int64_t nowMs) {
  const std::int64_t elapsed = std::max<std::int64_t>(0, nowMs - m_since);
  switch (m_state) {
    case State::Hidden:
      break;
    case State::SlidingIn:
      if (elapsed >= kSlideInMs) {
        m_state = State::Shown;
        // m_since moves by the exact duration rather than to nowMs, so a late tick shortens the
        // next phase instead of lengthening it, and the recursive call can pass several phases at
        // once.
        m_since += kSlideInMs;
        m_shown = 1;
        return Tick(nowMs);  // a late tick may already be past the stay
      }
      m_shown = double(elapsed) / kSlideInMs;
      break;
    case State::Shown:
      if (elapsed >= kShowMs) {
        m_state = State::SlidingOut;
        m_since += kShowMs;
        return Tick(nowMs);
      }
      break;
    case State::SlidingOut:
      if (elapsed >= kSlideOutMs) {
        m_state = State::Hidden;
        m_shown = 0;
        break;
      }
      m_shown = 1.0 - double(elapsed) / kSlideOutMs;
      break;
  }
  return m_state;
}

std::int64_t CNotifierSlide::StillFor(std::int64_t nowMs) const {
  if (m_state != State::Shown) return 0;
  // The rest of the stay, or 0 once it is overdue.
  return std::max<std::int64_t>(0, m_since + kShowMs - nowMs);
}

NotifierFrame CNotifierSlide::Frame() const {
  NotifierFrame f;
  const bool horizontal = m_edge == TaskbarEdge::Left || m_edge == TaskbarEdge::Right;
  const int full = horizontal ? m_width : m_height;
  // Rounding can never push the visible part outside 0 to the full size.
  const int out = std::clamp(static_cast<int>(std::lround(m_shown * full)), 0, full);
  f.visible = m_state != State::Hidden && out > 0;
  if (!f.visible) return f;
  const Rect& w = m_work;
  switch (m_edge) {
    case TaskbarEdge::Bottom:  // bottom-right corner, rising: the top shows first
      f.window = Rect{w.right - m_width, w.bottom - out, w.right, w.bottom};
      break;
    case TaskbarEdge::Top:  // top-right corner, dropping: the bottom shows first
      f.window = Rect{w.right - m_width, w.top, w.right, w.top + out};
      // Keeps the content's bottom at the window's bottom: height 100 with 30 out draws the
      // content at -70.
      f.contentY = out - m_height;
      break;
    case TaskbarEdge::Left:  // bottom-left corner, moving right: the right side first
      f.window = Rect{w.left, w.bottom - m_height, w.left + out, w.bottom};
      f.contentX = out - m_width;
      break;
    case TaskbarEdge::Right:  // bottom-right corner, moving left: the left side first
      f.window = Rect{w.right - out, w.bottom - m_height, w.right, w.bottom};
      break;
  }
  return f;
}

}  // namespace tovik
