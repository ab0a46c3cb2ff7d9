#include <gtest/gtest.h>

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

TEST(AppRules, HisPosIsUsedOnlyWhenWholeAndWithinTheWorkArea) {
  const Rect window{0, 0, 300, 120};
  const Rect work{0, 0, 1024, 738};
  EXPECT_EQ(RestoredPlacement(L"40,50,999,999", window, work), (Rect{40, 50, 340, 170}));
  for (const wchar_t* bad : {L"", L"40,50,100", L"-5,50,100,100", L"a,b,c,d", L"40,50,100,100,7", L"900,700,1,1"})
    EXPECT_FALSE(RestoredPlacement(bad, window, work).has_value()) << bad;
  EXPECT_EQ(FormatHisPos(Rect{-8, 3, 312, 140}), L"-8,3,312,140");
}

TEST(AppRules, DurationDisplay) {
  const Rgb red{236, 0, 0}, green{0, 255, 0}, waiting{255, 0, 0};
  struct Case { std::int64_t seconds; StatusKind kind; const wchar_t* text; Rgb colour; };
  const Case cases[] = {
      {0, STATUS_INIT, L"Waiting...", waiting},
      {0, STATUS_READY, L"Ready", green},
      {0, STATUS_RECORDING, L"00:00:00", red},  // the first second of a recording
      {0, STATUS_PAUSED, L"00:00:00", red},
      {3725, STATUS_RECORDING, L"01:02:05", red},
      {86399, STATUS_RECORDING, L"23:59:59", red},
      {86400, STATUS_RECORDING, L"00:00:00", red},  // hours within the day
      {86400 + 61, STATUS_PAUSED, L"00:01:01", red},
      {2 * 86400 + 3600, STATUS_READY, L"01:00:00", red},  // a duration still shown after the stop
  };
  for (const Case& c : cases) {
    const StatusText t = DurationText(c.seconds, c.kind);
    EXPECT_EQ(t.text, c.text) << c.seconds << " kind " << c.kind;
    EXPECT_EQ(t.colour, c.colour) << c.seconds << " kind " << c.kind;
  }
  EXPECT_EQ(StatusFor(STATUS_PAUSED).text, L"Recording pause ...");
  EXPECT_EQ(StatusFor(STATUS_RECORDING).colour, (Rgb{226, 0, 0}));
  EXPECT_EQ(StatusFor(STATUS_READY).colour, (Rgb{0, 0, 0}));
}
