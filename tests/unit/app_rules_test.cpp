#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/StartHidden.h"
#include "app/StartupRules.h"
#include "app/StatusLine.h"
#include "app/WindowPlacement.h"

using namespace tovik;

TEST(AppRules, Windows8OrLaterFlag) {
  struct Case { unsigned major, minor; bool expected; };
  const Case cases[] = {{5, 1, false}, {6, 1, false}, {6, 2, true}, {6, 3, true}, {7, 0, false}, {10, 0, true}};
  for (const Case& c : cases) EXPECT_EQ(IsWindows8OrLater(c.major, c.minor), c.expected) << c.major << "." << c.minor;
}

TEST(AppRules, FoldersFollowTheShell) {
  EXPECT_EQ(RecordingFolderFor(L"C:\\Users\\u\\Documents"), L"C:\\Users\\u\\Documents\\Tovik Skype Recorder");
  EXPECT_EQ(DataFolderFor(L"C:\\Users\\u\\AppData\\Roaming"), L"C:\\Users\\u\\AppData\\Roaming\\Tovik\\");
  EXPECT_EQ(RecordingFolderFor(L""), L"");
  EXPECT_EQ(DataFolderFor(L""), L"");
}

TEST(AppRules, HisPosMovesTheWindowOnlyStrictlyInsideTheWorkArea) {
  const Rect window{7, 9, 307, 129};  // 300 x 120 where the system put it
  const Rect work{0, 0, 1920, 1040};
  const std::optional<Rect> stays;
  struct Case {
    const wchar_t* hispos;
    std::optional<Rect> moved;
  } const cases[] = {
      {L"100,120,460,380", Rect{100, 120, 400, 240}},
      {L"100,120,460", Rect{100, 120, 400, 240}},
      {L"100,120,460,380,-7,x", Rect{100, 120, 400, 240}},
      {L" 100px,120.9,4", Rect{100, 120, 400, 240}},
      {L"1619,919,0,0", Rect{1619, 919, 1919, 1039}},
      // Flush with an edge of the work area is not inside it.
      {L"0,0,362,130", stays},
      {L"1620,120,1,1", stays},
      {L"100,920,1,1", stays},
      {L"a,b,c,d", stays},
      {L"2147483647,2147483647,5,5", stays},
      {L"0,0,362", stays},
      // Unusable: a negative among the first four, or fewer than three parts.
      {L"100,-5,460,380", stays},
      {L"100,120,460,-380", stays},
      {L"100,120", stays},
      {L"", stays},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.hispos)));
    EXPECT_EQ(RestoredPlacement(c.hispos, window, work), c.moved);
  }
  // A work area that does not start at the origin.
  EXPECT_EQ(RestoredPlacement(L"0,0,362,130", window, Rect{-1920, -1, 0, 1040}), stays);
  EXPECT_EQ(RestoredPlacement(L"0,0,362,130", window, Rect{-1920, -1, 1920, 1040}), (Rect{0, 0, 300, 120}));
  EXPECT_EQ(FormatHisPos(Rect{-8, 3, 312, 140}), L"-8,3,312,140");
}

TEST(AppRules, DurationDisplay) {
  const Rgb red{236, 0, 0}, green{0, 255, 0}, waiting{255, 0, 0};
  struct Case { std::int64_t seconds; StatusKind kind; const wchar_t* text; Rgb colour; };
  const Case cases[] = {
      {0, StatusKind::Init, L"Waiting...", waiting},
      {0, StatusKind::Ready, L"Ready", green},
      {0, StatusKind::Recording, L"00:00:00", red},  // the first second of a recording
      {0, StatusKind::Paused, L"00:00:00", red},
      {3725, StatusKind::Recording, L"01:02:05", red},
      {86399, StatusKind::Recording, L"23:59:59", red},
      {86400, StatusKind::Recording, L"00:00:00", red},  // hours within the day
      {86400 + 61, StatusKind::Paused, L"00:01:01", red},
      {2 * 86400 + 3600, StatusKind::Ready, L"01:00:00", red},  // a duration still shown after the stop
  };
  for (const Case& c : cases) {
    const StatusText t = DurationText(c.seconds, c.kind);
    EXPECT_EQ(t.text, c.text) << c.seconds << " kind " << static_cast<int>(c.kind);
    EXPECT_EQ(t.colour, c.colour) << c.seconds << " kind " << static_cast<int>(c.kind);
  }
  EXPECT_EQ(StatusFor(StatusKind::Paused).text, L"Recording pause ...");
  EXPECT_EQ(StatusFor(StatusKind::Recording).colour, (Rgb{226, 0, 0}));
  EXPECT_EQ(StatusFor(StatusKind::Ready).colour, (Rgb{0, 0, 0}));
}

// Showings of the main window, step by step: 'e' a showing before the start-up is done,
// 'l' one after it (the dialog loop's), 'a' the program shows the window on purpose
// (tray click, a call, the docked strip). Answers: s suppressed, n suppressed with the
// "is running" notice, y shown.
TEST(AppRules, StartHiddenSuppressesShowingsUntilAsked) {
  struct Case {
    bool startHidden;
    const char* steps;
    const char* answers;
  } const cases[] = {
      {true, "el", "sn"},      // template showing, then the loop's: hidden, notice once
      {true, "eeel", "sssn"},  // a long start with many showings decides nothing by time
      {true, "elll", "snss"},  // the notice comes once
      {true, "ela", "sny"},    // the tray click shows it
      {true, "elal", "snyy"},  // and nothing is suppressed after it
      {true, "ael", "yyy"},    // a call bringing it up early ends the hiding too
      {false, "ela", "yyy"},   // off at start-up: nothing suppressed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.startHidden << " " << c.steps);
    CStartHidden start(c.startHidden);
    std::string answers;
    for (const char* s = c.steps; *s; ++s) {
      if (*s == 'a') {
        start.OnShowAsked();
        answers += start.OnShowing(true).suppress ? 's' : 'y';
        continue;
      }
      const auto d = start.OnShowing(*s == 'l');
      answers += !d.suppress ? 'y' : d.notice ? 'n' : 's';
    }
    EXPECT_EQ(answers, c.answers);
  }
}
