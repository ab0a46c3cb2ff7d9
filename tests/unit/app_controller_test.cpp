#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include "app/DiskSpace.h"
#include "app/RecordingController.h"
#include "app/TrayMenu.h"
#include "app_fakes.h"
#include "base/Text.h"
#include "history/RecordingJournal.h"
#include "base/UiPort.h"
#include "settings/MemoryKeyStore.h"

using namespace tovik;
using namespace tovik::app_fakes;

namespace {

struct Fixture {
  CMemoryKeyStore store;
  CGeneralProfile profile{store, ProfileEnvironment{[] { return std::wstring(L"C:\\docs"); }, [] { return 10; }, {}}};
  FakeView view;
  FakeUiQueue ui;
  FakeAudio audio;
  FakeCalls calls;
  FakeHistory history;
  // `now += n`: n seconds pass. SetWallClock: the wall clock is set (time sync, a new time
  // zone); the steady clock does not move with it.
  std::int64_t now = 1557065000;  // near 5 May 2019
  std::int64_t wallSetBy = 0;
  std::int64_t extraMs = 0;  // the steady clock's part of a second
  std::tm local{};
  CRecordingController ctl{view, ui, audio, history, profile,
                           ControllerClock{[this] { return now; }, [this](std::int64_t) { return local; },
                                           [this] { return (now - wallSetBy) * 1000 + extraMs; }}};
  // Skype's client reports its calls through its source.
  FakeSkypeClient skypeClient{calls};
  FakeSkypeShell skypeShell;
  CSkypeCallSource skype{skypeClient, ctl, skypeShell, ui};
  void SetWallClock(std::int64_t by) {
    now += by;
    wallSetBy += by;
  }
  Fixture() {
    profile.sfolder = L"C:\\rec";
    local.tm_year = 2019 - 1900; local.tm_mon = 4; local.tm_mday = 5;
    local.tm_hour = 14; local.tm_min = 3; local.tm_sec = 7;
  }
  void Status(int slot, const wchar_t* id, const wchar_t* partner, int status) {
    calls.slots[slot] = {id, partner, status};
    skype.OnCallChanged(CallChange{slot, CallChange::What::Status, status, id});
  }
  // The loop's next turn, where the finish an ended recording posted runs.
  void Finish() { ui.Turn(); }
};

}  // namespace

TEST(AppController, FileNamesFollowThePartnerAndTheStartTime) {
  struct Case { const wchar_t* partner; const wchar_t* detected; const wchar_t* file; const wchar_t* name; };
  const Case cases[] = {
      {L"echo123", L"", L"C:\\rec\\echo123_2019-05-05_14-03-07.mp3", L"echo123"},
      {L"+undisclosed_pstn:4912345", L"", L"C:\\rec\\undisclosed_pstn_2019-05-05_14-03-07.mp3", L"undisclosed_pstn"},
      {L"", L"", L"C:\\rec\\2019-05-05_14-03-07.mp3", L"2019-05-05_14-03-07"},
      {L"", L"bob.live", L"C:\\rec\\bob.live_2019-05-05_14-03-07.mp3", L"bob.live"},
      {L"a\\b/c:d*e?f\"g<h>i|j", L"", L"C:\\rec\\a-b-c-d-e-f-g-h-i-j_2019-05-05_14-03-07.mp3", L"a\\b/c:d*e?f\"g<h>i|j"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.ctl.CallChanged(DataCall(c.detected));
    // The call in progress is reported (manual mode: only the button records).
    f.profile.rectype = 0;
    if (*c.partner) f.Status(0, L"1234", c.partner, 6);
    f.ctl.OnRecordButton();
    EXPECT_EQ(f.audio.file, c.file) << c.partner;
    EXPECT_EQ(f.ctl.Info().file, c.file);
    EXPECT_EQ(f.ctl.Info().name, c.name);
    EXPECT_EQ(f.audio.state, REC_RECORDING);
  }
}

// A partner's name from Skype or its data files is not a file name: Windows reserves device
// names (also with an extension: "nul.smith" is the NUL device, which swallows the audio
// while a record is saved), control characters cannot be in a name, and a 4,095-character
// name does not fit in MAX_PATH. The start time always stays whole.
TEST(AppController, PartnerNamesBecomeFileNamesWindowsCreates) {
  const std::wstring time = L"2019-05-05_14-03-07";
  struct Case { const char* what; std::wstring partner; std::wstring base; };
  const Case cases[] = {
      {"device with an extension", L"nul.smith", L"_nul.smith_" + time},
      {"device, any case", L"Con.x", L"_Con.x_" + time},
      {"a device's name followed by the time is none", L"CON", L"CON_" + time},
      {"device before a dot", L"aux.", L"_aux._" + time},
      {"printer", L"prn.x", L"_prn.x_" + time},
      {"serial port", L"COM1.y", L"_COM1.y_" + time},
      {"parallel port", L"lpt9.z", L"_lpt9.z_" + time},
      {"spaces before the dot", L"NUL  .a", L"_NUL  .a_" + time},
      {"console", L"conin$.b", L"_conin$.b_" + time},
      {"a device's name inside a longer one", L"console.x", L"console.x_" + time},
      {"COM10 is no device", L"com10.x", L"com10.x_" + time},
      {"control characters", std::wstring(L"a") + L'\x01' + L"b\tc" + L'\x1f', L"abc_" + time},
      {"only control characters", L"\x01\x02", time},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BaseFileName(c.partner, time), c.base) << c.what;
    EXPECT_FALSE(IsDeviceName(BaseFileName(c.partner, time) + L".mp3")) << c.what;
  }
  EXPECT_TRUE(IsDeviceName(L"nul.smith_2019.mp3"));
  EXPECT_TRUE(IsDeviceName(L"LPT\x00B9.txt"));

  // 4,095 characters, in a folder of 3 and one of 100: the whole path with " (999)" and
  // ".mp3" fits in 259 characters, no name in 255, and the time is whole at the end. A
  // folder that leaves no room for the partner gets the time alone.
  const std::wstring longName(4095, L'x');
  for (std::size_t folder : {std::size_t(3), std::size_t(100)}) {
    const std::wstring base = BaseFileName(longName, time, folder);
    EXPECT_LE(folder + 1 + base.size() + 6 + 4, 259u) << folder;
    EXPECT_LE(base.size() + 6 + 4, 255u);
    EXPECT_GT(base.size(), time.size() + 100);
    EXPECT_EQ(base.substr(base.size() - time.size()), time);
  }
  EXPECT_EQ(BaseFileName(longName, time, 240), time);
  // A pair of UTF-16 units is never cut in half.
  const std::wstring emoji = L"\U0001F600";
  const std::wstring faces = [&] { std::wstring s; for (int i = 0; i < 300; ++i) s += emoji; return s; }();
  const std::wstring cut = BaseFileName(faces, time, 100);
  EXPECT_EQ(Utf8ToWide(WideToUtf8(cut)), cut);
}

