#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "app/DockGeometry.h"
#include "app/DockingTracker.h"
#include "settings/MemoryKeyStore.h"

using namespace tovik;

TEST(DockGeometry, StripAndSkypeAdjustments) {
  const Rect work{0, 0, 1920, 1040};
  struct Case {
    const char* what;
    bool win8;
    Rect skype;
    std::optional<Rect> resized;  // Skype's window given room above the work area's bottom
    Rect strip;                   // from the resized window when there is one
  } const cases[] = {
      {"Windows 10", true, {100, 100, 900, 700}, std::nullopt, {106, 692, 894, 737}},
      {"Windows 7", false, {100, 100, 900, 700}, std::nullopt, {100, 700, 900, 745}},
      {"bottom 1020", true, {100, 100, 900, 1020}, Rect{100, 100, 900, 995}, {106, 987, 894, 1032}},
      {"exactly 45 above stays", true, {100, 100, 900, 995}, std::nullopt, {106, 987, 894, 1032}},
      {"one pixel closer is moved", false, {100, 100, 900, 996}, Rect{100, 100, 900, 995}, {100, 995, 900, 1040}},
      {"below the work area", false, {100, 600, 900, 1200}, Rect{100, 600, 900, 995}, {100, 995, 900, 1040}},
  };
  for (const Case& c : cases) {
    const auto resized = SkypeRectWithRoom(c.skype, work);
    EXPECT_EQ(resized, c.resized) << c.what;
    EXPECT_EQ(DockedRect(resized.value_or(c.skype), BorderAllowanceFor(c.win8)), c.strip) << c.what;
  }
  // An unknown work area, and a window whose top is already below the line, are left alone.
  EXPECT_EQ(SkypeRectWithRoom({100, 100, 900, 2000}, Rect{}), std::nullopt);
  EXPECT_EQ(SkypeRectWithRoom({100, 1000, 900, 1300}, work), std::nullopt);

  EXPECT_EQ(WidenedForDocking({100, 100, 500, 700}), (Rect{100, 100, 608, 700}));
  EXPECT_EQ(WidenedForDocking({100, 100, 599, 700}), (Rect{100, 100, 608, 700}));
  EXPECT_EQ(WidenedForDocking({100, 100, 600, 700}), std::nullopt);
}

// Every column of the strip's picture is covered by a piece that lies wholly inside it,
// the ends sit at the edges and the middle piece is centred over the fillers.
TEST(DockGeometry, PictureIsCoveredByWholePiecesAtEveryWidth) {
  const auto widthOf = [](DockPiece p) {
    switch (p) {
      case DockPiece::LeftEnd:
      case DockPiece::RightEnd: return kDockEndWidth;
      case DockPiece::Middle: return kDockMiddleWidth;
      default: return kDockFillerWidth;
    }
  };
  for (int width : {500, 501, 788, 1280, 1913}) {
    const std::vector<PiecePlace> places = DockedPictureLayout(width);
    std::vector<int> covered(static_cast<std::size_t>(width), 0);
    for (const PiecePlace& p : places) {
      ASSERT_GE(p.x, 0) << width;
      ASSERT_LE(p.x + widthOf(p.piece), width) << width;
      for (int x = p.x; x < p.x + widthOf(p.piece); ++x) covered[static_cast<std::size_t>(x)] = 1;
    }
    EXPECT_EQ(std::count(covered.begin(), covered.end(), 0), 0) << width;
    EXPECT_EQ(places.front().piece, DockPiece::LeftEnd);
    EXPECT_EQ(places.front().x, 0);
    EXPECT_EQ(places.back().piece, DockPiece::Middle) << "drawn last, on top";
    EXPECT_EQ(places.back().x, (width - 426) / 2);
    const auto right = std::find_if(places.begin(), places.end(), [](const PiecePlace& p) { return p.piece == DockPiece::RightEnd; });
    ASSERT_NE(right, places.end());
    EXPECT_EQ(right->x, width - 37);
  }
}

