// The main window's rules that need no window: tray menu marks and settings, and where
// the history window goes.
#include <gtest/gtest.h>

#include "app/TrayMenu.h"
#include "app/WindowPlacement.h"

#include <optional>
#include <vector>

using namespace tovik;

// The table reads recside 0 as both sides, 1 as my side and any other value, negatives included,
// as the remote side; rectype 1 checks auto recording and sticksky 1 checks stick.
TEST(TrayMenu, ChecksFollowTheProfile) {
  struct Case { std::int32_t recside; std::uint8_t rectype, sticksky; TrayChecks expected; };
  //                                     stick  mine   remote both   auto
  const Case cases[] = {
      {0, 1, 0, TrayChecks{false, false, false, true, true}},
      {1, 1, 0, TrayChecks{false, true, false, false, true}},
      {2, 0, 1, TrayChecks{true, false, true, false, false}},
      {7, 0, 0, TrayChecks{false, false, true, false, false}},   // neither 0 nor 1: remote
      {-1, 1, 0, TrayChecks{false, false, true, false, true}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TrayMenuChecks(TraySettings{c.recside, c.rectype, c.sticksky}), c.expected) << c.recside;
}

// Sides are taken from the enum, not written as bare numbers, so the expected values follow
// RecordSide.
constexpr std::int32_t kBoth = static_cast<std::int32_t>(RecordSide::Both);
constexpr std::int32_t kMine = static_cast<std::int32_t>(RecordSide::Mine);
constexpr std::int32_t kRemote = static_cast<std::int32_t>(RecordSide::Remote);

TEST(TrayMenu, SideAndAutoRecordingCommandsChangeOnlyTheirSetting) {
  // Stick and auto recording both start at 1, so a command that touched either one would show in
  // the checks below.
  const TraySettings start{kRemote, 1, 1};
  struct Case { unsigned command; std::int32_t recside; std::uint8_t rectype; };
  const Case cases[] = {
      {TRAY_MY_SIDE, kMine, 1},
      {TRAY_REMOTE_SIDE, kRemote, 1},
      {TRAY_BOTH_SIDES, kBoth, 1},
      {TRAY_AUTO_RECORDING, kRemote, 0},
  };
  // Each side command sets recside alone; TRAY_AUTO_RECORDING flips rectype from 1 to 0, and the
  // check after the loop flips it from 0 back to 1.
  for (const Case& c : cases) {
    const auto after = ApplyTraySetting(start, c.command);
    ASSERT_TRUE(after.has_value()) << c.command;
    EXPECT_EQ(after->recside, c.recside) << c.command;
    EXPECT_EQ(after->rectype, c.rectype) << c.command;
    EXPECT_EQ(after->sticksky, 1) << c.command;
  }
  EXPECT_EQ(ApplyTraySetting(TraySettings{kBoth, 0, 0}, TRAY_AUTO_RECORDING)->rectype, 1);
  // Commands that change no profile setting give no value, and so do the stick command and the
  // unknown 1000.
  for (unsigned other : {unsigned(TRAY_EXIT), unsigned(TRAY_ABOUT), unsigned(TRAY_STICK), 1000u})
    EXPECT_FALSE(ApplyTraySetting(start, other).has_value()) << other;
}

// The history window keeps its 400 x 300 size. Free, it sits below the main window at the same
// left edge. Docked, it sits above the main window, centred when the main window is wider.
// Example: main 106..894 is 788 wide, the difference 388 halves to 194, and 106 + 194 gives left
// 300. An odd difference of 101 gives 50, so the half rounds down.
TEST(HistoryPlacement, BelowWhenFreeAboveAndCentredWhenDocked) {
  const Rect history{0, 0, 400, 300};
  struct Case { const char* name; Rect main; bool docked; Rect expected; };
  const Case cases[] = {
      {"free", Rect{100, 120, 640, 324}, false, Rect{100, 324, 500, 624}},
      {"free, narrower main", Rect{100, 120, 300, 200}, false, Rect{100, 200, 500, 500}},
      {"docked, wider main", Rect{106, 692, 894, 737}, true, Rect{300, 392, 700, 692}},
      {"docked, odd difference", Rect{0, 500, 401 + 100, 545}, true, Rect{50, 200, 450, 500}},
      {"docked, narrower main", Rect{106, 692, 306, 737}, true, Rect{106, 392, 506, 692}},
      {"docked, same width", Rect{10, 400, 410, 445}, true, Rect{10, 100, 410, 400}},
  };
  // A docked main window narrower than or as wide as the history window keeps the left edges
  // flush.
  for (const Case& c : cases) EXPECT_EQ(HistoryPlacement(c.main, history, c.docked), c.expected) << c.name;
}

// After kFollowedStartMoves moves, only a move reported as a drag (the last argument) carries the
// history window along.
TEST(HistoryPlacement, FollowsDragsAlwaysAndOtherMovesOnlyAtStart) {
  CHistoryFollower follower;
  Rect history{0, 0, 400, 300};
  // The first ten position changes carry the history window along.
  for (int i = 0; i < CHistoryFollower::kFollowedStartMoves; ++i) {
    // Each move steps 10 to the right with the main window 540 x 204, so the history window goes
    // to left 10 * i and top 224.
    const Rect main{10 * i, 20, 10 * i + 540, 224};
    const auto moved = follower.OnMainMoved(main, history, false, false);
    ASSERT_TRUE(moved.has_value()) << i;
    EXPECT_EQ(*moved, (Rect{10 * i, 224, 10 * i + 400, 524}));
    history = *moved;
  }
  // Later ones only while the user drags the main window.
  EXPECT_FALSE(follower.OnMainMoved(Rect{500, 20, 1040, 224}, history, false, false).has_value());
  // The same rectangle that gave no move without the drag flag gives one with it.
  const auto dragged = follower.OnMainMoved(Rect{500, 20, 1040, 224}, history, false, true);
  ASSERT_TRUE(dragged.has_value());
  EXPECT_EQ(*dragged, (Rect{500, 224, 900, 524}));
  // A straight vertical drag keeps the left edge, and still carries it.
  const auto down = follower.OnMainMoved(Rect{500, 60, 1040, 264}, *dragged, false, true);
  ASSERT_TRUE(down.has_value());
  EXPECT_EQ(*down, (Rect{500, 264, 900, 564}));
  // Already in place: nothing to do.
  EXPECT_FALSE(follower.OnMainMoved(Rect{500, 60, 1040, 264}, *down, false, true).has_value());
}

// The tip shows hours and minutes, not minutes and seconds: 60 s is 0:01 and 3725 s is 1:02. While
// the time is still inside the same minute, Update returns nothing.
TEST(TrayStatus, PictureAndTipFollowTheStateAndChangeOncePerMinuteWhileRecording) {
  // Each step is what the window reports (state, partner, seconds recorded); `sent` is what
  // the icon is told, empty when the shell already shows it.
  struct Step { StatusKind kind; const wchar_t* who; std::int64_t seconds; std::optional<TrayView> sent; };
  using P = TrayPicture;
  // A pause shows no time, so a later second in the pause changes nothing; going back to recording
  // shows 200 s as 0:03.
  const Step steps[] = {
      {StatusKind::Init, L"", 0, TrayView{P::Idle, L"Waiting to access Skype"}},
      {StatusKind::Ready, L"", 0, TrayView{P::Idle, L"Ready for recording"}},
      {StatusKind::Ready, L"", 0, std::nullopt},
      {StatusKind::Recording, L"alice", 0, TrayView{P::Recording, L"Recording: alice \u2014 0:00"}},
      {StatusKind::Recording, L"alice", 59, std::nullopt},
      {StatusKind::Recording, L"alice", 60, TrayView{P::Recording, L"Recording: alice \u2014 0:01"}},
      {StatusKind::Paused, L"alice", 75, TrayView{P::Paused, L"Paused"}},
      {StatusKind::Paused, L"alice", 200, std::nullopt},  // the time stands still in the tip too
      {StatusKind::Recording, L"alice", 200, TrayView{P::Recording, L"Recording: alice \u2014 0:03"}},
      {StatusKind::Recording, L"alice", 3725, TrayView{P::Recording, L"Recording: alice \u2014 1:02"}},
      // Another program's call carries the program's name; a clock set back shows no minus.
      {StatusKind::Recording, L"Zoom", -5, TrayView{P::Recording, L"Recording: Zoom \u2014 0:00"}},
      {StatusKind::Ready, L"Zoom", 0, TrayView{P::Idle, L"Ready for recording"}},
  };
  CTrayStatus status;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    EXPECT_EQ(status.Update(s.kind, s.who, s.seconds), s.sent) << "step " << i;
  }
}

