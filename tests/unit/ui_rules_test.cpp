// Rules of the owner-drawn controls and popups that need no window.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ui/Covering.h"
#include "ui/DpiScale.h"
#include "ui/LevelMeterScale.h"
#include "ui/LinkTape.h"
#include "ui/NotifierSlide.h"
#include "ui/PictureRegion.h"

using namespace tovik;

namespace {
const Rect kScreen{0, 0, 1920, 1080};
using State = CNotifierSlide::State;
}  // namespace

TEST(NotifierSlide, TaskbarEdgeFromTheWorkArea) {
  struct Case { Rect work; TaskbarEdge edge; };
  const Case cases[] = {
      {Rect{0, 0, 1920, 1040}, TaskbarEdge::Bottom},
      {Rect{0, 40, 1920, 1080}, TaskbarEdge::Top},
      {Rect{62, 0, 1920, 1080}, TaskbarEdge::Left},
      {Rect{0, 0, 1858, 1080}, TaskbarEdge::Right},
      {Rect{0, 0, 1920, 1080}, TaskbarEdge::Bottom},  // hidden taskbar
  };
  for (const Case& c : cases) EXPECT_EQ(TaskbarEdgeOf(kScreen, c.work), c.edge) << c.work.left << "," << c.work.top;
}

TEST(NotifierSlide, SlidesOutOfEachTaskbarEdge) {
  // Popup 200 x 100; half-way through the slide-in, and fully out.
  struct Case { TaskbarEdge edge; Rect work; NotifierFrame half, full; };
  const Case cases[] = {
      {TaskbarEdge::Bottom, Rect{0, 0, 1920, 1040},
       {true, Rect{1720, 990, 1920, 1040}, 0, 0}, {true, Rect{1720, 940, 1920, 1040}, 0, 0}},
      {TaskbarEdge::Top, Rect{0, 40, 1920, 1080},
       {true, Rect{1720, 40, 1920, 90}, 0, -50}, {true, Rect{1720, 40, 1920, 140}, 0, 0}},
      {TaskbarEdge::Left, Rect{62, 0, 1920, 1080},
       {true, Rect{62, 980, 162, 1080}, -100, 0}, {true, Rect{62, 980, 262, 1080}, 0, 0}},
      {TaskbarEdge::Right, Rect{0, 0, 1858, 1080},
       {true, Rect{1758, 980, 1858, 1080}, 0, 0}, {true, Rect{1658, 980, 1858, 1080}, 0, 0}},
  };
  for (const Case& c : cases) {
    CNotifierSlide s(200, 100);
    s.Show(1000, c.work, c.edge);
    EXPECT_EQ(s.Tick(1250), State::SlidingIn);
    EXPECT_EQ(s.Frame(), c.half) << int(c.edge);
    EXPECT_EQ(s.Tick(1500), State::Shown);
    EXPECT_EQ(s.Frame(), c.full) << int(c.edge);
  }
}

TEST(NotifierSlide, StaysSixSecondsThenSlidesAwayAndHides) {
  CNotifierSlide s(200, 100);
  const Rect work{0, 0, 1920, 1040};
  EXPECT_FALSE(s.Frame().visible);
  s.Show(0, work, TaskbarEdge::Bottom);
  EXPECT_EQ(s.Tick(0), State::SlidingIn);
  EXPECT_FALSE(s.Frame().visible);  // nothing out yet
  EXPECT_EQ(s.StillFor(250), 0) << "sliding in";
  EXPECT_EQ(s.Tick(500), State::Shown);
  EXPECT_EQ(s.StillFor(500), 6000) << "the whole stay";
  EXPECT_EQ(s.Tick(6499), State::Shown);
  EXPECT_EQ(s.StillFor(6499), 1);
  EXPECT_EQ(s.Tick(6500), State::SlidingOut);
  EXPECT_EQ(s.Tick(6875), State::SlidingOut);
  EXPECT_EQ(s.StillFor(6875), 0);
  EXPECT_EQ(s.Frame().window, (Rect{1720, 1015, 1920, 1040}));
  EXPECT_EQ(s.Tick(7000), State::Hidden);
  EXPECT_FALSE(s.Frame().visible);
  // A timer that fires late skips the states it slept through.
  s.Show(10000, work, TaskbarEdge::Bottom);
  EXPECT_EQ(s.Tick(10000 + 500 + 6000 + 100), State::SlidingOut);
}