namespace {

// Other programs' windows: a list the test edits, rectangles that moves change.
struct FakeWindow {
  TopLevelWindow info;
  Rect rect;
  bool minimized = false;
};

class CFakeWindows final : public ISkypeWindowPort {
 public:
  std::vector<FakeWindow> windows;
  std::map<std::uint32_t, std::wstring> exeNames;
  Rect work{0, 0, 1920, 1040};
  std::vector<WindowId> activated;
  std::vector<std::pair<WindowId, Rect>> resized;

  FakeWindow& Add(WindowId id, std::uint32_t pid, Rect r, std::wstring cls = L"Chrome_WidgetWin_1") {
    windows.push_back({{id, pid, true, false, std::move(cls)}, r});
    return windows.back();
  }
  FakeWindow* Get(WindowId id) {
    for (FakeWindow& w : windows)
      if (w.info.id == id) return &w;
    return nullptr;
  }
  void Close(WindowId id) { std::erase_if(windows, [id](const FakeWindow& w) { return w.info.id == id; }); }

  int enumerations = 0;
  std::vector<TopLevelWindow> TopLevelWindows() override {
    ++enumerations;
    std::vector<TopLevelWindow> out;
    for (const FakeWindow& w : windows) out.push_back(w.info);
    return out;
  }
  std::wstring ProcessExeName(std::uint32_t pid) override { return exeNames.count(pid) ? exeNames[pid] : L""; }
  std::optional<Rect> WindowRect(WindowId id) override {
    if (FakeWindow* w = Get(id)) return w->rect;
    return std::nullopt;
  }
  bool IsMinimized(WindowId id) override { return Get(id) && Get(id)->minimized; }
  bool IsVisible(WindowId id) override { return Get(id) && Get(id)->info.visible; }
  Rect WorkAreaOf(WindowId) override { return work; }
  void RestoreAndActivate(WindowId id) override { activated.push_back(id); }
  void Resize(WindowId id, const Rect& r) override {
    resized.push_back({id, r});
    if (FakeWindow* w = Get(id)) w->rect = r;
  }
};

class CFakeProcesses final : public IProcessList {
 public:
  std::vector<ProcessEntry> list;
  std::map<std::uint32_t, std::uint32_t> parents;
  std::optional<std::vector<ProcessEntry>> Snapshot() override { return list; }
  std::uint32_t ParentId(std::uint32_t id) override { return parents.count(id) ? parents[id] : 0; }
  std::wstring ModuleBaseName(std::uint32_t id) override {
    for (const ProcessEntry& p : list)
      if (p.id == id) return p.exeName;
    return kUnknownModule;
  }
  std::optional<std::wstring> ExecutablePath(std::uint32_t) override { return std::nullopt; }
};

class CFakeMainWindow final : public IDockedWindow {
 public:
  Rect rect{300, 300, 662, 511};
  bool topRow = true;
  bool historyAbove = false;
  bool hidden = false;
  int shapeWidth = 0;  // 0: normal shape
  int moves = 0, shapes = 0, redraws = 0, fronts = 0;

  bool minimized = false;
  std::optional<Rect> CurrentRect() override {
    if (minimized) return std::nullopt;
    return rect;
  }
  void MoveTo(const Rect& r) override {
    rect = r;
    ++moves;
  }
  void SetDockedShape(bool docked, int width) override {
    shapeWidth = docked ? width : 0;
    ++shapes;
  }
  bool TopRowShown() override { return topRow; }
  void ShowTopRow(bool show) override { topRow = show; }
  void SetHistoryAboveAll(bool above) override { historyAbove = above; }
  void Redraw() override { ++redraws; }
  void HideWithSkype() override { hidden = true; }
  void ShowWithSkype() override {
    hidden = false;
    ++fronts;
  }
};

ProfileEnvironment Env() {
  return {[] { return std::wstring(L"C:\\d"); }, [] { return 10; }, [] { return std::wstring(L"C:\\t.exe"); }};
}

constexpr WindowId kSkype = 0x1000;
constexpr WindowId kBrowser = 0x2000;
const Rect kNormal{300, 300, 662, 511};

struct DockingFixture : ::testing::Test {
  CMemoryKeyStore store;
  CGeneralProfile profile{store, Env()};
  CFakeWindows windows;
  CFakeProcesses processes;
  CFakeMainWindow main;
  CDockingTracker tracker{windows, processes, main, profile, true};