TEST(TrayStatus, AnHourOfSecondTicksTellsTheShellOncePerMinute) {
  CTrayStatus status;
  std::vector<std::int64_t> toldAt;
  // Seconds 0 through 3600 cross 61 minute marks, 0, 60, ... 3600, and each mark is sent once.
  for (std::int64_t s = 0; s <= 3600; ++s)
    if (status.Update(StatusKind::Recording, L"bob", s)) toldAt.push_back(s);
  ASSERT_EQ(toldAt.size(), 61u);
  for (std::size_t i = 0; i < toldAt.size(); ++i) EXPECT_EQ(toldAt[i], std::int64_t(i) * 60);
}

TEST(TrayStatus, ALongPartnerIsShortenedAndTheTimeStays) {
  struct Case { std::wstring who; };
  // Two UTF-16 units where wchar_t is 16 bits, the first of them just where the cut falls.
  const std::wstring pair = L"\U0001F600";
  const Case cases[] = {{std::wstring(300, L'x')}, {std::wstring(115, L'y')}, {std::wstring(107, L'z') + pair + pair + pair}};
  // 754 s is 12 minutes and 34 s, which gives the 7-unit suffix " — 0:12" after the 11-unit
  // "Recording: " prefix.
  for (const Case& c : cases) {
    const TrayView v = TrayViewFor(StatusKind::Recording, c.who, 754);
    EXPECT_LE(v.tip.size(), kTrayTipChars) << v.tip.size();
    EXPECT_EQ(v.tip.substr(0, 11), L"Recording: ");
    EXPECT_EQ(v.tip.substr(v.tip.size() - 7), L" \u2014 0:12");
    // Only a partner too long to fit with prefix and suffix is cut and marked with an ellipsis.
    // The unit before the ellipsis must not be a high surrogate, so the cut never splits a pair.
    if (c.who.size() + 11 + 7 > kTrayTipChars) {
      EXPECT_NE(v.tip.find(L'\u2026'), std::wstring::npos);
      const wchar_t beforeEllipsis = v.tip[v.tip.find(L'\u2026') - 1];
      EXPECT_FALSE(sizeof(wchar_t) == 2 && beforeEllipsis >= 0xD800 && beforeEllipsis <= 0xDBFF);
    } else {
      EXPECT_EQ(v.tip, L"Recording: " + c.who + L" \u2014 0:12");
    }
  }
}