TEST(NotifierSlide, ShowAgainInEachState) {
  const Rect work{0, 0, 1920, 1040};
  const Rect full{1720, 940, 1920, 1040};
  // While sliding in: the slide carries on at its pace.
  CNotifierSlide in(200, 100);
  in.Show(0, work, TaskbarEdge::Bottom);
  in.Tick(200);
  in.Show(200, work, TaskbarEdge::Bottom);
  EXPECT_EQ(in.Tick(400), State::SlidingIn);
  EXPECT_EQ(in.Frame().window, (Rect{1720, 960, 1920, 1040}));
  EXPECT_EQ(in.Tick(500), State::Shown);
  // While shown: the six seconds start again.
  CNotifierSlide shown(200, 100);
  shown.Show(0, work, TaskbarEdge::Bottom);
  shown.Tick(500);
  shown.Tick(4000);
  shown.Show(4000, work, TaskbarEdge::Bottom);
  EXPECT_EQ(shown.Tick(9999), State::Shown);
  EXPECT_EQ(shown.Tick(10000), State::SlidingOut);
  // While sliding out: fully back at once, and the six seconds start again.
  CNotifierSlide out(200, 100);
  out.Show(0, work, TaskbarEdge::Bottom);
  out.Tick(500);
  EXPECT_EQ(out.Tick(6700), State::SlidingOut);
  out.Show(6700, work, TaskbarEdge::Bottom);
  EXPECT_EQ(out.Current(), State::Shown);
  EXPECT_EQ(out.Frame().window, full);
  EXPECT_EQ(out.Tick(12699), State::Shown);
  EXPECT_EQ(out.Tick(12700), State::SlidingOut);
}

TEST(PictureRegion, WidthRoundedDownAndTransparentPixelsLeftOut) {
  struct Case { int width, expected; };
  for (const Case& c : {Case{436, 436}, Case{437, 436}, Case{439, 436}, Case{440, 440}, Case{3, 0}, Case{0, 0}})
    EXPECT_EQ(RegionWidth(c.width), c.expected) << c.width;

  // 6 x 4 picture, key K: a rounded corner at top-left, a hole in row 2, and columns
  // 4 and 5 beyond the rounded width.
  constexpr std::uint32_t K = 0xFF00FF, o = 0x123456;
  const std::vector<std::uint32_t> px = {
      K, o, o, o, o, o,
      o, o, o, o, o, o,
      o, K, o, o, K, o,
      o, o, o, o, o, o,
  };
  const PixelView view{px.data(), 6, 4, 6};
  const std::vector<Rect> rects = OpaqueRects(view, 0xFF00FF);
  const std::vector<Rect> expected = {
      Rect{1, 0, 4, 1}, Rect{0, 1, 4, 2}, Rect{0, 2, 1, 3}, Rect{2, 2, 4, 3}, Rect{0, 3, 4, 4}};
  EXPECT_EQ(rects, expected);
  // Rows that repeat become one rectangle; the alpha byte is not part of the colour.
  const std::vector<std::uint32_t> plain(8 * 3, 0xFF000000u | o);
  EXPECT_EQ(OpaqueRects(PixelView{plain.data(), 8, 3, 8}, 0xFF00FF), (std::vector<Rect>{Rect{0, 0, 8, 3}}));
  const std::vector<std::uint32_t> keyed(8 * 3, 0xFF000000u | K);
  EXPECT_TRUE(OpaqueRects(PixelView{keyed.data(), 8, 3, 8}, 0xFF00FF).empty());
}

