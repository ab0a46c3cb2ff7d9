#pragma once
// The scrolling link strip as a tape: its entries one after another with a gap after
// each, repeated without end, moving left one step per tick. Widths come from whoever
// measures the texts.
#include <vector>

namespace tovik {

class CLinkTape {
 public:
  CLinkTape(std::vector<int> widths, int gap);

  void Advance(int pixels = 1);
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
};

}  // namespace tovik