  void SetUp() override { ASSERT_TRUE(profile.Load()); }
  // Skype's desktop client: a root started by Explorer, one child, the main window of the root.
  FakeWindow& RunSkype(Rect r) {
    processes.list = {{100, L"explorer.exe"}, {700, L"Skype.exe"}, {710, L"Skype.exe"}};
    processes.parents = {{700, 100}, {710, 700}};
    windows.Add(0x900, 710, {0, 0, 10, 10});  // a child process's window comes first
    auto& owned = windows.Add(0x901, 700, {0, 0, 10, 10});
    owned.info.owned = true;
    auto& hidden = windows.Add(0x902, 700, {0, 0, 10, 10});
    hidden.info.visible = false;
    return windows.Add(kSkype, 700, r);
  }
  int SavedStickToSkype() {
    CGeneralProfile reread(store, Env());
    reread.Load();
    return reread.sticksky;
  }
};

}  // namespace

TEST_F(DockingFixture, FindsTheRootsVisibleUnownedWindowAndActivatesItOnce) {
  windows.Add(kBrowser, 50, {0, 0, 800, 600});  // another program of the same framework, listed first
  windows.exeNames[50] = L"chrome.exe";
  RunSkype({100, 100, 900, 700});
  tracker.Start(kNormal);
  for (int i = 0; i < 3; ++i) tracker.OnTick();
  EXPECT_EQ(tracker.SkypeWindow(), kSkype);
  EXPECT_EQ(windows.activated, std::vector<WindowId>{kSkype});
  EXPECT_EQ(main.moves, 0) << "not docked: the main window stays";
  EXPECT_TRUE(windows.resized.empty());
}

TEST_F(DockingFixture, ClassSearchWithoutTheDesktopClientTakesOnlySkypePrograms) {
  struct Case {
    const char* what;
    std::vector<std::pair<WindowId, std::wstring>> windows;  // class Chrome_WidgetWin_1, exe name
    std::optional<WindowId> found;
  } const cases[] = {
      {"a browser and an editor", {{0x10, L"chrome.exe"}, {0x11, L"Code.exe"}}, std::nullopt},
      {"the store edition after a browser", {{0x10, L"chrome.exe"}, {0x12, L"SkypeApp.exe"}}, WindowId{0x12}},
      {"a Skype.exe that is no root", {{0x13, L"SKYPE.EXE"}}, WindowId{0x13}},
  };
  for (const Case& c : cases) {
    CFakeWindows w;
    CFakeProcesses p;
    CFakeMainWindow m;
    CDockingTracker t(w, p, m, profile, true);
    std::uint32_t pid = 1;
    for (const auto& [id, exe] : c.windows) {
      w.Add(id, pid, {0, 0, 800, 600});
      p.list.push_back({pid, exe});
      w.exeNames[pid++] = exe;
    }
    w.Add(0x99, 1, {0, 0, 800, 600}, L"OtherClass");
    t.OnTick();
    EXPECT_EQ(t.SkypeWindow(), c.found) << c.what;
  }
}

TEST_F(DockingFixture, NoWindowSearchWhileNoSkypeProgramRuns) {
  // The search runs five times a second all day; without a Skype process it would find
  // nothing, so the windows are not gone through at all.
  CFakeWindows w;
  CFakeProcesses p;
  CFakeMainWindow m;
  CDockingTracker t(w, p, m, profile, true);
  w.Add(0x10, 1, {0, 0, 800, 600});
  w.exeNames[1] = L"chrome.exe";
  p.list = {{1, L"chrome.exe"}, {2, L"explorer.exe"}};
  for (int i = 0; i < 5; ++i) t.OnTick();
  EXPECT_EQ(w.enumerations, 0);
  p.list.push_back({3, L"SkypeApp.exe"});
  w.Add(0x12, 3, {0, 0, 800, 600});
  w.exeNames[3] = L"SkypeApp.exe";
  t.OnTick();
  EXPECT_EQ(t.SkypeWindow(), WindowId{0x12}) << "found on the first tick a Skype program runs";
  EXPECT_EQ(w.enumerations, 1);
}