// Two recordings with one partner in one local second (Stop then Start, or the hour that
// repeats when daylight saving ends): the second gets " (2)", the first file stays whole,
// and both records enter the history.
TEST(AppController, ANameThatIsTakenGetsASuffixAndTheFirstFileStaysWhole) {
  std::random_device rd;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tovik-names-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  Fixture f;
  f.profile.sfolder = Utf8ToWide(dir.string());
  f.profile.rectype = 0;  // only the button records
  f.Status(0, L"1234", L"echo123", 6);
  const std::string first(417000, 'A');
  std::vector<std::wstring> files;
  for (int i = 0; i < 3; ++i) {
    if (i == 2) f.now += 3600;  // the repeated hour: another UTC start, the same local one
    f.ctl.OnRecordButton();
    files.push_back(f.audio.file);
    // What the recording wrote (the fake engine writes nothing itself).
    std::ofstream(std::filesystem::path(WideToUtf8(f.audio.file)), std::ios::binary) << (i == 0 ? first : "B");
    f.ctl.OnRecordButton();
    f.Finish();
  }
  const std::wstring base = Utf8ToWide(dir.string()) + L"\\echo123_2019-05-05_14-03-07";
  EXPECT_EQ(files, (std::vector<std::wstring>{base + L".mp3", base + L" (2).mp3", base + L" (3).mp3"}));
  EXPECT_EQ(std::filesystem::file_size(std::filesystem::path(WideToUtf8(files[0]))), first.size());
  ASSERT_EQ(f.history.added.size(), 3u);

  // The history takes both records of the one second: their files differ.
  CRecordStore store;
  store.Open(Utf8ToWide(dir.string()) + L"/");
  for (const CRecordItem& r : f.history.added) EXPECT_EQ(store.AddRecord(r), StoreResult::Saved) << WideToUtf8(r.file);
  EXPECT_EQ(store.GetCount(), 3);
  EXPECT_EQ(f.history.added[0].time, f.history.added[1].time);
  // Natively the "\\" joining folder and name is part of the name: the files sit beside the folder.
  std::error_code ec;
  for (const std::wstring& file : files) std::filesystem::remove(std::filesystem::path(WideToUtf8(file)), ec);
  std::filesystem::remove_all(dir, ec);
}

// The profile's format reaches the audio side with its own bitrate table, names the file's
// extension and tags the recording; a fallback to the devices mid-call goes on in the format
// the file was begun in, whatever the profile says by then.
TEST(AppController, TheRecordingFormatComesFromTheProfileAndHoldsForTheCall) {
  Fixture f;
  f.profile.aformat = 1;
  f.profile.obitrate = 2;
  f.profile.capf = 0;
  f.profile.Save();
  f.Status(0, L"1234", L"echo123", 6);
  ASSERT_EQ(f.audio.starts, 1);
  EXPECT_EQ(f.audio.settings.format, RecordingFormatId::Opus);
  EXPECT_EQ(f.audio.kbps, 48);
  ASSERT_GE(f.audio.file.size(), 5u);
  EXPECT_EQ(f.audio.file.substr(f.audio.file.size() - 5), L".opus");
  EXPECT_EQ(f.audio.settings.tags.partner, L"echo123");
  EXPECT_EQ(f.audio.settings.tags.program, L"Skype");
  EXPECT_EQ(f.audio.settings.tags.startTime.size(), 19u);
  f.profile.aformat = 0;
  f.ctl.SourceAudioFailed(CallSource::SkypeClient);
  EXPECT_EQ(f.audio.handOvers, 1);
  EXPECT_EQ(f.audio.settings.format, RecordingFormatId::Opus);
  EXPECT_EQ(f.audio.kbps, 48);
}

TEST(AppController, EncoderSettingsAndSide) {
  Fixture f;
  f.profile.asample = 2;
  f.profile.abitrate = 2;
  f.profile.amode = 0;
  f.profile.recside = 1;
  f.ctl.OnRecordButton();
  EXPECT_EQ(f.audio.rate, 44100);
  EXPECT_EQ(f.audio.kbps, 96);
  EXPECT_EQ(f.audio.mode, 0);
  EXPECT_EQ(f.audio.side, 1);
  // A stored value out of range records the remote side, the one the tray menu checks
  // for it, instead of reaching the audio side as a side that matches no stream.
  for (std::int32_t stray : {3, 7, -1}) {
    Fixture g;
    g.profile.recside = stray;
    g.ctl.OnRecordButton();
    EXPECT_EQ(g.audio.side, 2) << stray;
    EXPECT_TRUE(TrayMenuChecks(TraySettings{stray, 1, 0}).remoteSide) << stray;
  }
  EXPECT_EQ(BitrateFor(5), 256);
  EXPECT_EQ(BitrateFor(6), 0);
  EXPECT_EQ(SampleRateFor(-1), 0);
  EXPECT_EQ(ChannelModeFor(3), 0);
}

TEST(AppController, AutomaticRecordingOfOneCallEntersTheHistory) {
  Fixture f;
  f.calls.incoming = false;
  f.Status(3, L"1234", L"echo123", 6);
  EXPECT_EQ(f.audio.state, REC_RECORDING);
  EXPECT_EQ(f.view.fronts, 1);  // notifycov
  EXPECT_EQ(f.view.status, StatusKind::Recording);
  for (int i = 0; i < 15; ++i) f.ctl.OnDurationTick();
  f.now += 15;
  f.Status(3, L"1234", L"echo123", 8);
  EXPECT_EQ(f.view.status, StatusKind::Ready);
  EXPECT_EQ(f.view.histories, 1);
  EXPECT_EQ(f.ctl.Duration(), 0);
  f.Finish();
  EXPECT_EQ(f.audio.state, REC_STOPPED);
  ASSERT_EQ(f.history.added.size(), 1u);
  const CRecordItem& r = f.history.added[0];
  EXPECT_EQ(r.name, L"echo123");
  EXPECT_EQ(r.type, 2);
  EXPECT_EQ(r.duration, 15);
  EXPECT_EQ(r.time, L"1557065000");
  EXPECT_EQ(r.file, L"C:\\rec\\echo123_2019-05-05_14-03-07.mp3");
  EXPECT_TRUE(r.isNew);
  EXPECT_EQ(f.calls.resets, 1);
  EXPECT_TRUE(f.ctl.Info().callIds.empty());
}

