// The application core driven as the main window drives it: events in the order the
// program's threads tell them, the UI queue run by the test, and what the shell and the
// services were asked. Start-up, a recorded call, the fallback to the devices, and exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/Application.h"
#include "app/UiEvents.h"
#include "app/DiskSpace.h"
#include "app_fakes.h"
#include "base/Text.h"
#include "base/UiPort.h"
#include "presence/DataFolders.h"
#include "settings/CaptureRestart.h"
#include "settings/MemoryKeyStore.h"

namespace tovik {
namespace {

using namespace app_fakes;

// The UI thread's queue: posted work and timed work wait until the test runs them.
struct TestQueue : FakeUiQueue {
  struct Timed {
    unsigned ms;
    std::function<void()> task;
  };
  std::vector<Timed> timed;
  bool refuseTimers = false;
  bool RunAfter(unsigned ms, std::function<void()> task) override {
    if (refuseTimers) return false;
    timed.push_back({ms, std::move(task)});
    return true;
  }
  // Runs the timed work due within `ms` (in the order it was scheduled); returns how many ran.
  int RunTimersUpTo(unsigned ms) {
    std::vector<Timed> due, later;
    for (Timed& t : timed) (t.ms <= ms ? due : later).push_back(std::move(t));
    timed = std::move(later);
    for (Timed& t : due) t.task();
    return static_cast<int>(due.size());
  }
};

struct AppFixture : ::testing::Test {
  CMemoryKeyStore store;
  CGeneralProfile profile{store, ProfileEnvironment{[] { return std::wstring(L"C:\\docs"); }, [] { return 10; }, {}}};
  FakeView view;
  FakeAudio audio;
  FakeCalls calls;
  FakeHistory history;
  TestQueue ui;
  std::vector<std::string> asked;  // what the application asked of the other ports, in order
  bool skypeLossCurrent = true;
  std::vector<ProgramCall> programCalls;  // what Windows' microphone-use records report next
  // Skype's data files: one log, and what the log reader answers for it next.
  struct OneLog : IDirectoryLister {
    std::optional<std::vector<FindRecord>> List(const std::wstring& folder) override {
      FindRecord f;
      if (folder == LogBaseFor(L"C:\\roaming", Edition())) {
        f.name = L"s";
        f.attributes = kAttrDirectory;
      } else {
        f.name = L"calls" + Edition().logEnding;
      }
      return std::vector<FindRecord>{f};
    }
  } logFolder;
  LogReaderAnswer logAnswer;
  CSkypeDataMonitor dataMonitor{CSkypeDataMonitor::Ports{&logFolder, nullptr, nullptr, nullptr,
                                                         [this](const char*) {
                                                           asked.push_back("log read");
                                                           return std::optional<LogReaderAnswer>(logAnswer);
                                                         },
                                                         L"C:\\local", L"C:\\roaming", {}}};
  // The folders on disk: which exist, and whether making one fails (one level, with parents).
  struct Folders : IFolderMaker {
    std::vector<std::string>& asked;
    std::set<std::wstring> existing;
    bool makeFails = false, treeFails = false;
    explicit Folders(std::vector<std::string>& a) : asked(a) {}
    bool Exists(const std::wstring& f) override { return existing.count(f) > 0; }
    bool Make(const std::wstring& f) override { return Made("make " + WideToUtf8(f), f, makeFails); }
    bool MakeWithParents(const std::wstring& f) override { return Made("make tree " + WideToUtf8(f), f, treeFails); }
    bool Made(std::string what, const std::wstring& f, bool fails) {
      asked.push_back(std::move(what));
      if (fails) return false;
      existing.insert(f);
      return true;
    }
  } folders{asked};
  RecoveryReport leftRecording;                          // what entering the journals' recordings finds
  std::optional<CrashTrace> crashes;                     // the crashes not yet told
  std::vector<CRecordItem> stored;                       // the history file's records
  std::function<void()> micChanged;                      // the microphone watch's notice, from its thread
  std::optional<std::uint64_t> freeBytes;                // on the recording drive; nothing: unknown