TEST_F(DockingFixture, DockedStripFollowsMovesAndResizesAndRoomIsKept) {
  FakeWindow& skype = RunSkype({100, 100, 900, 700});
  tracker.Start(kNormal);
  tracker.ToggleDocking();
  EXPECT_EQ(SavedStickToSkype(), 1);
  EXPECT_FALSE(main.topRow);
  EXPECT_TRUE(main.historyAbove);
  tracker.OnTick();
  EXPECT_EQ(main.rect, (Rect{106, 692, 894, 737}));
  EXPECT_EQ(main.shapeWidth, 788);

  const int moves = main.moves, shapes = main.shapes;
  tracker.OnTick();
  EXPECT_EQ(main.moves, moves) << "nothing changed, nothing moves";

  skype.rect = {200, 150, 1000, 750};  // moved: same width, no new shape
  tracker.OnTick();
  EXPECT_EQ(main.rect, (Rect{206, 742, 994, 787}));
  EXPECT_EQ(main.shapes, shapes);

  skype.rect = {200, 150, 900, 1020};  // resized, too close to the bottom
  tracker.OnTick();
  EXPECT_EQ(skype.rect, (Rect{200, 150, 900, 995}));
  EXPECT_EQ(main.rect, (Rect{206, 987, 894, 1032}));
  EXPECT_EQ(main.shapeWidth, 688);

  skype.rect = {200, 150, 650, 700};  // narrower than 500: the strip stays where it is
  tracker.OnTick();
  EXPECT_EQ(main.rect, (Rect{206, 987, 894, 1032}));

  skype.minimized = true;  // parked off the screen: the strip does not follow
  skype.rect = {-32000, -32000, -31840, -31970};
  tracker.OnTick();
  EXPECT_EQ(main.rect, (Rect{206, 987, 894, 1032}));
}

TEST_F(DockingFixture, RoomIsMeasuredOnSkypesOwnMonitor) {
  FakeWindow& skype = RunSkype({2000, 100, 2800, 1300});
  windows.work = {1920, 0, 3840, 1400};  // a taller second monitor
  tracker.Start(kNormal);
  tracker.ToggleDocking();
  tracker.OnTick();
  tracker.OnTick();
  EXPECT_TRUE(windows.resized.empty());
  EXPECT_EQ(skype.rect.bottom, 1300);
  EXPECT_EQ(main.rect, (Rect{2006, 1292, 2794, 1337}));
}

TEST_F(DockingFixture, SwitchingDockingOnWidensANarrowSkype) {
  FakeWindow& skype = RunSkype({100, 100, 500, 700});
  tracker.Start(kNormal);
  tracker.ToggleDocking();
  EXPECT_EQ(skype.rect, (Rect{100, 100, 608, 700}));
  tracker.OnTick();
  EXPECT_EQ(main.rect, (Rect{106, 692, 602, 737}));
}