TEST(AppController, ManualModeWaitsForTheButtonAndStillStopsWithTheCall) {
  Fixture f;
  f.profile.rectype = 0;
  f.Status(0, L"77", L"alice", 6);
  EXPECT_EQ(f.audio.state, REC_IDLE);
  EXPECT_EQ(f.view.fronts, 1);
  f.ctl.OnRecordButton();
  EXPECT_EQ(f.audio.state, REC_RECORDING);
  f.Status(0, L"77", L"alice", 8);
  f.Finish();
  ASSERT_EQ(f.history.added.size(), 1u);
  EXPECT_EQ(f.history.added[0].name, L"alice");
}

TEST(AppController, TwoCallsMakeOneRecordingThatEndsWithTheLast) {
  Fixture f;
  f.Status(0, L"11", L"alice", 6);
  f.Status(1, L"12", L"bob", 6);
  EXPECT_EQ(f.audio.starts, 1);
  EXPECT_EQ(f.ctl.Info().callIds, L"11,12");
  f.Status(0, L"11", L"alice", 8);
  EXPECT_EQ(f.audio.state, REC_RECORDING);
  EXPECT_EQ(f.calls.resets, 0);
  f.Status(1, L"12", L"bob", 10);
  f.Finish();
  ASSERT_EQ(f.history.added.size(), 1u);
  EXPECT_EQ(f.history.added[0].name, L"alice,bob");
  EXPECT_EQ(f.calls.resets, 1);
}

TEST(AppController, AnEndedCallThatIsNotOursChangesNothing) {
  Fixture f;
  f.Status(0, L"11", L"alice", 6);
  f.Status(5, L"99", L"zed", 5);   // ringing: not active
  f.Status(5, L"99", L"zed", 9);   // missed; ours is still active
  EXPECT_EQ(f.audio.state, REC_RECORDING);
  f.Status(7, L"", L"", 8);        // an empty slot must not match every list
  EXPECT_EQ(f.audio.state, REC_RECORDING);
  // A call the full table does not hold, even one naming ours, is not followed.
  f.skype.OnCallChanged(CallChange{-1, CallChange::What::Status, 8, L"11"});
  f.skype.OnCallChanged(CallChange{0, CallChange::What::Partner, 8, L"11"});  // partner known: ignored
  EXPECT_EQ(f.audio.state, REC_RECORDING);
  EXPECT_TRUE(f.ui.posted.empty());
}

TEST(AppController, PauseCountsInTheHistoryButNotOnTheDisplay) {
  Fixture f;
  f.ctl.TogglePause();  // idle: nothing
  EXPECT_EQ(f.audio.state, REC_IDLE);
  f.ctl.OnRecordButton();
  for (int i = 0; i < 30; ++i) f.ctl.OnDurationTick();
  f.ctl.TogglePause();
  EXPECT_EQ(f.audio.state, REC_PAUSED);
  EXPECT_TRUE(f.view.pausePaused);
  EXPECT_FALSE(f.view.timer);
  EXPECT_EQ(f.view.status, StatusKind::Paused);
  f.ctl.TogglePause();
  EXPECT_EQ(f.audio.state, REC_RESUMED);
  EXPECT_TRUE(f.view.timer);
  for (int i = 0; i < 30; ++i) f.ctl.OnDurationTick();
  EXPECT_EQ(f.ctl.Duration(), 60);
  f.now += 120;
  f.ctl.TogglePause();
  f.ctl.OnRecordButton();  // stop while paused
  f.Finish();
  ASSERT_EQ(f.history.added.size(), 1u);
  EXPECT_EQ(f.history.added[0].duration, 120);
}