  static constexpr const wchar_t* kRecordingFolder = L"C:\\docs\\Tovik Skype Recorder";
  static constexpr const wchar_t* kDataFolder = L"C:\\roaming\\Tovik\\";

  std::optional<Rect> windowPlace = Rect{300, 150, 840, 354};  // nothing: docked

  // The window's side: each step it is asked for, by name.
  struct Shell : IAppShell {
    AppFixture& f;
    std::vector<std::string>* asked;
    explicit Shell(AppFixture& fixture) : f(fixture), asked(&fixture.asked) {}
    void Step(std::string what) { asked->push_back(std::move(what)); }
    void PublishWindow() override { Step("publish"); }
    // A setting only the store holds tells whether the settings were read before the windows.
    void CreateWindows() override { Step(f.profile.topmost ? "windows (settings read)" : "windows"); }
    void PlaceWindow() override { Step("place"); }
    void StartBackground() override { Step("background"); }
    void Dock() override { Step("dock"); }
    std::optional<std::uint64_t> FreeBytes(const std::wstring&) override { return f.freeBytes; }
    void RemoveFile(const std::wstring&) override {}
    void Notice(const std::wstring& text) override { Step("notice " + WideToUtf8(text)); }
    void SkypeRefused() override { Step("refused"); }
    void SkypeWindowChanged(int state) override { Step("skype window " + std::to_string(state)); }
    void EndWindow() override { Step("end window"); }
    void RemoveTrayIcon() override { Step("tray icon"); }
    void CloseQueue() override { Step("queue"); }
    std::optional<Rect> WindowPlace() override {
      Step("place");
      return f.windowPlace;
    }
    void StopThreads() override { Step("shell threads"); }
    void WithdrawWindow() override { Step("withdraw"); }
    void DestroyWindows() override { Step("windows"); }
  };
  // The services' side: the controller's fakes, and each other step by name.
  struct Services : IAppServices, ISkypeClientPort {
    AppFixture& f;
    std::vector<std::string>* asked;
    IRecordingAudio* audio;
    ICallModel* calls;
    IHistorySink* history;
    CGeneralProfile* profile;
    explicit Services(AppFixture& fixture)
        : f(fixture), asked(&fixture.asked), audio(&fixture.audio), calls(&fixture.calls), history(&fixture.history),
          profile(&fixture.profile) {}
    void Step(std::string what) { asked->push_back(std::move(what)); }
    IRecordingAudio& RecordingAudio() override { return *audio; }
    ISkypeClientPort& SkypeClient() override { return *this; }
    ICallModel& Calls() override { return *calls; }
    IHistorySink& History() override { return *history; }
    CGeneralProfile& Profile() override { return *profile; }
    CRecordingJournal* RecordingJournal() override { return nullptr; }
    ILog* Log() override { return nullptr; }
    std::wstring DevicesText() const override { return {}; }
    void SetUi(IUiQueue&, std::function<void(const std::wstring&)>) override {}
    void SetEngineEvents(IRecorderEvents*) override {}
    void SetEventReceivers(ISkypeEvents*, IDataEvents*) override {}
    void OpenHistory(const std::wstring& file) override { Step("open " + WideToUtf8(file)); }
    RecoveryReport RecoverRecording() override {
      Step("recover");
      return f.leftRecording;
    }
    void StartAudioServers() override { Step("listeners"); }
    void Start(IUiQueue&) override { Step("skype"); }
    void ForEachStoredRecord(const std::function<void(const CRecordItem&)>& each) override {
      for (const CRecordItem& r : f.stored) each(r);
    }
    void StartMicrophoneWatch(std::function<void()> changed) override {
      Step("microphone watch");
      f.micChanged = std::move(changed);
    }
    std::optional<CrashTrace> ReadCrashes() override {
      Step("crashes read");
      return f.crashes;
    }
    void CrashesTold() override { Step("crashes told"); }
    bool TakeLoss() override {
      Step("skype loss");
      return f.skypeLossCurrent;
    }
    void FollowDevice(EndpointFlow flow) override {
      Step(flow == EndpointFlow::Capture ? "follow mic" : "follow speaker");
    }
    void CallUser(const std::wstring& handle) override { Step("call " + WideToUtf8(handle)); }
    void OpenChatWith(const std::wstring& handle) override { Step("chat " + WideToUtf8(handle)); }
    CSkypeDataMonitor* DataMonitor() override { return &f.dataMonitor; }
    std::vector<ProgramCall> ReadMicrophoneUse() override {
      Step("microphone use");
      return f.programCalls;
    }
    void DeviceChosen(EndpointFlow flow) override {
      Step(flow == EndpointFlow::Capture ? "mic chosen" : "speaker chosen");
    }
    void PreviewDevices(bool open) override { Step(open ? "preview" : "preview ends"); }
    void EndDeviceCapture() override { Step("stop captures"); }
    void StopThreads() override { Step("threads"); }
    void SaveUnsavedHistory() override { Step("history saved"); }
  };
  Shell shell{*this};
  Services services{*this};
  static ControllerClock Clock(std::int64_t now) {
    return ControllerClock{[now] { return now; }, [](std::int64_t) { return std::tm{}; }};
  }
  AppFolders Places() { return AppFolders{&folders, kRecordingFolder, kDataFolder}; }
  // Another application over the fixture's fakes, as the program would make it.
  std::unique_ptr<CApplication> MakeApp() {
    return std::make_unique<CApplication>(ui, view, shell, services, Places(), Clock(1557065000));
  }
  CApplication app{ui, view, shell, services, Places(), Clock(1557065000)};