TEST_F(DockingFixture, SkypeGoneReturnsToNormalAndDockingResumesWhenItComesBack) {
  RunSkype({100, 100, 900, 700});
  tracker.Start(kNormal);
  tracker.OnTick();
  tracker.ToggleDocking();
  tracker.OnTick();
  ASSERT_EQ(main.rect, (Rect{106, 692, 894, 737}));

  windows.Close(kSkype);
  tracker.OnTick();
  EXPECT_EQ(main.rect, kNormal);
  EXPECT_EQ(main.shapeWidth, 0);
  EXPECT_TRUE(main.topRow);
  EXPECT_FALSE(main.historyAbove);
  EXPECT_EQ(tracker.SkypeWindow(), std::nullopt);
  EXPECT_TRUE(tracker.Docked());
  EXPECT_EQ(SavedStickToSkype(), 1);
  EXPECT_FALSE(tracker.MayStorePosition());

  // Back at the same place: the strip is placed again, not taken for placed already.
  windows.Add(kSkype, 700, {100, 100, 900, 700});
  tracker.OnTick();
  EXPECT_EQ(main.rect, (Rect{106, 692, 894, 737}));
  EXPECT_EQ(main.shapeWidth, 788);
  EXPECT_FALSE(main.topRow);
}

TEST_F(DockingFixture, TicksQuicklyOnlyWhileTheStripFollowsSkypesWindow) {
  // The quick tick costs a look at Skype's window five times a second; all day in the tray
  // with no Skype (or Skype undocked) the search every few seconds is enough.
  constexpr unsigned kFollow = CDockingTracker::kPeriodMs, kSearch = CDockingTracker::kSearchPeriodMs;
  tracker.Start(kNormal);
  EXPECT_EQ(tracker.PeriodMs(), kSearch) << "no Skype, not docked";
  RunSkype({100, 100, 900, 700});
  tracker.OnTick();
  EXPECT_EQ(tracker.PeriodMs(), kSearch) << "Skype found, not docked";
  tracker.ToggleDocking();
  EXPECT_EQ(tracker.PeriodMs(), kFollow) << "docked under Skype's window";
  windows.Close(kSkype);
  tracker.OnTick();
  EXPECT_EQ(tracker.PeriodMs(), kSearch) << "docked, waiting for Skype's window";
  windows.Add(kSkype, 700, {100, 100, 900, 700});
  tracker.OnTick();
  EXPECT_EQ(tracker.PeriodMs(), kFollow) << "Skype's window back";
  tracker.ToggleDocking();
  EXPECT_EQ(tracker.PeriodMs(), kSearch) << "docking switched off";
}

TEST_F(DockingFixture, SwitchingOffReturnsToTheRectangleBeforeDocking) {
  RunSkype({100, 100, 900, 700});
  main.rect = {40, 50, 402, 261};  // moved by the user since start-up
  tracker.Start(kNormal);
  tracker.OnTick();
  tracker.ToggleDocking();
  tracker.OnTick();
  tracker.ToggleDocking();
  EXPECT_EQ(main.rect, (Rect{40, 50, 402, 261}));
  EXPECT_EQ(main.shapeWidth, 0);
  EXPECT_TRUE(main.topRow);
  EXPECT_FALSE(main.historyAbove);
  EXPECT_EQ(SavedStickToSkype(), 0);
  EXPECT_TRUE(tracker.MayStorePosition());

  // On again: straight back to the last strip.
  tracker.ToggleDocking();
  EXPECT_EQ(main.rect, (Rect{106, 692, 894, 737}));
  EXPECT_EQ(main.shapeWidth, 788);
}

TEST_F(DockingFixture, FoundWhileTheMainWindowIsMinimisedKeepsTheRectangleItHad) {
  RunSkype({100, 100, 900, 700});
  main.minimized = true;
  tracker.Start(kNormal);
  tracker.OnTick();
  tracker.ToggleDocking();
  tracker.OnTick();
  main.minimized = false;
  tracker.ToggleDocking();
  EXPECT_EQ(main.rect, kNormal);
}

TEST_F(DockingFixture, SkypeClosedWhileNotDockedLeavesTheWindowWhereTheUserPutIt) {
  RunSkype({100, 100, 900, 700});
  tracker.Start(kNormal);
  tracker.OnTick();
  main.rect = {500, 500, 862, 711};
  windows.Close(kSkype);
  tracker.OnTick();
  EXPECT_EQ(main.rect, (Rect{500, 500, 862, 711}));
  EXPECT_TRUE(main.topRow);
}