TEST(AppController, TheDurationIsTheSteadyClocksWhateverSetsTheWallClock) {
  // A 100 s call paused from its 30th to its 70th second (the pause counts), the wall clock
  // set once on the way.
  struct Case {
    const char* what;
    std::int64_t inCall, inPause;  // how far the wall clock is set
    std::int64_t extraMs;          // the call's part of a second beyond 100 s
    std::int32_t duration;
  } const cases[] = {
      {"no step", 0, 0, 0, 100},
      {"back an hour during the call", -3600, 0, 0, 100},
      {"forward a day during the call", 86400, 0, 0, 100},
      {"back an hour during the pause", 0, -3600, 0, 100},
      {"forward a day during the pause", 0, 86400, 0, 100},
      {"back an hour, then forward a day", -3600, 86400, 0, 100},
      {"100.4 s", 0, 0, 400, 100},
      {"100.6 s, back an hour", -3600, 0, 600, 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.Status(0, L"61", L"erin", 6);
    f.now += 10;
    f.SetWallClock(c.inCall);
    f.now += 20;
    f.ctl.TogglePause();
    f.now += 15;
    f.SetWallClock(c.inPause);
    f.now += 25;
    f.ctl.TogglePause();
    f.now += 30;
    f.extraMs = c.extraMs;
    f.Status(0, L"61", L"erin", 8);
    f.Finish();
    ASSERT_EQ(f.history.added.size(), 1u);
    EXPECT_EQ(f.history.added[0].duration, c.duration);
    // The start shown and stored is the wall clock's, read when the call began.
    EXPECT_EQ(f.history.added[0].time, L"1557065000");
    EXPECT_EQ(f.history.added[0].file, L"C:\\rec\\erin_2019-05-05_14-03-07.mp3");
  }
}

TEST(AppController, StateTable) {
  // Each row: the state before, the event, the state after.
  enum Event { Button, Pause, InProgress, Ended };
  struct Row { int before; Event event; int rectype; int after; };
  const Row rows[] = {
      {REC_IDLE, Button, 1, REC_RECORDING},     {REC_STOPPED, Button, 1, REC_RECORDING},
      {REC_IDLE, InProgress, 1, REC_RECORDING}, {REC_IDLE, InProgress, 0, REC_IDLE},
      {REC_IDLE, Ended, 1, REC_IDLE},           {REC_IDLE, Pause, 1, REC_IDLE},
      {REC_RECORDING, Pause, 1, REC_PAUSED},    {REC_RESUMED, Pause, 1, REC_PAUSED},
      {REC_PAUSED, Pause, 1, REC_RESUMED},      {REC_RECORDING, Button, 1, REC_STOPPED},
      {REC_PAUSED, Button, 1, REC_STOPPED},     {REC_RESUMED, Ended, 1, REC_STOPPED},
      {REC_RECORDING, InProgress, 1, REC_RECORDING},
  };
  for (const Row& r : rows) {
    Fixture f;
    f.profile.rectype = static_cast<std::uint8_t>(r.rectype);
    if (r.before != REC_IDLE && r.before != REC_STOPPED) {
      f.Status(0, L"5", L"carol", 6);
      // The recording's own state reaches the one before through the Pause button.
      const int pauses = r.before == REC_PAUSED ? 1 : r.before == REC_RESUMED ? 2 : 0;
      for (int i = 0; i < pauses; ++i) f.ctl.TogglePause();
      ASSERT_EQ(f.audio.state, r.before);
    } else {
      f.audio.state = r.before;
    }
    switch (r.event) {
      case Button: f.ctl.OnRecordButton(); break;
      case Pause: f.ctl.TogglePause(); break;
      case InProgress: f.Status(1, L"6", L"dave", 6); break;
      case Ended: f.calls.slots.erase(1); f.Status(0, L"5", L"carol", 8); break;
    }
    f.Finish();
    EXPECT_EQ(f.audio.state, r.after) << "from " << r.before << " event " << r.event;
  }
}

namespace {
struct RecordingBox : IMessageBox {
  std::vector<std::pair<std::wstring, std::wstring>> shown;  // caption, text
  void Show(const std::wstring& text, const std::wstring& caption, MessageIcon) override {
    shown.emplace_back(caption, text);
  }
};
struct BoxScope {
  RecordingBox box;
  BoxScope() { SetMessageBox(&box); }
  ~BoxScope() { SetMessageBox(nullptr); }
};
}  // namespace

TEST(AppController, RepeatedInProgressOfANewerSkypeStartsNothingAfterStop) {
  Fixture f;
  f.Status(2, L"1234", L"echo123", 6);
  EXPECT_EQ(f.audio.starts, 1);
  f.ctl.OnRecordButton();  // the user stops mid-call
  f.Finish();
  for (int i = 0; i < 5; ++i) f.Status(2, L"1234", L"echo123", 6);  // the 1 s status poll
  EXPECT_EQ(f.audio.starts, 1);
  EXPECT_EQ(f.view.fronts, 1);
  EXPECT_EQ(f.history.added.size(), 1u);
  // A new call in the same slot is a change into INPROGRESS again.
  f.Status(2, L"1234", L"echo123", 8);
  f.Status(2, L"1300", L"bob", 6);
  EXPECT_EQ(f.audio.starts, 2);
}

TEST(AppController, AFileThatCannotBeCreatedIsNoRecording) {
  Fixture f;
  f.audio.createFails = true;
  f.Status(0, L"31", L"alice", 6);
  EXPECT_EQ(f.audio.starts, 1);
  EXPECT_FALSE(f.ctl.IsRecording());
  EXPECT_EQ(f.view.status, StatusKind::Ready);
  EXPECT_FALSE(f.view.recordButtonRecording);
  EXPECT_FALSE(f.view.timer);
  f.Status(0, L"31", L"alice", 6);  // the poll does not retry it every second
  EXPECT_EQ(f.audio.starts, 1);
  f.Status(0, L"31", L"alice", 8);
  f.Finish();
  EXPECT_TRUE(f.history.added.empty());
  EXPECT_TRUE(f.ctl.Info().callIds.empty());
  // The next attempt, with a folder that works again, records.
  f.audio.createFails = false;
  f.ctl.OnRecordButton();
  EXPECT_TRUE(f.ctl.IsRecording());
}

// A journal in a folder of its own, and the notifier's lines.
struct SafeFixture : Fixture {
  std::filesystem::path dir;
  std::unique_ptr<CRecordingJournal> journal;
  std::unique_ptr<CJournalFollowsHistory> follows;
  std::optional<std::uint64_t> freeBytes;
  std::vector<std::wstring> notices;
  std::vector<std::wstring> askedFolders;
  // No log: the lines are the program log's tests'.
  struct Safeguards : IRecordingSafeguards {
    SafeFixture& f;
    explicit Safeguards(SafeFixture& fixture) : f(fixture) {}
    CRecordingJournal* Journal() override { return f.journal.get(); }
    std::optional<std::uint64_t> FreeBytes(const std::wstring& folder) override {
      f.askedFolders.push_back(folder);
      return f.freeBytes;
    }
    void Notify(const std::wstring& text) override { f.notices.push_back(text); }
    ILog* Log() override { return nullptr; }
    std::wstring Devices() override { return {}; }
  } safeguards{*this};
  SafeFixture() {
    std::random_device rd;
    dir = std::filesystem::temp_directory_path() / ("tovik-journal-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    const std::u8string u8 = dir.u8string();
    journal = std::make_unique<CRecordingJournal>(Utf8ToWide(std::string(u8.begin(), u8.end())));
    // The journal follows the history as the services connect it.
    follows = std::make_unique<CJournalFollowsHistory>(*journal);
    history.events = follows.get();
    ctl.SetSafeguards(&safeguards);
  }
  ~SafeFixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

TEST(AppController, TheJournalNamesTheRunningRecordingUntilTheHistoryFileHoldsIt) {
  struct Case { const char* name; bool drains; bool historySaves; bool journalAfter; };
  const Case cases[] = {
      {"closed at once, saved", false, true, false},
      {"closed after the drain, saved", true, true, false},
      {"the history file could not be written", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SafeFixture f;
    f.audio.drains = c.drains;
    f.history.saves = c.historySaves;
    f.calls.incoming = true;
    EXPECT_FALSE(f.journal->Read());
    f.Status(3, L"1234", L"echo123", 6);
    const auto running = f.journal->Read();
    ASSERT_TRUE(running);
    EXPECT_EQ(running->file, L"C:\\rec\\echo123_2019-05-05_14-03-07.mp3");
    EXPECT_EQ(running->name, L"echo123");
    EXPECT_EQ(running->type, 1);
    EXPECT_EQ(running->time, L"1557065000");
    f.now += 5;
    f.Status(3, L"1234", L"echo123", 8);
    f.Finish();
    if (c.drains) {
      EXPECT_TRUE(f.history.added.empty());
      EXPECT_TRUE(f.journal->Read()) << "gone before the record was written";
      f.ctl.OnAudioDrained();
    }
    ASSERT_EQ(f.history.added.size(), 1u);
    EXPECT_EQ(static_cast<bool>(f.journal->Read()), c.journalAfter);
  }
  // A file that cannot be created is no recording and leaves no journal.
  SafeFixture f;
  f.audio.createFails = true;
  f.ctl.OnRecordButton();
  EXPECT_FALSE(f.journal->Read());
}

TEST(AppController, ATightDiskIsToldOnceAtTheStartAndTheRecordingStillRuns) {
  // "abitrate" 0 is 32 kbit/s: an hour takes 14,400,000 bytes; 5 is 256 kbit/s, 115,200,000.
  struct Case { int abitrate; std::optional<std::uint64_t> free; bool told; };
  const Case cases[] = {
      {0, 14'399'999, true},  {0, 14'400'000, false}, {0, 0, true},
      {5, 115'199'999, true}, {5, 115'200'000, false}, {5, 50'000'000'000ull, false},
      {0, std::nullopt, false},  // the system could not tell
  };
  for (const Case& c : cases) {
    SafeFixture f;
    f.profile.abitrate = c.abitrate;
    f.freeBytes = c.free;
    f.Status(0, L"31", L"alice", 6);
    EXPECT_TRUE(f.ctl.IsRecording());
    ASSERT_EQ(f.askedFolders.size(), 1u);
    EXPECT_EQ(f.askedFolders[0], L"C:\\rec");
    const std::vector<std::wstring> expected =
        c.told ? std::vector<std::wstring>{kDiskTightText} : std::vector<std::wstring>{};
    for (int i = 0; i < 5; ++i) f.ctl.OnDurationTick();
    f.Status(0, L"31", L"alice", 6);  // the poll's repeat is no new start
    EXPECT_EQ(f.notices, expected) << c.abitrate << " " << (c.free ? *c.free : 0);
  }
  EXPECT_EQ(BytesPerHour(128), 57'600'000u);
}

// Recordings one after another on a tight drive: the notice comes for the first of each
// folder on each local day, the folder compared as Windows does (case, a trailing separator).
TEST(AppController, ATightDiskIsToldOncePerFolderAndDay) {
  struct Step { const wchar_t* folder; int mday; bool told; };
  const Step steps[] = {
      {L"C:\\rec", 5, true},      {L"C:\\rec", 5, false},   {L"c:\\REC\\", 5, false},
      {L"D:\\calls", 5, true},    {L"C:\\rec", 5, false},   {L"C:\\rec", 6, true},
      {L"D:\\calls", 6, true},    {L"C:\\rec", 6, false},   {L"C:\\rec", 5, true},  // the clock set back
  };
  SafeFixture f;
  f.freeBytes = 1;
  for (const Step& s : steps) {
    SCOPED_TRACE(WideToUtf8(s.folder) + " on day " + std::to_string(s.mday));
    f.profile.sfolder = s.folder;
    f.local.tm_mday = s.mday;
    f.notices.clear();
    f.ctl.OnRecordButton();
    ASSERT_TRUE(f.ctl.IsRecording());
    EXPECT_EQ(f.notices, s.told ? std::vector<std::wstring>{kDiskTightText} : std::vector<std::wstring>{});
    f.now += 60;
    f.ctl.OnRecordButton();
    f.Finish();
    f.ctl.OnAudioDrained();
    ASSERT_FALSE(f.ctl.IsRecording());
  }
}

TEST(AppController, TheSystemsFreeSpaceIsReadForARealFolderOnly) {
  SafeFixture f;
  const std::u8string u8 = f.dir.u8string();
  const auto free = FreeBytesAt(Utf8ToWide(std::string(u8.begin(), u8.end())));
  ASSERT_TRUE(free);
  // Other programs write meanwhile: within the drive, not equal to a second reading.
  EXPECT_GT(*free, 0u);
  EXPECT_LE(*free, static_cast<std::uint64_t>(std::filesystem::space(f.dir).capacity));
  EXPECT_FALSE(FreeBytesAt(L""));
  const std::u8string missing = (f.dir / "no" / "such" / "folder").u8string();
  EXPECT_FALSE(FreeBytesAt(Utf8ToWide(std::string(missing.begin(), missing.end()))));
}

TEST(AppController, TheRecordWaitsForTheEngineAndASecondStopWritesNoSecondRecord) {
  Fixture f;
  f.audio.drains = true;
  f.ctl.OnRecordButton();
  f.now += 42;
  f.ctl.OnRecordButton();
  f.ctl.OnRecordButton();  // clicked again while the file is being closed
  EXPECT_EQ(f.ui.posted.size(), 1u);
  f.ctl.FinishRecording();
  f.ctl.FinishRecording();  // a stray second finish
  EXPECT_EQ(f.audio.stops, 1);
  EXPECT_TRUE(f.history.added.empty());  // the file is not closed yet
  f.now += 3;                            // the drain's time is not the call's
  f.ctl.OnAudioDrained();
  f.ctl.OnAudioDrained();
  ASSERT_EQ(f.history.added.size(), 1u);
  EXPECT_EQ(f.history.added[0].duration, 42);
  EXPECT_EQ(f.ctl.CurrentPhase(), CRecordingController::Phase::Idle);
}

TEST(AppController, ACallThatStartsWhileTheLastFileClosesIsRecordedAfterIt) {
  Fixture f;
  f.audio.drains = true;
  f.Status(0, L"41", L"alice", 6);
  f.Status(0, L"41", L"alice", 8);
  f.ctl.FinishRecording();
  f.Status(1, L"42", L"bob", 6);  // while draining
  EXPECT_EQ(f.audio.starts, 1);
  f.ctl.OnAudioDrained();
  ASSERT_EQ(f.history.added.size(), 1u);
  EXPECT_EQ(f.history.added[0].name, L"alice");
  EXPECT_EQ(f.audio.starts, 2);
  EXPECT_TRUE(f.ctl.IsRecording());
  EXPECT_EQ(f.ctl.Info().callIds, L"42");
}

TEST(AppController, LeavingFinishesTheRunningRecordingFirst) {
  for (bool drains : {false, true}) {
    Fixture f;
    f.audio.drains = drains;
    int left = 0;
    f.ctl.RequestExit([&] { ++left; });  // idle: at once
    EXPECT_EQ(left, 1);
    f.Status(0, L"51", L"carol", 6);
    f.now += 9;
    f.ctl.RequestExit([&] { ++left; });
    EXPECT_EQ(left, 1);
    EXPECT_TRUE(f.ctl.ExitPending());
    f.Status(1, L"52", L"dave", 6);  // nothing new starts on the way out
    f.Finish();
    if (drains) f.ctl.OnAudioDrained();
    EXPECT_EQ(left, 2) << drains;
    ASSERT_EQ(f.history.added.size(), 1u);
    EXPECT_EQ(f.history.added[0].duration, 9);
    EXPECT_EQ(f.audio.starts, 1);
  }
}

TEST(AppController, ASleepFinishesTheRecordingBeforeTheHandlerReturns) {
  // Where the recording stands when the machine is about to sleep. After the handler
  // nothing else is delivered: the loop's next turn may be after the wake, or never.
  enum Where { Running, StopClicked, FinishDelivered };
  struct Case {
    const char* what;
    bool drains;  // Skype's streams: the engine closes the file on its own thread
    Where where;
    int awaits;   // the wait for the engine's file
  } const cases[] = {
      {"on the devices", false, Running, 0},
      {"on Skype's streams", true, Running, 1},
      {"stopped, its finish still posted", true, StopClicked, 1},
      {"stopped, the engine still closing the file", true, FinishDelivered, 1},
      {"stopped on the devices, its finish still posted", false, StopClicked, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SafeFixture f;
    f.audio.drains = c.drains;
    f.Status(0, L"71", L"frank", 6);
    f.now += 12;
    if (c.where != Running) f.ctl.OnRecordButton();
    if (c.where == FinishDelivered) f.Finish();
    if (c.where != Running) f.Status(1, L"72", L"grace", 6);  // a call waiting for the last file to close
    f.ctl.FinishBeforeSleep();
    EXPECT_EQ(f.audio.stops, 1);
    EXPECT_EQ(f.audio.awaits, c.awaits);
    ASSERT_EQ(f.history.added.size(), 1u);
    EXPECT_EQ(f.history.added[0].name, L"frank");
    EXPECT_EQ(f.history.added[0].duration, 12);
    EXPECT_FALSE(f.journal->Read()) << "the history file holds the record";
    EXPECT_EQ(f.ctl.CurrentPhase(), CRecordingController::Phase::Idle);
    EXPECT_EQ(f.view.status, StatusKind::Ready);
    EXPECT_FALSE(f.view.timer);
    // What the window and the engine deliver after the wake changes nothing.
    f.Finish();
    f.ctl.OnAudioDrained();
    EXPECT_EQ(f.history.added.size(), 1u);
    EXPECT_EQ(f.audio.starts, 1) << "nothing starts on the way into the sleep";
    f.ctl.FinishBeforeSleep();  // idle: nothing
    EXPECT_EQ(f.audio.stops, 1);
    EXPECT_EQ(f.history.added.size(), 1u);
  }
}

TEST(AppController, AFailedWriteIsReportedOnceAndEndsTheRecordingThere) {
  BoxScope boxes;
  Fixture f;
  f.Status(0, L"61", L"erin", 6);
  f.now += 20;
  f.ctl.OnWriteFailed(28);
  f.ctl.OnWriteFailed(28);
  ASSERT_EQ(boxes.box.shown.size(), 1u);
  EXPECT_EQ(boxes.box.shown[0].first, kWriteMp3FailedCaption);
  EXPECT_FALSE(boxes.box.shown[0].second.empty());
  EXPECT_EQ(f.view.status, StatusKind::Ready);
  f.now += 30;
  f.Finish();
  ASSERT_EQ(f.history.added.size(), 1u);
  EXPECT_EQ(f.history.added[0].duration, 20);
  f.ctl.OnWriteFailed(28);  // a late report of the same recording
  EXPECT_EQ(boxes.box.shown.size(), 1u);
}

TEST(AppController, SkypeGoneEndsTheRecordingAndWaitsForSkype) {
  Fixture f;
  f.Status(0, L"71", L"frank", 6);
  f.skype.OnSkypeReady();  // a re-attach during the call keeps the recording's status
  EXPECT_EQ(f.view.status, StatusKind::Recording);
  f.now += 33;
  f.skype.OnSkypeLost();
  EXPECT_EQ(f.view.status, StatusKind::Init);
  EXPECT_FALSE(f.view.timer);
  f.Finish();
  ASSERT_EQ(f.history.added.size(), 1u);
  EXPECT_EQ(f.history.added[0].duration, 33);
  EXPECT_EQ(f.history.added[0].name, L"frank");
  f.skype.OnSkypeReady();
  EXPECT_EQ(f.view.status, StatusKind::Ready);
  // After Skype is back, the same call id in progress is a new call.
  f.Status(0, L"71", L"frank", 6);
  EXPECT_EQ(f.audio.starts, 2);
}

TEST(AppController, CallIdsMatchAsWholeItems) {
  struct Case { const wchar_t* list; const wchar_t* id; bool has; };
  const Case cases[] = {{L"123", L"12", false}, {L"11,12", L"12", true}, {L"11,12", L"1", false},
                        {L"ABC", L"abc", true}, {L"", L"", false},      {L"5", L"", false}};
  for (const Case& c : cases) EXPECT_EQ(ListHasCallId(c.list, c.id), c.has) << c.list << " / " << c.id;
}

TEST(AppController, TheChoiceOfAudioPathFollowsCapf) {
  for (int capf : {0, 1, 2}) {
    Fixture f;
    f.profile.capf = capf;
    f.ctl.OnRecordButton();
    EXPECT_EQ(f.audio.path, capf == 0 ? AudioPath::Streams : AudioPath::Devices);
  }
}

// Skype's audio failing (error 589) hands a running recording of a call in progress over to
// the devices, once per recording; everything else leaves the files and the settings alone.
TEST(AppController, SkypeAudioFailingFallsBackToTheDevicesOncePerRecording) {
  struct MessageLog : IMessageBox {
    std::vector<std::wstring> texts;
    void Show(const std::wstring& t, const std::wstring& caption, MessageIcon icon) override {
      EXPECT_EQ(caption, L"Tovik Skype Recorder");
      EXPECT_EQ(icon, MessageIcon::Information);
      texts.push_back(t);
    }
  };
  struct Case {
    const char* name;
    std::function<void(Fixture&)> setUp;  // after a call went into progress and was recorded
    int handOvers;
  };
  const std::vector<Case> cases = {
      {"recording a call in progress", [](Fixture&) {}, 1},
      {"the call is on hold", [](Fixture& f) { f.Status(0, L"1234", L"echo123", 7); }, 0},
      {"the recording was stopped mid-call", [](Fixture& f) { f.ctl.OnRecordButton(); f.Finish(); }, 0},
      {"the recording is being closed", [](Fixture& f) { f.ctl.OnRecordButton(); }, 0},
      {"paused: still the same recording", [](Fixture& f) { f.ctl.TogglePause(); }, 1},
      {"the devices record already", [](Fixture& f) { f.audio.onDevices = true; }, 0},
      {"a second failure in the same recording", [](Fixture& f) { f.ctl.SourceAudioFailed(CallSource::SkypeClient); f.audio.handOvers = 0; }, 0},
  };
  for (const Case& c : cases) {
    MessageLog box;
    SetMessageBox(&box);
    Fixture f;
    f.profile.capf = 0;
    f.profile.Save();
    f.Status(0, L"1234", L"echo123", 6);
    ASSERT_EQ(f.audio.path, AudioPath::Streams) << c.name;
    c.setUp(f);
    const std::size_t shownBefore = box.texts.size();
    f.audio.rate = f.audio.kbps = 0;
    f.audio.mode = -1;
    f.ctl.SourceAudioFailed(CallSource::SkypeClient);
    const bool fellBack = c.handOvers > 0;
    EXPECT_EQ(f.audio.handOvers, c.handOvers) << c.name;
    EXPECT_EQ(box.texts.size() - shownBefore, fellBack ? 1u : 0u) << c.name;
    if (fellBack) {
      EXPECT_EQ(box.texts.back(), std::wstring(L"Could not get the audio data! The Skype API stop working!\n"
                                               L"I will try to capture the audio from audio devices directly!"));
      EXPECT_EQ(f.audio.rate, 32000) << c.name;  // the encoder tables, as at the start
      EXPECT_EQ(f.audio.kbps, 64) << c.name;
      EXPECT_EQ(f.audio.mode, 1) << c.name;
    }
    // "capf" 1 is saved for later recordings (a fresh read of the store sees it).
    CGeneralProfile reread{f.store, ProfileEnvironment{[] { return std::wstring(L"C:\\docs"); }, [] { return 10; }, {}}};
    reread.Load();
    EXPECT_EQ(reread.capf.Get(), fellBack || std::string(c.name) == "a second failure in the same recording" ? 1 : 0)
        << c.name;
    SetMessageBox(nullptr);
  }
}

// The message is once per recording: the next recording may fall back (and tell) again.
TEST(AppController, ANewRecordingMayFallBackAgain) {
  struct Count : IMessageBox {
    int shown = 0;
    void Show(const std::wstring&, const std::wstring&, MessageIcon) override { ++shown; }
  } box;
  SetMessageBox(&box);
  Fixture f;
  f.profile.capf = 0;
  f.Status(0, L"1", L"a", 6);
  f.ctl.SourceAudioFailed(CallSource::SkypeClient);
  f.Status(0, L"1", L"a", 8);
  f.Finish();
  f.profile.capf = 0;  // the user chose Skype's audio again
  f.audio.onDevices = false;
  f.Status(1, L"2", L"b", 6);
  EXPECT_EQ(f.audio.path, AudioPath::Streams);
  f.ctl.SourceAudioFailed(CallSource::SkypeClient);
  EXPECT_EQ(box.shown, 2);
  EXPECT_EQ(f.audio.handOvers, 2);
  SetMessageBox(nullptr);
}

TEST(AppController, ADetectedCallIsRecordedUnderItsPartner) {
  Fixture f;
  const CallReport detected = DataCall(L"a/b:c");
  f.ctl.CallBegan(detected);
  EXPECT_EQ(f.view.fronts, 1);  // notifycov
  EXPECT_EQ(f.view.enables, 1);
  EXPECT_EQ(f.audio.file, L"C:\\rec\\a-b-c_2019-05-05_14-03-07.mp3");
  EXPECT_EQ(f.audio.path, AudioPathFor(f.profile.capf));
  // A second start while recording changes nothing but the button.
  f.ctl.CallBegan(detected);
  EXPECT_EQ(f.audio.starts, 1);
  EXPECT_EQ(f.view.enables, 2);
  f.now += 9;
  f.ctl.CallEnded(detected);
  EXPECT_EQ(f.view.histories, 1);  // notifyhistory
  f.Finish();
  ASSERT_EQ(f.history.added.size(), 1u);
  EXPECT_EQ(f.history.added[0].name, L"a/b:c");
  EXPECT_EQ(f.history.added[0].duration, 9);
  // An end while idle changes nothing.
  f.ctl.CallEnded(detected);
  EXPECT_TRUE(f.ui.posted.empty());
  EXPECT_EQ(f.history.added.size(), 1u);
}

TEST(AppController, ADetectedEndLeavesARecordingOfAReportedCallRunning) {
  struct Case { bool manual; int rectype; };
  // A call the Skype client reported, and a recording the user started by hand.
  for (const Case c : {Case{false, 1}, Case{true, 0}}) {
    Fixture f;
    f.profile.rectype = c.rectype;
    if (c.manual) f.ctl.OnRecordButton();
    else f.Status(0, L"55", L"carol", 6);
    ASSERT_TRUE(f.ctl.IsRecording());
    f.ctl.CallEnded(DataCall());
    EXPECT_TRUE(f.ctl.IsRecording()) << c.manual;
    EXPECT_TRUE(f.ui.posted.empty());
  }
  // Manual mode: a detected start only enables the button.
  Fixture f;
  f.profile.rectype = 0;
  f.ctl.CallBegan(DataCall());
  EXPECT_FALSE(f.ctl.IsRecording());
  EXPECT_EQ(f.view.enables, 1);
}

TEST(AppController, AnotherProgramsCallIsRecordedFromTheDevicesUnderItsName) {
  struct Case {
    const char* what;
    bool shortUse;
    bool recorded;  // a file and a record remain
  };
  for (const Case c : {Case{"a call", false, true}, Case{"a short use", true, false}}) {
    SCOPED_TRACE(c.what);
    SafeFixture f;
    f.profile.capf = 0;  // Skype's streams chosen: no stream exists for another program
    std::vector<std::wstring> removed;
    f.ctl.SetFileRemover([&](const std::wstring& file) { removed.push_back(file); });
    f.calls.incoming = false;
    f.ctl.CallBegan(MicrophoneCall(L"Microsoft Teams", false));
    ASSERT_TRUE(f.ctl.IsRecording());
    EXPECT_EQ(f.audio.path, AudioPath::Devices);
    EXPECT_EQ(f.audio.file, L"C:\\rec\\Microsoft Teams_2019-05-05_14-03-07.mp3");
    EXPECT_EQ(f.view.fronts, 1);  // notifycov
    f.now += c.shortUse ? 2 : 20;
    f.ctl.CallEnded(MicrophoneEnd(c.shortUse));
    f.Finish();
    EXPECT_FALSE(f.ctl.IsRecording());
    EXPECT_EQ(f.view.histories, c.recorded ? 1 : 0);  // notifyhistory
    if (c.recorded) {
      EXPECT_TRUE(removed.empty());
      ASSERT_EQ(f.history.added.size(), 1u);
      EXPECT_EQ(f.history.added[0].name, L"Microsoft Teams");
      EXPECT_EQ(f.history.added[0].type, 1);  // incoming: the direction is not known
      EXPECT_EQ(f.history.added[0].duration, 20);
    } else {
      EXPECT_EQ(removed, std::vector<std::wstring>{L"C:\\rec\\Microsoft Teams_2019-05-05_14-03-07.mp3"});
      EXPECT_TRUE(f.history.added.empty());
    }
    // A short use leaves no journal behind either: the next start recovers nothing.
    EXPECT_FALSE(f.journal->Read());
    // The next call is recorded as usual.
    f.ctl.CallBegan(MicrophoneCall(L"Zoom", false));
    EXPECT_TRUE(f.ctl.IsRecording());
  }
}

TEST(AppController, ProgramCallsAndSkypeCallsAreNeverRecordedTwice) {
  {
    // Skype's call first: a program start and end leave it alone.
    Fixture f;
    f.Status(0, L"7", L"alice", 6);
    f.ctl.CallBegan(MicrophoneCall(L"Zoom", false));
    f.ctl.CallEnded(MicrophoneEnd(false));
    EXPECT_TRUE(f.ctl.IsRecording());
    EXPECT_EQ(f.audio.starts, 1);
    f.Status(0, L"7", L"alice", 8);
    f.Finish();
    ASSERT_EQ(f.history.added.size(), 1u);
    EXPECT_EQ(f.history.added[0].name, L"alice");
    EXPECT_FALSE(f.ctl.IsRecording()) << "the program's call had ended before";
  }
  {
    // Skype's call ends while the program's call goes on: that one is recorded from then.
    Fixture f;
    f.Status(0, L"7", L"alice", 6);
    f.ctl.CallBegan(MicrophoneCall(L"Zoom", false));
    EXPECT_EQ(f.audio.starts, 1);
    f.Status(0, L"7", L"alice", 8);
    f.Finish();
    ASSERT_TRUE(f.ctl.IsRecording());
    EXPECT_EQ(f.audio.path, AudioPath::Devices);
    f.ctl.CallEnded(MicrophoneEnd(false));
    f.Finish();
    ASSERT_EQ(f.history.added.size(), 2u);
    EXPECT_EQ(f.history.added[0].name, L"alice");
    EXPECT_EQ(f.history.added[1].name, L"Zoom");
  }
  {
    // A program's call first: Skype's call, its end, a data-folder end and Skype going away
    // leave it alone; it is still named after the program.
    Fixture f;
    f.ctl.CallChanged(DataCall(L"someone"));
    f.ctl.CallBegan(MicrophoneCall(L"Zoom", false));
    f.Status(0, L"7", L"alice", 6);
    f.Status(0, L"7", L"alice", 8);
    f.ctl.CallBegan(DataCall(L"someone"));
    f.ctl.CallEnded(DataCall(L"someone"));
    f.skype.OnSkypeLost();
    EXPECT_TRUE(f.ctl.IsRecording());
    EXPECT_EQ(f.audio.starts, 1);
    f.ctl.CallEnded(MicrophoneEnd(false));
    f.Finish();
    ASSERT_EQ(f.history.added.size(), 1u);
    EXPECT_EQ(f.history.added[0].name, L"Zoom");
  }
  {
    // Skype's own edition: its interface's report takes the recording over, partner and end.
    Fixture f;
    f.ctl.CallBegan(MicrophoneCall(L"Skype", true));
    f.Status(0, L"7", L"alice", 6);
    f.ctl.CallEnded(MicrophoneEnd(false));
    EXPECT_TRUE(f.ctl.IsRecording());
    f.Status(0, L"7", L"alice", 8);
    f.Finish();
    ASSERT_EQ(f.history.added.size(), 1u);
    EXPECT_EQ(f.history.added[0].name, L"alice");
  }
  {
    // ... and so do its data files, when they find the call.
    Fixture f;
    f.ctl.CallBegan(MicrophoneCall(L"Skype", true));
    f.ctl.CallBegan(DataCall(L"bob"));
    f.ctl.CallEnded(MicrophoneEnd(false));
    EXPECT_TRUE(f.ctl.IsRecording());
    f.ctl.CallEnded(DataCall(L"bob"));
    f.Finish();
    ASSERT_EQ(f.history.added.size(), 1u);
    EXPECT_EQ(f.history.added[0].name, L"bob");
  }
}

TEST(AppController, AProgramCallThatFollowsAnotherIsRecordedOnceTheFirstIsClosed) {
  Fixture f;
  f.audio.drains = true;
  f.ctl.CallBegan(MicrophoneCall(L"Zoom", false));
  f.ctl.CallEnded(MicrophoneEnd(false));
  f.ctl.CallBegan(MicrophoneCall(L"Microsoft Teams", false));
  f.Finish();
  EXPECT_EQ(f.audio.starts, 1);
  f.ctl.OnAudioDrained();
  ASSERT_EQ(f.history.added.size(), 1u);
  EXPECT_EQ(f.history.added[0].name, L"Zoom");
  EXPECT_TRUE(f.ctl.IsRecording());
  EXPECT_EQ(f.audio.file, L"C:\\rec\\Microsoft Teams_2019-05-05_14-03-07.mp3");

  // Manual mode: the start only enables the button.
  Fixture m;
  m.profile.rectype = 0;
  m.ctl.CallBegan(MicrophoneCall(L"Zoom", false));
  EXPECT_FALSE(m.ctl.IsRecording());
  EXPECT_EQ(m.view.enables, 1);
}
