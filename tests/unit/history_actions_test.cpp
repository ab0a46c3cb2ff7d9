// The history window's player states and the texts it hands to the shell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history/HistoryActions.h"

namespace tovik {
namespace {

using PB = CHistoryPlayback;

// One step of a user's session with the player and what the player must answer.
struct Step {
  // Each kind maps to one call on the player in the loop below; PositionStopped is the same
  // OnPosition call with its second argument set to true.
  enum What { Play, Opened, Stop, Position, PositionStopped } what;
  long long value;   // length for Opened, position for Position (PositionStopped: the player
                     // reports itself stopped)
  int answer;        // Play: the PlayAction; Stop, Position: 1 true, 0 false; Opened: unused
  // The state the player must report once the step is done; the loop also expects ShowsStop to be
  // true exactly when this is Playing or Paused.
  PB::State after;
};

// Each case runs on a fresh CHistoryPlayback, so no state carries from one case into the next.
TEST(HistoryPlayback, Sessions) {
  // The PlayAction values are kept as ints so they fit Step::answer beside the 0 and 1 answers of
  // the other step kinds.
  const int pause = static_cast<int>(PB::PlayAction::Pause), resume = static_cast<int>(PB::PlayAction::Resume),
            open = static_cast<int>(PB::PlayAction::Open);
  // In these cases OnPosition answers true only on the step that moves the player into Stopped.
  // Position 15000 of length 15000 answers true, and the same position again answers false.
  // Position 250 past length 200 also answers true. With length 0 or -1 no position ever ends it.
  // A stop the player reports itself answers true after 1995 of 2088, but false after 12000 of
  // 60000.
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } const cases[] = {
      {"played to its end once",
       {{Step::Play, 0, open, PB::NothingPlayed},
        {Step::Opened, 15000, 0, PB::Playing},
        {Step::Position, 500, 0, PB::Playing},
        {Step::Position, 15000, 1, PB::Stopped},
        {Step::Position, 15000, 0, PB::Stopped}}},
      {"a file the player could not open never reaches its end",
       {{Step::Play, 0, open, PB::NothingPlayed},
        {Step::Opened, 0, 0, PB::Playing},
        {Step::Position, 0, 0, PB::Playing},
        {Step::Position, 0, 0, PB::Playing},
        {Step::Stop, 0, 1, PB::Stopped}}},
      {"a negative length is no length",
       {{Step::Play, 0, open, PB::NothingPlayed}, {Step::Opened, -1, 0, PB::Playing}, {Step::Position, 0, 0, PB::Playing}}},
      {"pause, resume, pause again and stop early: not played to the end",
       {{Step::Play, 0, open, PB::NothingPlayed},
        {Step::Opened, 9000, 0, PB::Playing},
        {Step::Play, 0, pause, PB::Paused},
        {Step::Position, 9000, 0, PB::Paused},
        {Step::Play, 0, resume, PB::Playing},
        {Step::Play, 0, pause, PB::Paused},
        {Step::Stop, 0, 1, PB::Stopped},
        {Step::Stop, 0, 0, PB::Stopped},
        {Step::Position, 9000, 0, PB::Stopped}}},
      {"after a stop Play opens again",
       {{Step::Play, 0, open, PB::NothingPlayed},
        {Step::Opened, 100, 0, PB::Playing},
        {Step::Stop, 0, 1, PB::Stopped},
        {Step::Play, 0, open, PB::Stopped},
        {Step::Opened, 200, 0, PB::Playing},
        {Step::Position, 250, 1, PB::Stopped}}},
      {"stop with nothing played does nothing", {{Step::Stop, 0, 0, PB::NothingPlayed}}},
      {"a player that goes back to the start when it finishes",
       {{Step::Play, 0, open, PB::NothingPlayed},
        {Step::Opened, 2088, 0, PB::Playing},
        {Step::Position, 1015, 0, PB::Playing},
        {Step::Position, 1995, 0, PB::Playing},
        {Step::PositionStopped, 0, 1, PB::Stopped}}},
      {"a player that stops by itself far from the end has not played it",
       {{Step::Play, 0, open, PB::NothingPlayed},
        {Step::Opened, 60000, 0, PB::Playing},
        {Step::Position, 12000, 0, PB::Playing},
        {Step::PositionStopped, 0, 0, PB::Playing},
        {Step::PositionStopped, 0, 0, PB::Playing}}},
      {"stopped by itself, media of no length",
       {{Step::Play, 0, open, PB::NothingPlayed}, {Step::Opened, 0, 0, PB::Playing}, {Step::PositionStopped, 0, 0, PB::Playing}}},
  };
  // The case name labels any failure inside it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PB p;
    int i = 0;
    for (const Step& s : c.steps) {
      // The step index joins the case name, so a failure points at one step of one case.
      SCOPED_TRACE(i++);
      switch (s.what) {
        // OnPlay's PlayAction is compared as an int with the expected Open, Pause or Resume.
        case Step::Play: EXPECT_EQ(static_cast<int>(p.OnPlay()), s.answer); break;
        case Step::Opened: p.Opened(s.value); break;
        // An answer of 1 requires OnStop to return true. A second Stop, or a Stop before anything
        // was played, must return false.
        case Step::Stop: EXPECT_EQ(p.OnStop(), s.answer == 1); break;
        case Step::Position: EXPECT_EQ(p.OnPosition(s.value), s.answer == 1); break;
        case Step::PositionStopped: EXPECT_EQ(p.OnPosition(s.value, true), s.answer == 1); break;
      }
      // State and stop-button visibility are checked after every step, including steps that are
      // expected to change nothing.
      EXPECT_EQ(p.GetState(), s.after);
      EXPECT_EQ(p.ShowsStop(), s.after == PB::Playing || s.after == PB::Paused);
    }
  }
}