TEST_F(DockingFixture, DockingWithoutSkypeIsUndoneAndSaved) {
  windows.Add(kBrowser, 50, {0, 0, 800, 600});
  windows.exeNames[50] = L"chrome.exe";
  tracker.Start(kNormal);
  tracker.ToggleDocking();
  EXPECT_FALSE(tracker.Docked());
  EXPECT_EQ(profile.sticksky, 0);
  EXPECT_EQ(SavedStickToSkype(), 0);
  EXPECT_TRUE(main.topRow);
  EXPECT_EQ(main.rect, kNormal);
  EXPECT_TRUE(windows.activated.empty());
}

TEST_F(DockingFixture, StartingDockedFindsAndWidensSkypeAndTheTrackerDocks) {
  profile.sticksky = 1;
  FakeWindow& skype = RunSkype({100, 100, 400, 700});
  tracker.Start(kNormal);
  EXPECT_FALSE(main.topRow);
  EXPECT_EQ(windows.activated, std::vector<WindowId>{kSkype});
  EXPECT_EQ(skype.rect, (Rect{100, 100, 608, 700}));
  tracker.OnTick();
  EXPECT_EQ(main.rect, (Rect{106, 692, 602, 737}));
}

TEST_F(DockingFixture, StartingDockedWithoutSkypeShowsTheTopRowAgainAtTheFirstTick) {
  profile.sticksky = 1;
  tracker.Start(kNormal);
  EXPECT_FALSE(main.topRow);
  tracker.OnTick();
  EXPECT_TRUE(main.topRow);
  EXPECT_TRUE(tracker.Docked()) << "the setting stays; docking starts when Skype's window appears";
}

TEST_F(DockingFixture, SkypeWindowStateHidesAndShowsOnlyWhileDocked) {
  RunSkype({100, 100, 900, 700});
  tracker.Start(kNormal);
  tracker.OnSkypeWindowState(CDockingTracker::kSkypeWindowHidden);
  EXPECT_FALSE(main.hidden);
  tracker.ToggleDocking();
  tracker.OnSkypeWindowState(CDockingTracker::kSkypeWindowHidden);
  EXPECT_TRUE(main.hidden);
  tracker.OnSkypeWindowState(CDockingTracker::kSkypeWindowNormal);
  EXPECT_FALSE(main.hidden);
  EXPECT_EQ(main.fronts, 1);
}

// Skype hides to the tray (or quits) while docked: its HIDDEN notice hides the strip, then
// its window goes. Docking is over, so the main window must come back at its normal
// place; nothing else would ever show it again.
TEST_F(DockingFixture, WindowHiddenWithSkypeComesBackWhenDockingEnds) {
  struct Case {
    const char* what;
    bool switchedOff;  // else Skype's window goes away
  } const cases[] = {{"Skype's window gone", false}, {"docking switched off", true}};
  for (const Case& c : cases) {
    CFakeWindows w;
    CFakeProcesses p;
    CFakeMainWindow m;
    profile.sticksky = 0;
    CDockingTracker t(w, p, m, profile, true);
    w.Add(kSkype, 1, {100, 100, 900, 700});
    w.exeNames[1] = L"Skype.exe";
    p.list = {{1, L"Skype.exe"}};
    t.Start(kNormal);
    t.ToggleDocking();
    t.OnTick();
    t.OnSkypeWindowState(CDockingTracker::kSkypeWindowHidden);
    ASSERT_TRUE(m.hidden) << c.what;
    if (c.switchedOff) {
      t.ToggleDocking();
    } else {
      w.Close(kSkype);
      t.OnTick();
    }
    EXPECT_FALSE(m.hidden) << c.what;
    EXPECT_EQ(m.rect, kNormal) << c.what;
    EXPECT_TRUE(m.topRow) << c.what;
    EXPECT_EQ(m.fronts, 1) << c.what;
    t.OnTick();
    EXPECT_EQ(m.fronts, 1) << c.what << ": shown once";
  }
}