TEST(LevelMeter, TwentyBlocksOverTheRange) {
  struct Case { std::int64_t level; int blocks; };
  for (const Case& c : {Case{0, 0}, Case{25, 0}, Case{26, 1}, Case{256, 10}, Case{511, 19}, Case{512, 20},
                        Case{70000, 20}, Case{-3, 0}})
    EXPECT_EQ(LitBlocks(c.level), c.blocks) << c.level;
}

TEST(Covering, AStripIsCoveredOnlyWhenWindowsAboveItHideAllOfIt) {
  const Rect strip{100, 10, 400, 30};
  struct Case {
    const char* what;
    std::vector<Rect> above;
    bool covered;
  };
  const Case cases[] = {
      {"nothing above", {}, false},
      {"one window over all of it", {{0, 0, 800, 600}}, true},
      {"exactly its own size", {strip}, true},
      {"one pixel left out at the right", {{0, 0, 399, 600}}, false},
      {"one pixel row left out at the top", {{0, 11, 800, 600}}, false},
      {"two windows side by side, edge to edge", {{0, 0, 250, 600}, {250, 0, 800, 600}}, true},
      {"two windows with a one-pixel gap between", {{0, 0, 250, 600}, {251, 0, 800, 600}}, false},
      {"four windows around a hole", {{0, 0, 800, 15}, {0, 25, 800, 600}, {0, 0, 200, 600}, {210, 0, 800, 600}}, false},
      {"four overlapping quarters", {{0, 0, 260, 22}, {240, 0, 800, 22}, {0, 18, 260, 600}, {240, 18, 800, 600}}, true},
      {"windows elsewhere on the screen", {{500, 0, 900, 600}, {0, 40, 800, 600}}, false},
      {"an empty window", {{100, 10, 100, 30}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(RectCovered(strip, c.above), c.covered) << c.what;
}

TEST(LinkTape, ScrollsAndFindsTheEntryUnderTheMouse) {
  CLinkTape tape({100, 50, 80}, 20);  // tape: [0,100) gap [120,170) gap [190,270) gap, length 290
  EXPECT_EQ(tape.Length(), 290);
  struct Case { int advance, x, entry; };
  const Case cases[] = {
      {0, 0, 0}, {0, 99, 0}, {0, 100, -1}, {0, 120, 1}, {0, 200, 2}, {0, 285, -1},
      {0, 290, 0},        // the tape repeats
      {110, 15, 1},       // after scrolling 110 pixels, entry 1 starts at x 10
      {110, 5, -1},
      {200 + 290, 0, 2},  // the offset wraps
  };
  for (const Case& c : cases) {
    CLinkTape t({100, 50, 80}, 20);
    t.Advance(c.advance);
    EXPECT_EQ(t.EntryAt(c.x), c.entry) << c.advance << " @" << c.x;
  }
  tape.Advance(110);
  const auto pieces = tape.Visible(200);
  ASSERT_GE(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].index, 1);
  EXPECT_EQ(pieces[0].left, 10);
  EXPECT_EQ(pieces[1].index, 2);
  EXPECT_EQ(pieces[1].left, 80);
  EXPECT_TRUE(CLinkTape({}, 5).Visible(100).empty());
  EXPECT_EQ(CLinkTape({}, 5).EntryAt(3), -1);
}

TEST(LinkTape, MovesAtOneSpeedHoweverItsFramesCome) {
  // One entry as long as the tape: the first piece's left edge is minus the offset.
  const auto offset = [](const CLinkTape& t) { return -t.Visible(10).front().left; };
  struct Case { const char* what; std::vector<std::int64_t> frames; int pixels; };
  const Case cases[] = {
      {"every 25 ms", {0, 25, 50, 75, 100, 500, 975, 1000}, 40},
      {"on a 15.6 ms tick, 50 ms asked", {0, 62, 109, 172, 234, 297, 359, 422, 484, 547, 609, 672, 734, 797,
                                          859, 922, 984, 1000}, 40},
      {"one late frame", {0, 50, 900, 950, 1000}, 40},
      {"less than a pixel apart", {0, 10, 20, 30, 40, 50}, 2},
      {"a frame held up for a day", {0, 86'400'000}, 86'400 * 40 % 1000},
  };
  for (const Case& c : cases) {
    CLinkTape t({1000}, 0);
    for (std::int64_t ms : c.frames) t.RunTo(1'000'000 + ms);
    EXPECT_EQ(offset(t), c.pixels) << c.what;
  }
  // Paused (nobody sees it) it stands still, and goes on from there.
  CLinkTape t({1000}, 0);
  t.RunTo(0);
  t.RunTo(500);
  t.Pause();
  t.RunTo(60'000);
  EXPECT_EQ(offset(t), 20);
  t.RunTo(60'500);
  EXPECT_EQ(offset(t), 40);
}

TEST(DpiScale, EachDpiTakesTheNearestSetAtOrAboveIt) {
  struct Case { int dpi; int scale; };
  const Case cases[] = {
      {96, 100}, {120, 125}, {144, 150}, {192, 200},   // the four drawn scales, exactly
      {72, 100}, {97, 125}, {121, 150}, {168, 200},    // between them: the larger set
      {240, 200}, {288, 200},                           // beyond the largest: the largest
      {0, 100}, {-1, 100},                              // no answer from the system
  };
  for (const Case& c : cases) EXPECT_EQ(SkinScaleForDpi(c.dpi), c.scale) << c.dpi;
}

TEST(DpiScale, PictureIdsOfEachScaleAreApart) {
  EXPECT_EQ(PictureIdOffset(100), 0);
  EXPECT_EQ(PictureIdOffset(125), 10000);
  EXPECT_EQ(PictureIdOffset(150), 20000);
  EXPECT_EQ(PictureIdOffset(200), 30000);
  EXPECT_EQ(PictureIdOffset(175), 0);  // not a drawn scale: the 100% pictures
}

TEST(DpiScale, PlacesScaleCornerAndSizeApart) {
  struct Case { int x, y, w, h, scale; Rect place; };
  const Case cases[] = {
      {506, 7, 22, 22, 100, Rect{506, 7, 528, 29}},    // 100%: unchanged
      {506, 7, 22, 22, 150, Rect{759, 11, 792, 44}},   // 10.5 rounds up; the size is the picture's 33
      {506, 7, 22, 22, 125, Rect{633, 9, 661, 37}},    // 632.5 -> 633, 8.75 -> 9, 27.5 -> 28
      {24, 50, 204, 48, 200, Rect{48, 100, 456, 196}},
      {0, 0, 540, 204, 150, Rect{0, 0, 810, 306}},      // the whole skin
  };
  for (const Case& c : cases) EXPECT_EQ(ScalePlace(c.x, c.y, c.w, c.h, c.scale), c.place) << c.x << " at " << c.scale;
  EXPECT_EQ(ScaleLength(-7, 150), -11);  // offsets to the left round as those to the right
}

TEST(DpiScale, FontsFollowTheScreensOwnDpi) {
  struct Case { int pixels, dpi, scaled; };
  const Case cases[] = {{13, 96, 13}, {13, 120, 16}, {13, 144, 20}, {15, 168, 26}, {36, 192, 72}, {13, 0, 13}};
  for (const Case& c : cases) EXPECT_EQ(ScaleFontPixels(c.pixels, c.dpi), c.scaled) << c.pixels << "@" << c.dpi;
}

TEST(DpiScale, WindowRectangleOnADpiChange) {
  // Windows suggests 540x204 grown by 1.5 at the corner it keeps the window on the new screen.
  const Rect suggested{1900, 300, 2710, 606};
  // A skinned window keeps that corner and takes its own size at the new scale...
  EXPECT_EQ(WindowRectOnDpiChange(suggested, 810, 306), (Rect{1900, 300, 2710, 606}));
  EXPECT_EQ(WindowRectOnDpiChange(Rect{1900, 300, 2709, 605}, 810, 306), (Rect{1900, 300, 2710, 606}));
  // ...a resizable window takes the suggestion whole.
  EXPECT_EQ(WindowRectOnDpiChange(Rect{10, 20, 700, 520}, 0, 0), (Rect{10, 20, 700, 520}));
}
