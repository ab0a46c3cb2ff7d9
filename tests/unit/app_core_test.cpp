// The application core driven as the main window drives it: messages posted in the
// order the program's threads post them, the UI queue run by the test, and what the
// ports were asked. Start-up, a recorded call, the fallback to the devices, and exit.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app_fakes.h"
#include "base/Messages.h"
#include "presence/DataFolders.h"
#include "settings/MemoryKeyStore.h"

namespace tovik {
namespace {

using namespace app_fakes;

// The UI thread's queue: posted work and timed work wait until the test runs them.
struct TestQueue : IUiQueue {
  struct Timed {
    unsigned ms;
    std::function<void()> task;
  };
  std::vector<std::function<void()>> posted;
  std::vector<Timed> timed;
  bool refuseTimers = false;
  void Post(std::function<void()> task) override { posted.push_back(std::move(task)); }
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
  CApplication app{AppPorts{&ui, &view, &audio, &calls, &history, &profile,
                            ControllerClock{[] { return std::int64_t{1557065000}; }, [](std::int64_t) { return std::tm{}; }},
                            [this] {
                              asked.push_back("skype loss");
                              return skypeLossCurrent;
                            },
                            [this](EndpointFlow f) { asked.push_back(f == EndpointFlow::Capture ? "follow mic" : "follow speaker"); },
                            &dataMonitor,
                            [this] {
                              asked.push_back("microphone use");
                              return programCalls;
                            },
                            [this] { asked.push_back("refused"); },
                            [this] { asked.push_back("stop captures"); },
                            [this] { asked.push_back("end window"); }}};