// Skype quitting: its window goes first, its HIDDEN notice comes after the tracker has
// given the main window back; the notice must not hide it.
TEST_F(DockingFixture, HiddenNoticeAfterSkypesWindowWentLeavesTheWindowShown) {
  RunSkype({100, 100, 900, 700});
  tracker.Start(kNormal);
  tracker.ToggleDocking();
  tracker.OnTick();
  windows.Close(kSkype);
  tracker.OnTick();
  ASSERT_EQ(main.rect, kNormal);
  tracker.OnSkypeWindowState(CDockingTracker::kSkypeWindowHidden);
  EXPECT_FALSE(main.hidden);
  EXPECT_TRUE(tracker.Docked()) << "the setting stays";
}

// Skype editions without the control interface send no window-state notice: the tracker
// sees for itself that Skype's window was minimised or hidden to the notification area,
// hides the strip, and brings it back at its place with Skype's window.
TEST_F(DockingFixture, StripGoesAndComesBackWithSkypesWindowWithoutNotices) {
  struct Case {
    const char* what;
    bool minimise;  // else hidden
  } const cases[] = {{"minimised", true}, {"hidden to the tray", false}};
  for (const Case& c : cases) {
    CFakeWindows w;
    CFakeProcesses p;
    CFakeMainWindow m;
    profile.sticksky = 0;
    CDockingTracker t(w, p, m, profile, true);
    FakeWindow& skype = w.Add(kSkype, 1, {100, 100, 900, 700});
    w.exeNames[1] = L"Skype.exe";
    p.list = {{1, L"Skype.exe"}};
    t.Start(kNormal);
    t.ToggleDocking();
    t.OnTick();
    const Rect strip{106, 692, 894, 737};
    ASSERT_EQ(m.rect, strip) << c.what;
    if (c.minimise) {
      skype.minimized = true;
      skype.rect = {-32000, -32000, -31840, -31970};
    } else {
      skype.info.visible = false;
    }
    t.OnTick();
    EXPECT_TRUE(m.hidden) << c.what;
    t.OnTick();
    EXPECT_TRUE(m.hidden) << c.what;
    EXPECT_EQ(m.rect, strip) << c.what << ": the strip waits where it was";
    skype.minimized = false;
    skype.info.visible = true;
    skype.rect = {100, 100, 900, 700};
    t.OnTick();
    EXPECT_FALSE(m.hidden) << c.what;
    EXPECT_EQ(m.fronts, 1) << c.what;
    EXPECT_EQ(m.rect, strip) << c.what;
    t.OnTick();
    EXPECT_EQ(m.fronts, 1) << c.what << ": shown once";
  }
}

// A notice that hid the strip is not undone by the tick: Skype's window may still be on
// the screen while Skype reports itself hidden.
TEST_F(DockingFixture, StripHiddenByANoticeWaitsForTheNextNotice) {
  RunSkype({100, 100, 900, 700});
  tracker.Start(kNormal);
  tracker.ToggleDocking();
  tracker.OnTick();
  tracker.OnSkypeWindowState(CDockingTracker::kSkypeWindowHidden);
  tracker.OnTick();
  EXPECT_TRUE(main.hidden);
  tracker.OnSkypeWindowState(CDockingTracker::kSkypeWindowNormal);
  EXPECT_FALSE(main.hidden);
}

TEST_F(DockingFixture, StripDraggedAwayIsPutBackAtTheNextTick) {
  RunSkype({100, 100, 900, 700});
  tracker.Start(kNormal);
  tracker.ToggleDocking();
  tracker.OnTick();
  const Rect strip{106, 692, 894, 737};
  ASSERT_EQ(main.rect, strip);
  main.rect = {400, 50, 1188, 95};  // the user dragged the strip; Skype did not move
  tracker.OnTick();
  EXPECT_EQ(main.rect, strip);
  const int moves = main.moves;
  main.minimized = true;  // a minimised main window has no rectangle to compare
  tracker.OnTick();
  EXPECT_EQ(main.moves, moves);
}