  void SetUp() override { profile.sfolder = L"C:\\rec"; }
  // Skype's call in slot 0 changes status; the client tells it, with the status.
  void CallStatus(const wchar_t* id, int status) {
    calls.slots[0] = {id, L"echo123", status};
    app.SkypeSource().OnCallChanged(CallChange{0, CallChange::What::Status, status, id});
  }
  // The loop's next turn, where the finish the controller posted runs.
  void DeliverFinish() { ui.Turn(); }
};

TEST_F(AppFixture, StartUpRecordedCallAndExit) {
  app.SkypeSource().OnSkypeReady();
  CallStatus(L"1234", 6);  // in progress: "rectype" records it at once
  EXPECT_EQ(audio.state, REC_RECORDING);
  EXPECT_EQ(audio.file.rfind(L"C:\\rec\\echo123_", 0), 0u) << audio.file;
  CallStatus(L"1234", 8);  // finished
  DeliverFinish();
  ASSERT_EQ(history.added.size(), 1u);
  EXPECT_EQ(history.added[0].name, L"echo123");

  app.Leave();
  EXPECT_TRUE(app.Leaving());
  EXPECT_EQ(asked, std::vector<std::string>{"stop captures"});  // the window waits for the captures' last posts
  ASSERT_EQ(ui.timed.size(), 1u);
  EXPECT_EQ(ui.timed[0].ms, CApplication::kCaptureStopPauseMs);
  app.Leave();  // a second Exit changes nothing
  ui.RunTimersUpTo(CApplication::kCaptureStopPauseMs);
  EXPECT_EQ(asked, (std::vector<std::string>{"stop captures", "end window"}));
}

TEST_F(AppFixture, ExitDuringARecordingWaitsForTheFileThenLeaves) {
  struct Case {
    const char* what;
    bool drained;  // the stream engine reports its file closed
    std::vector<std::string> asked;
  } const cases[] = {
      {"the file closes", true, {"stop captures", "end window"}},
      {"the file never closes: the limit ends the window", false, {"end window"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMemoryKeyStore s;
    CGeneralProfile p{s, ProfileEnvironment{[] { return std::wstring(L"C:\\docs"); }, [] { return 10; }, {}}};
    p.sfolder = L"C:\\rec";
    FakeView v;
    FakeAudio a;
    a.drains = true;
    FakeCalls k;
    FakeHistory h;
    TestQueue q;
    std::vector<std::string> log;
    Shell sh{*this};
    sh.asked = &log;
    Services sv{*this};
    sv.asked = &log;
    sv.audio = &a;
    sv.calls = &k;
    sv.history = &h;
    sv.profile = &p;
    CApplication leaving{q, v, sh, sv, AppFolders{}, Clock(5)};
    k.slots[0] = {L"9", L"bob", 6};
    leaving.SkypeSource().OnCallChanged(CallChange{0, CallChange::What::Status, 6, L"9"});
    ASSERT_EQ(a.state, REC_RECORDING);
    leaving.Leave();
    q.Turn();  // the finish the controller posted
    EXPECT_TRUE(log.empty()) << "nothing stops before the file is closed";
    if (c.drained) {
      leaving.EngineEvents().OnRecordingDrained();  // on the mixer thread
      EXPECT_TRUE(h.added.empty()) << "heard at the UI thread's next turn";
      ASSERT_EQ(q.posted.size(), 1u);
      q.Turn();
      EXPECT_EQ(h.added.size(), 1u);
      q.RunTimersUpTo(CApplication::kCaptureStopPauseMs);
    }
    q.RunTimersUpTo(CApplication::kLeaveLimitMs);
    EXPECT_EQ(log, c.asked);
  }
}

TEST_F(AppFixture, AFailedWriteEndsTheRecordingAtTheUiThreadsTurn) {
  CallStatus(L"1234", 6);
  ASSERT_EQ(audio.state, REC_RECORDING);
  app.EngineEvents().OnRecordingWriteFailed(112);  // on the mixer or a capture thread
  EXPECT_EQ(app.Controller().CurrentPhase(), CRecordingController::Phase::Recording)
      << "the controller is touched on the UI thread only";
  ASSERT_EQ(ui.posted.size(), 1u);
  ui.Turn();
  EXPECT_EQ(app.Controller().CurrentPhase(), CRecordingController::Phase::Ending);
  ASSERT_EQ(ui.posted.size(), 1u) << "the recording ends where the write failed: its finish is posted";
  DeliverFinish();
  EXPECT_EQ(audio.state, REC_STOPPED);
  EXPECT_EQ(history.added.size(), 1u);
}

TEST_F(AppFixture, SkypesAudioFailingMovesTheRecordingToTheDevicesAfterTheWait) {
  profile.capf = 0;
  CallStatus(L"1234", 6);
  ASSERT_EQ(audio.path, AudioPath::Streams);
  app.SkypeSource().OnAudioFailed();
  EXPECT_EQ(audio.handOvers, 0) << "Skype's late notices settle first";
  ASSERT_EQ(ui.timed.size(), 1u);
  EXPECT_EQ(ui.timed[0].ms, CApplication::kAudioFailedWaitMs);
  ui.RunTimersUpTo(CApplication::kAudioFailedWaitMs);
  EXPECT_EQ(audio.handOvers, 1);
  EXPECT_EQ(audio.state, REC_RECORDING);
}

// Skype's events, told on the services' threads, reach their ports at the UI thread's
// turn in the order they were told, in one FIFO with the other posted work.
TEST_F(AppFixture, SkypesEventsReachTheirPortsInOrderThroughTheQueue) {
  CEventsOnUi events;
  events.Attach(&ui, &app.SkypeSource(), &app);
  events.OnSkypeDevice(SkypeDevice::Microphone);
  ui.Post([this] { asked.push_back("a task posted between"); });
  events.OnSkypeDevice(SkypeDevice::Speaker);
  events.OnSkypeRefused();
  events.OnSkypeWindow(SKYPE_WINDOW_MINIMIZED);
  events.OnSkypeLost();
  EXPECT_TRUE(asked.empty()) << "nothing is handled on the telling thread";
  for (auto& task : std::exchange(ui.posted, {})) task();
  EXPECT_EQ(asked, (std::vector<std::string>{"follow mic", "a task posted between", "follow speaker", "refused",
                                             "skype window 20", "skype loss"}));
  // Once the receivers are gone, nothing more is posted.
  events.Attach(&ui, nullptr, nullptr);
  events.OnSkypeLost();
  EXPECT_TRUE(ui.posted.empty());
}

TEST_F(AppFixture, ACallFoundInSkypesDataFilesIsRecordedUnderItsPartner) {
  // The edition without a control interface: only its log says that a call runs.
  logAnswer = LogReaderAnswer{kLogCallActive, L"live:dora"};
  app.OnDataChanged(DataFolderKind::Log);
  app.OnDataChanged(DataFolderKind::Log);  // Skype still writing: the same query
  EXPECT_TRUE(asked.empty()) << "the log is read once Skype has finished writing";
  ASSERT_EQ(ui.RunTimersUpTo(CSkypeDataMonitor::kLogWaitMs), 1);
  EXPECT_EQ(asked, std::vector<std::string>{"log read"});
  EXPECT_EQ(audio.state, REC_IDLE) << "the start is handled at the loop's next turn";
  ASSERT_EQ(ui.posted.size(), 1u);
  ui.Turn();
  EXPECT_EQ(audio.state, REC_RECORDING);
  EXPECT_EQ(audio.file.rfind(L"C:\\rec\\live-dora_", 0), 0u) << audio.file;

  logAnswer = LogReaderAnswer{kLogNothing, L""};  // an unrelated line: nothing changes
  app.OnDataChanged(DataFolderKind::Log);
  ui.RunTimersUpTo(CSkypeDataMonitor::kLogWaitMs);
  EXPECT_TRUE(ui.posted.empty());

  logAnswer = LogReaderAnswer{kLogCallEnded, L"live:dora"};
  app.OnDataChanged(DataFolderKind::Log);
  ui.RunTimersUpTo(CSkypeDataMonitor::kLogWaitMs);
  ASSERT_EQ(ui.posted.size(), 1u);
  ui.Turn();
  DeliverFinish();
  EXPECT_EQ(audio.state, REC_STOPPED);
  ASSERT_EQ(history.added.size(), 1u);
}

TEST_F(AppFixture, ADataChangeWhoseWaitCannotBeScheduledLeavesTheNextOneFree) {
  ui.refuseTimers = true;
  app.OnDataChanged(DataFolderKind::Log);
  ui.refuseTimers = false;
  EXPECT_FALSE(dataMonitor.IsLogQueryBusy());
  logAnswer = LogReaderAnswer{kLogCallActive, L"live:dora"};
  app.OnDataChanged(DataFolderKind::Log);
  EXPECT_EQ(ui.RunTimersUpTo(CSkypeDataMonitor::kLogWaitMs), 1);
  EXPECT_EQ(asked, std::vector<std::string>{"log read"});
}

TEST_F(AppFixture, OnlyACurrentSkypeLossEndsTheRecording) {
  for (bool current : {false, true}) {
    SCOPED_TRACE(current);
    CallStatus(L"1234", 6);
    ASSERT_EQ(audio.state, REC_RECORDING);
    skypeLossCurrent = current;
    app.SkypeSource().OnSkypeLost();
    DeliverFinish();
    EXPECT_EQ(audio.state, current ? REC_STOPPED : REC_RECORDING);
  }
}

TEST_F(AppFixture, AnotherProgramsCallIsRecordedWhileItUsesTheMicrophone) {
  ProgramCall started;
  started.name = L"Zoom";
  programCalls = {started};
  app.OnMicrophoneUseChanged();
  EXPECT_EQ(audio.state, REC_RECORDING);
  ProgramCall ended;
  ended.kind = ProgramCall::Kind::Ended;
  programCalls = {ended};
  app.OnMicrophoneUseChanged();
  DeliverFinish();
  EXPECT_EQ(audio.state, REC_STOPPED);
  EXPECT_EQ(history.added.size(), 1u);
}

CRecordItem Stored(const wchar_t* name) {
  CRecordItem r;
  r.name = name;
  r.time = L"1557065000";
  return r;
}

TEST_F(AppFixture, StartUpTakesItsStepsInOrder) {
  // Stored, then forgotten in memory: only the settings' first read brings it back.
  profile.topmost = 1;
  ASSERT_TRUE(profile.Save());
  profile.topmost = 0;
  leftRecording = RecoveryReport{RecoveryResult::Recovered, 1, 0};
  stored = {Stored(L"alice"), Stored(L"bob")};
  history.window = &asked;
  app.Start();
  EXPECT_EQ(asked, (std::vector<std::string>{"make C:\\docs\\Tovik Skype Recorder",
                                             "make C:\\roaming\\Tovik\\",
                                             "crashes read",
                                             "publish",
                                             "open C:\\roaming\\Tovik\\record.xml",
                                             "recover",
                                             "windows (settings read)",
                                             "listeners",
                                             "skype",
                                             "place",
                                             "fill",
                                             "row alice",
                                             "row bob",
                                             "fill end",
                                             "totals",
                                             "background",
                                             "dock",
                                             "microphone watch",
                                             "notice 1 recording recovered"}));
  EXPECT_TRUE(app.Started());
  EXPECT_EQ(view.status, StatusKind::Ready);
}

// The crashes are read before anything that could crash again; one that came again before
// the last was told is told at once, in a box, as the start may never reach the notifier.
TEST_F(AppFixture, StartUpReadsTheCrashesFirstAndTellsARepeatedOneAtOnce) {
  struct Boxes : IMessageBox {
    std::vector<std::string>* asked;
    void Show(const std::wstring& text, const std::wstring&, MessageIcon) override {
      asked->push_back("box " + WideToUtf8(text.substr(0, text.find(L','))));
    }
  } boxes;
  boxes.asked = &asked;
  struct Case {
    std::optional<CrashTrace> crashes;
    std::vector<std::string> steps;  // the crash steps, the box, the publishing and the notices
  } const cases[] = {
      {std::nullopt, {"crashes read", "publish"}},
      {CrashTrace{L"C:\\roaming\\Tovik\\tovik-crash-20261214-003612.dmp", 1},
       {"crashes read", "publish",
        "notice It ended unexpectedly last time: \"Save a diagnostics report...\" keeps the crash report",
        "crashes told"}},
      {CrashTrace{L"", 3},
       {"crashes read", "box Tovik Skype Recorder ended unexpectedly 3 times in a row", "publish",
        "notice It ended unexpectedly 3 times in a row (no crash report could be written)", "crashes told"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.crashes ? c.crashes->crashes : 0);
    asked.clear();
    crashes = c.crashes;
    SetMessageBox(&boxes);
    std::unique_ptr<CApplication> starting = MakeApp();
    starting->Start();
    SetMessageBox(nullptr);
    std::vector<std::string> steps;
    std::copy_if(asked.begin(), asked.end(), std::back_inserter(steps), [](const std::string& a) {
      return a.rfind("crashes", 0) == 0 || a.rfind("box", 0) == 0 || a == "publish" || a.rfind("notice", 0) == 0;
    });
    EXPECT_EQ(steps, c.steps);
    EXPECT_LT(std::find(asked.begin(), asked.end(), "crashes read") - asked.begin(),
              std::find_if(asked.begin(), asked.end(), [](const std::string& a) { return a.rfind("open", 0) == 0; }) -
                  asked.begin())
        << "before the history is read";
  }
}

TEST_F(AppFixture, StartUpTellsOfARecoveredRecordingOnlyWhenItIsNewInTheHistory) {
  struct Case {
    RecoveryReport found;
    std::vector<std::string> notices;
  } const cases[] = {
      {{RecoveryResult::None, 0, 0}, {}},
      {{RecoveryResult::Recovered, 1, 0}, {"notice 1 recording recovered"}},
      {{RecoveryResult::Discarded, 0, 0}, {}},
      {{RecoveryResult::Known, 0, 0}, {}},
      // Its folder is not there yet: nothing is entered now.
      {{RecoveryResult::Kept, 0, 1}, {}},
      // A kept one whose folder is back, beside the last run's.
      {{RecoveryResult::Recovered, 2, 0}, {"notice 2 recordings recovered"}},
      {{RecoveryResult::None, 1, 0}, {"notice 1 recording recovered"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.found.last) * 10 + c.found.recovered);
    asked.clear();
    leftRecording = c.found;
    std::unique_ptr<CApplication> starting = MakeApp();
    starting->Start();
    std::vector<std::string> notices;
    std::copy_if(asked.begin(), asked.end(), std::back_inserter(notices),
                 [](const std::string& a) { return a.rfind("notice", 0) == 0; });
    EXPECT_EQ(notices, c.notices);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "recover"), 1);
  }
}

TEST_F(AppFixture, StartUpMakesTheMissingFoldersAndGoesOnWhenItCannot) {
  const std::wstring rec = kRecordingFolder, data = kDataFolder;
  const std::string makeRec = "make " + WideToUtf8(rec), makeData = "make " + WideToUtf8(data),
                    makeDataTree = "make tree " + WideToUtf8(data);
  struct Case {
    const char* what;
    std::set<std::wstring> existing;
    bool makeFails, treeFails;
    std::vector<std::string> made;
  } const cases[] = {
      {"both there", {rec, data}, false, false, {}},
      {"a fresh account", {}, false, false, {makeRec, makeData}},
      // The recording folder is made one level deep only; the data folder with its parents.
      {"the data folder's parent is missing", {rec}, true, false, {makeData, makeDataTree}},
      {"neither can be made", {}, true, true, {makeRec, makeData, makeDataTree}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    asked.clear();
    folders.existing = c.existing;
    folders.makeFails = c.makeFails;
    folders.treeFails = c.treeFails;
    std::unique_ptr<CApplication> starting = MakeApp();
    starting->Start();
    const auto published = std::find(asked.begin(), asked.end(), "publish");
    ASSERT_NE(published, asked.end());
    std::vector<std::string> made(asked.begin(), published);
    made.erase(std::remove(made.begin(), made.end(), "crashes read"), made.end());
    EXPECT_EQ(made, c.made);
    // Nothing is told on the way, and the history opens its file where it would have been.
    EXPECT_EQ(std::count_if(asked.begin(), asked.end(), [](const std::string& a) { return a.rfind("notice", 0) == 0; }), 0);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "open " + WideToUtf8(data) + "record.xml"), 1);
    EXPECT_EQ(asked.back(), "microphone watch") << "start-up goes on to its end";
    // Only a data folder that cannot be made is told, in a box at the loop's next turn:
    // the history would be lost at exit.
    FakeBoxes boxes;
    SetMessageBox(&boxes);
    for (auto& task : std::exchange(ui.posted, {})) task();
    SetMessageBox(nullptr);
    EXPECT_EQ(boxes.texts, c.treeFails ? std::vector<std::wstring>{HistoryFolderFailedText(data)} : std::vector<std::wstring>{});
    EXPECT_TRUE(starting->Started());
  }
}

TEST_F(AppFixture, TheMicrophoneWatchsNoticeIsReadOnTheUiThread) {
  app.Start();
  ASSERT_TRUE(micChanged);
  ProgramCall started;
  started.name = L"Zoom";
  programCalls = {started};
  asked.clear();
  ui.posted.clear();
  micChanged();  // on the watch's thread
  EXPECT_TRUE(asked.empty()) << "the records are read on the UI thread, at its next turn";
  ASSERT_EQ(ui.posted.size(), 1u);
  ui.Turn();
  EXPECT_EQ(asked, std::vector<std::string>{"microphone use"});
  EXPECT_EQ(audio.state, REC_RECORDING);
}

TEST_F(AppFixture, AfterStartUpATightDiskIsToldInTheNotifier) {
  freeBytes = 1000;
  app.Start();
  asked.clear();
  CallStatus(L"1234", 6);
  ASSERT_EQ(audio.state, REC_RECORDING) << "the recording still starts";
  EXPECT_EQ(asked, std::vector<std::string>{"notice " + WideToUtf8(kDiskTightText)});
}

TEST_F(AppFixture, WithoutATimerTheWindowEndsAtOnce) {
  ui.refuseTimers = true;
  app.Leave();
  EXPECT_EQ(asked, (std::vector<std::string>{"stop captures", "end window"}));
}

TEST_F(AppFixture, TheWindowsEndSavesItsPlaceAndTheHistoryOnceBeforeAnyThreadEnds) {
  struct Case {
    const char* what;
    std::optional<Rect> place;
    std::wstring hispos;
  } const cases[] = {
      {"where the user left it", Rect{300, 150, 840, 354}, L"300,150,840,354"},
      // Docked under Skype: the last place of its own is kept.
      {"docked", std::nullopt, L"20,30,560,234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    asked.clear();
    profile.hispos = L"20,30,560,234";
    windowPlace = c.place;
    std::unique_ptr<CApplication> ending = MakeApp();
    ending->Stop();
    EXPECT_EQ(asked, (std::vector<std::string>{"tray icon", "queue", "place", "history saved", "shell threads",
                                               "threads", "withdraw", "windows"}));
    // The settings are stored before the threads end: a hung thread cannot lose them.
    profile.hispos = L"";
    profile.Load();
    EXPECT_EQ(profile.hispos.Get(), c.hispos);
    ending->Stop();  // the window's destruction is seen once
    EXPECT_EQ(asked.size(), 8u);
  }
}

TEST_F(AppFixture, TheOptionsMoveAndPreviewTheCapturesUnlessTheProgramIsLeaving) {
  app.PreviewDevices(true);
  app.DeviceChosen(EndpointFlow::Capture);
  app.DeviceChosen(EndpointFlow::Render);
  app.PreviewDevices(false);
  EXPECT_EQ(asked, (std::vector<std::string>{"preview", "mic chosen", "speaker chosen", "preview ends"}));
  asked.clear();
  app.Leave();
  app.PreviewDevices(true);
  app.DeviceChosen(EndpointFlow::Capture);  // a Cancel of the options when Exit came
  EXPECT_EQ(asked, std::vector<std::string>{"stop captures"}) << "leaving stopped them for good";
}

TEST_F(AppFixture, ASleepFinishesTheRecordingAndTheWakeLeavesTheCapturesAlone) {
  struct Case {
    const char* what;
    bool drains;  // Skype's streams: the engine closes the file on its own thread
  } const cases[] = {
      {"on the devices", false},
      {"on Skype's streams", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeAudio a;
    a.drains = c.drains;
    FakeHistory h;
    TestQueue q;
    Services sv{*this};
    sv.audio = &a;
    sv.history = &h;
    CApplication sleeping{q, view, shell, sv, Places(), Clock(1557065000)};
    sleeping.Start();
    calls.slots[0] = {L"1234", L"echo123", 6};
    sleeping.SkypeSource().OnCallChanged(CallChange{0, CallChange::What::Status, 6, L"1234"});
    ASSERT_EQ(a.state, REC_RECORDING);
    asked.clear();
    q.posted.clear();
    sleeping.OnSuspend();
    // Before the handler returns: no posted finish, no drained report is needed.
    EXPECT_EQ(a.state, REC_STOPPED);
    ASSERT_EQ(h.added.size(), 1u);
    EXPECT_EQ(h.added[0].name, L"echo123");
    EXPECT_TRUE(asked.empty()) << "the captures are left alone until the wake";
    sleeping.OnResume();
    // Whatever runs goes on: its sessions reopen a stream the sleep ended themselves.
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(q.timed.empty());
    EXPECT_EQ(h.added.size(), 1u);
    EXPECT_EQ(a.starts, 1);
  }
}

}  // namespace
}  // namespace tovik
