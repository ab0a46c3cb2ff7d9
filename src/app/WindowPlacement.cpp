#include "app/WindowPlacement.h"

#include <climits>
#include <cstdint>

namespace tovik {
namespace {

// The window's own size at the saved place; nothing when a side would leave the int range.
std::optional<Rect> AtSavedPlace(const HisPos& saved, const Rect& window) {
  const std::int64_t right = std::int64_t{saved.left} + window.Width();
  const std::int64_t bottom = std::int64_t{saved.top} + window.Height();
  if (right > INT_MAX || bottom > INT_MAX || right < INT_MIN || bottom < INT_MIN) return std::nullopt;
  return Rect{saved.left, saved.top, static_cast<int>(right), static_cast<int>(bottom)};
}

bool StrictlyInside(const Rect& r, const Rect& area) {
  return r.left > area.left && r.top > area.top && r.right < area.right && r.bottom < area.bottom;
}

}  // namespace

std::optional<Rect> RestoredPlacement(const std::wstring& hispos, const Rect& window, const Rect& workArea) {
  const auto saved = ParseHisPos(hispos);
  if (!saved) return std::nullopt;
  const auto r = AtSavedPlace(*saved, window);
  if (!r || !StrictlyInside(*r, workArea)) return std::nullopt;
  return r;
}

Rect HistoryPlacement(const Rect& main, const Rect& history, bool docked) {
  const int w = history.Width(), h = history.Height();
  if (!docked) return Rect{main.left, main.bottom, main.left + w, main.bottom + h};
  const int left = main.Width() > w ? main.left + (main.Width() - w) / 2 : main.left;
  return Rect{left, main.top - h, left + w, main.top};
}

std::optional<Rect> CHistoryFollower::OnMainMoved(const Rect& main, const Rect& history, bool docked, bool dragging) {
  if (m_moves < kFollowedStartMoves) ++m_moves;
  else if (!dragging) return std::nullopt;
  const Rect target = HistoryPlacement(main, history, docked);
  // Compared as a whole: a straight vertical drag keeps the left edge but must still
  // carry the history window along.
  if (target == history) return std::nullopt;
  return target;
}

}  // namespace tovik
