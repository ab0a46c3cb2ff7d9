#pragma once
// The scrolling link strip as a tape: its entries one after another with a gap after
// each, repeated without end, moving left at a steady speed however often (or late) its
// frames come. Widths come from whoever measures the texts.
#include <cstdint>
#include <vector>

namespace tovik {

class CLinkTape {
 public:
  static constexpr int kPixelsPerSecond = 40;

  CLinkTape(std::vector<int> widths, int gap);

  void Advance(int pixels = 1);
  // A frame at `nowMs` (a steady clock): moves by the whole pixels due since the last
  // frame, the rest carried to the next. The first frame after Pause only takes the time,
  // so a tape that stood still goes on from where it stopped.
  void RunTo(std::int64_t nowMs);
  void Pause() { m_running = false; }
  int Length() const { return m_length; }

  // Left edge, in strip coordinates, of each entry copy that shows in a strip `width`
  // wide, with the entry's index; for painting.
  struct Piece { int index; int left; };
  std::vector<Piece> Visible(int width) const;

  // The entry under strip coordinate x, or -1 over a gap (or with no entries).
  int EntryAt(int x) const;

 private:
  std::vector<int> m_widths;
  int m_gap;
  int m_length = 0;
  int m_offset = 0;
  bool m_running = false;
  std::int64_t m_lastMs = 0;
  std::int64_t m_carry = 0;  // pixel-milliseconds not yet a whole pixel
};

}  // namespace tovik
