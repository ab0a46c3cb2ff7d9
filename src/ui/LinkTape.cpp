/*
 * Keeps an endless repeating strip of entry widths, each followed by the gap, as an offset that
 * stays in [0, length). RunTo turns elapsed time into pixels for Advance, and Visible and EntryAt
 * map strip coordinates back through that offset.
 */
#include "ui/LinkTape.h"

namespace tovik {

CLinkTape::CLinkTape(std::vector<int> widths, int gap) : m_widths(std::move(widths)), m_gap(gap < 0 ? 0 : gap) {
  for (int& w : m_widths) {
    if (w < 0) w = 0;
    m_length += w + m_gap;
  }
}

void CLinkTape::Advance(int pixels) {
  if (m_length <= 0) return;
  // The second modulo keeps the offset non-negative for negative steps: offset 2, pixels -5,
  // length 10 gives (-3 % 10 + 10) % 10 = 7.
  m_offset = ((m_offset + pixels) % m_length + m_length) % m_length;
}

void CLinkTape::RunTo(std::int64_t nowMs) {
  if (!m_running || nowMs < m_lastMs) {  // a clock that went back starts afresh
    m_running = true;
    m_lastMs = nowMs;
    m_carry = 0;
    return;
  }
  const std::int64_t due = m_carry + (nowMs - m_lastMs) * kPixelsPerSecond;
  m_lastMs = nowMs;
  // At 40 pixels a second, 30 ms makes 1200 pixel-milliseconds: one pixel moved, 200 carried.
  m_carry = due % 1000;
  if (m_length > 0) Advance(static_cast<int>(due / 1000 % m_length));
}

std::vector<CLinkTape::Piece> CLinkTape::Visible(int width) const {
  std::vector<Piece> out;
  if (m_length <= 0) return out;
  int left = -m_offset;
  // Repeats the entries until the width is filled; a positive length makes every pass move left
  // onward.
  while (left < width) {
    for (int i = 0; i < static_cast<int>(m_widths.size()) && left < width; ++i) {
      if (left + m_widths[i] > 0) out.push_back(Piece{i, left});
      left += m_widths[i] + m_gap;
    }
  }
  return out;
}

int CLinkTape::EntryAt(int x) const {
  if (m_length <= 0) return -1;
  int pos = ((x + m_offset) % m_length + m_length) % m_length;
  for (int i = 0; i < static_cast<int>(m_widths.size()); ++i) {
    if (pos < m_widths[i]) return i;
    pos -= m_widths[i] + m_gap;
    // Below zero, x fell in the gap after entry i.
    if (pos < 0) return -1;
  }
  return -1;
}

}  // namespace tovik