// The path is quoted after /select, so a comma inside it survives. An empty path, a path holding a
// double quote, or a path holding CR LF yields an empty line.
TEST(HistoryShell, RevealCommandLine) {
  struct Case {
    std::wstring path, line;
  } const cases[] = {
      {L"C:\\rec\\alice_2019.mp3", L"explorer.exe /select,\"C:\\rec\\alice_2019.mp3\""},
      {L"C:\\My Records, old\\bob.mp3", L"explorer.exe /select,\"C:\\My Records, old\\bob.mp3\""},
      // Letters outside any ANSI code page reach Explorer as they are.
      {L"C:\\rec\\\x0430\x043B\x0438\x0441\x0430_\x674E.mp3",
       L"explorer.exe /select,\"C:\\rec\\\x0430\x043B\x0438\x0441\x0430_\x674E.mp3\""},
      {L"", L""},
      {L"C:\\a\"b.mp3", L""},
      {L"C:\\a.mp3\r\nC:\\b.mp3", L""},
  };
  // Each path must give exactly the expected line, or the empty string.
  for (const Case& c : cases) EXPECT_EQ(RevealCommandLine(c.path), c.line);
  // A path longer than the old 520-byte line is still revealed.
  const std::wstring deep = L"C:\\" + std::wstring(600, L'\x0436') + L".mp3";
  // The fixed text explorer.exe /select, plus the two quotes is 12 + 9 + 2 = 23 characters. The
  // path is 3 + 600 + 4 = 607 characters, so the whole line must be 630.
  EXPECT_EQ(RevealCommandLine(deep).size(), deep.size() + 23);
}

// The lengths sit on both sides of 260 and go up to 32767, so no length cuts the path short.
TEST(HistoryShell, RecyclePathListEndsInTwoZerosAfterTheWholePath) {
  for (const std::size_t n : {1u, 259u, 260u, 261u, 1000u, 32767u}) {
    const std::wstring path = L"C:\\" + std::wstring(n, L'x');
    const std::wstring list = RecyclePathList(path);
    // Both terminating zeros must be held inside the string itself, not left to the terminator
    // that c_str adds.
    ASSERT_EQ(list.size(), path.size() + 2) << n;
    EXPECT_EQ(list.compare(0, path.size(), path), 0);
    EXPECT_EQ(list[path.size()], L'\0');
    EXPECT_EQ(list[path.size() + 1], L'\0');
    // The shell reads names up to the first empty one: exactly one name here.
    EXPECT_EQ(std::wstring(list.c_str()), path);
  }
  // An empty path yields an empty list rather than a list that starts with the end mark.
  EXPECT_TRUE(RecyclePathList(L"").empty());
  // The length 19 keeps the embedded zero and the name after it. Such a path would read as two
  // names, so the list must be empty.
  EXPECT_TRUE(RecyclePathList(std::wstring(L"C:\\a.mp3\0C:\\Windows", 19)).empty());
}

}  // namespace
}  // namespace tovik

namespace tovik {
namespace {

// A given path offers its last component, whichever separator is used. Without a path, or when the
// path ends in a separator, the name is partner_time.mp3, with recording standing in for an empty
// partner. Each of :, ? and * becomes _, so a:b?* gives a_b___7.mp3.
TEST(HistoryCopy, NameOfferedAndTheSourceRecognised) {
  struct Name {
    const wchar_t *file, *partner, *time, *offered;
  } const names[] = {
      {L"C:\\Users\\me\\Documents\\Tovik Skype Recorder\\alice_2019-03-15_10-30-00.mp3", L"alice", L"1",
       L"alice_2019-03-15_10-30-00.mp3"},
      {L"D:/rec/\u0418\u0432\u0430\u043D.mp3", L"ivan", L"1", L"\u0418\u0432\u0430\u043D.mp3"},
      {L"", L"alice,bob", L"1552645800", L"alice,bob_1552645800.mp3"},
      {L"", L"", L"7", L"recording_7.mp3"},
      {L"", L"a:b?*", L"7", L"a_b___7.mp3"},
      {L"C:\\rec\\", L"x", L"7", L"x_7.mp3"},
  };
  // The expected name labels a failing case.
  for (const Name& n : names) EXPECT_EQ(CopyFileName(n.file, n.partner, n.time), n.offered) << n.offered;

  struct Pair {
    const wchar_t *a, *b;
    bool same;
  } const pairs[] = {
      {L"C:\\Rec\\A.mp3", L"c:\\rec\\a.MP3", true},
      {L"C:\\rec\\\u0418.mp3", L"C:/REC/\u0438.mp3", true},
      {L"C:\\rec\\a.mp3", L"C:\\rec\\a.mp3.mp3", false},
      {L"C:\\rec\\a.mp3", L"D:\\rec\\a.mp3", false},
  };
  // Names compare without regard to case, also for the Cyrillic pair, and / equals \. A longer
  // extension or another drive makes the paths differ.
  for (const Pair& p : pairs) EXPECT_EQ(SameFilePath(p.a, p.b), p.same) << p.b;
}

}  // namespace
}  // namespace tovik