  void SetUp() override { profile.sfolder = L"C:\\rec"; }
  // Skype's call in slot 0 changes status; the client posts WM_CALL_CHANGED.
  void CallStatus(const wchar_t* id, int status) {
    calls.slots[0] = {id, L"echo123", status};
    ASSERT_TRUE(app.OnPosted(WM_CALL_CHANGED, 0, 2));
  }
  // The controller asked the window to post WM_FINISH_RECORDING to itself.
  void DeliverFinish() {
    for (; view.finishes > 0; --view.finishes) ASSERT_TRUE(app.OnPosted(WM_FINISH_RECORDING, 0, 0));
  }
};

TEST_F(AppFixture, StartUpRecordedCallAndExit) {
  EXPECT_TRUE(app.OnPosted(WM_SKYPE_READY, 0, 0));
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
    CApplication leaving{AppPorts{&q, &v, &a, &k, &h, &p, ControllerClock{[] { return std::int64_t{5}; }, [](std::int64_t) { return std::tm{}; }},
                                  {}, {}, {}, {}, {}, [&] { log.push_back("stop captures"); }, [&] { log.push_back("end window"); }}};
    k.slots[0] = {L"9", L"bob", 6};
    leaving.OnPosted(WM_CALL_CHANGED, 0, 2);
    ASSERT_EQ(a.state, REC_RECORDING);
    leaving.Leave();
    for (; v.finishes > 0; --v.finishes) leaving.OnPosted(WM_FINISH_RECORDING, 0, 0);
    EXPECT_TRUE(log.empty()) << "nothing stops before the file is closed";
    if (c.drained) {
      EXPECT_TRUE(leaving.OnPosted(WM_RECORDING_DRAINED, 0, 0));
      EXPECT_EQ(h.added.size(), 1u);
      q.RunTimersUpTo(CApplication::kCaptureStopPauseMs);
    }
    q.RunTimersUpTo(CApplication::kLeaveLimitMs);
    EXPECT_EQ(log, c.asked);
  }
}

TEST_F(AppFixture, SkypesAudioFailingMovesTheRecordingToTheDevicesAfterTheWait) {
  profile.capf = 0;
  CallStatus(L"1234", 6);
  ASSERT_EQ(audio.path, AudioPath::SkypeStreams);
  EXPECT_TRUE(app.OnPosted(WM_AUDIO_FAILED, 0, 0));
  EXPECT_EQ(audio.handOvers, 0) << "Skype's late notices settle first";
  ASSERT_EQ(ui.timed.size(), 1u);
  EXPECT_EQ(ui.timed[0].ms, CApplication::kAudioFailedWaitMs);
  ui.RunTimersUpTo(CApplication::kAudioFailedWaitMs);
  EXPECT_EQ(audio.handOvers, 1);
  EXPECT_EQ(audio.state, REC_RECORDING);
}

TEST_F(AppFixture, MessagesReachTheirPorts) {
  struct Case {
    unsigned msg;
    std::uintptr_t wParam;
    std::vector<std::string> asked;
  } const cases[] = {
      {WM_SKYPE_MIC_DEVICE, 0, {"follow mic"}},
      {WM_SKYPE_SPK_DEVICE, 0, {"follow speaker"}},
      {WM_SKYPE_REFUSED, 0, {"refused"}},
      {WM_SKYPE_LOST, 0, {"skype loss"}},
      {WM_MICROPHONE_USE_CHANGED, 0, {"microphone use"}},
  };
  for (const Case& c : cases) {
    asked.clear();
    EXPECT_TRUE(app.OnPosted(c.msg, c.wParam, 0)) << c.msg;
    EXPECT_EQ(asked, c.asked) << c.msg;
  }
  // Not the application's: the window handles its own (levels, tray, Skype's window state).
  for (unsigned msg : {WM_STREAM_LEVEL_MIC, WM_TRAY_NOTIFY, WM_SKYPE_WINDOW, 0x0010u}) EXPECT_FALSE(app.OnPosted(msg, 0, 0)) << msg;
}

TEST_F(AppFixture, ACallFoundInSkypesDataFilesIsRecordedUnderItsPartner) {
  // The edition without a control interface: only its log says that a call runs.
  logAnswer = LogReaderAnswer{kLogCallActive, L"live:dora"};
  EXPECT_TRUE(app.OnPosted(WM_DATA_CHANGED, 1, 0));
  EXPECT_TRUE(app.OnPosted(WM_DATA_CHANGED, 1, 0));  // Skype still writing: the same query
  EXPECT_TRUE(asked.empty()) << "the log is read once Skype has finished writing";
  ASSERT_EQ(ui.RunTimersUpTo(CSkypeDataMonitor::kLogWaitMs), 1);
  EXPECT_EQ(asked, std::vector<std::string>{"log read"});
  EXPECT_EQ(audio.state, REC_IDLE) << "the start is handled at the loop's next turn";
  ASSERT_EQ(ui.posted.size(), 1u);
  ui.posted[0]();
  ui.posted.clear();
  EXPECT_EQ(audio.state, REC_RECORDING);
  EXPECT_EQ(audio.file.rfind(L"C:\\rec\\live-dora_", 0), 0u) << audio.file;

  logAnswer = LogReaderAnswer{kLogNothing, L""};  // an unrelated line: nothing changes
  app.OnPosted(WM_DATA_CHANGED, 1, 0);
  ui.RunTimersUpTo(CSkypeDataMonitor::kLogWaitMs);
  EXPECT_TRUE(ui.posted.empty());

  logAnswer = LogReaderAnswer{kLogCallEnded, L"live:dora"};
  app.OnPosted(WM_DATA_CHANGED, 1, 0);
  ui.RunTimersUpTo(CSkypeDataMonitor::kLogWaitMs);
  ASSERT_EQ(ui.posted.size(), 1u);
  ui.posted[0]();
  DeliverFinish();
  EXPECT_EQ(audio.state, REC_STOPPED);
  ASSERT_EQ(history.added.size(), 1u);
}

TEST_F(AppFixture, ADataChangeWhoseWaitCannotBeScheduledLeavesTheNextOneFree) {
  ui.refuseTimers = true;
  EXPECT_TRUE(app.OnPosted(WM_DATA_CHANGED, 1, 0));
  ui.refuseTimers = false;
  EXPECT_FALSE(dataMonitor.IsLogQueryBusy());
  logAnswer = LogReaderAnswer{kLogCallActive, L"live:dora"};
  app.OnPosted(WM_DATA_CHANGED, 1, 0);
  EXPECT_EQ(ui.RunTimersUpTo(CSkypeDataMonitor::kLogWaitMs), 1);
  EXPECT_EQ(asked, std::vector<std::string>{"log read"});
}

TEST_F(AppFixture, OnlyACurrentSkypeLossEndsTheRecording) {
  for (bool current : {false, true}) {
    SCOPED_TRACE(current);
    CallStatus(L"1234", 6);
    ASSERT_EQ(audio.state, REC_RECORDING);
    skypeLossCurrent = current;
    app.OnPosted(WM_SKYPE_LOST, 0, 0);
    DeliverFinish();
    EXPECT_EQ(audio.state, current ? REC_STOPPED : REC_RECORDING);
  }
}

TEST_F(AppFixture, AnotherProgramsCallIsRecordedWhileItUsesTheMicrophone) {
  ProgramCall started;
  started.name = L"Zoom";
  programCalls = {started};
  EXPECT_TRUE(app.OnPosted(WM_MICROPHONE_USE_CHANGED, 0, 0));
  EXPECT_EQ(audio.state, REC_RECORDING);
  ProgramCall ended;
  ended.kind = ProgramCall::Kind::Ended;
  programCalls = {ended};
  EXPECT_TRUE(app.OnPosted(WM_MICROPHONE_USE_CHANGED, 0, 0));
  DeliverFinish();
  EXPECT_EQ(audio.state, REC_STOPPED);
  EXPECT_EQ(history.added.size(), 1u);
}

TEST_F(AppFixture, WithoutATimerTheWindowEndsAtOnce) {
  ui.refuseTimers = true;
  app.Leave();
  EXPECT_EQ(asked, (std::vector<std::string>{"stop captures", "end window"}));
}

}  // namespace
}  // namespace tovik
