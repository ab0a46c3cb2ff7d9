// The program as the main window runs it, without Windows: the application over the real
// services, connected as the program connects them, with in-memory adapters in place of the
// registry, Skype's window messages, the sockets and the audio devices. Start-up, a call
// recorded on the devices or on Skype's streams with the fall-back to the devices, the
// record in the history file, and exit.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "app/Application.h"
#include "app/Services.h"
#include "app_fakes.h"
#include "base/Text.h"
#include "base/UiPort.h"
#include "diagnostics/CrashRecords.h"
#include "audio/common/Buffer.h"
#include "audio/engine/Mp3File.h"
#include "history/HistoryEdits.h"
#include "history/HistoryNotes.h"
#include "service_fakes.h"
#include "audio/input/CaptureSide.h"
#include "audio/input/DeviceCaptures.h"
#include "audio/input/SilentSide.h"
#include "presence/CallPrograms.h"
#include "settings/CaptureRestart.h"
#include "stepped_devices.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using servicetest::Captures;
using skypetest::kSkypeWindow;

std::wstring Native(const fs::path& p) {
#ifdef _WIN32
  return p.wstring();
#else
  return Utf8ToWide(p.string());
#endif
}

fs::path FromNative(const std::wstring& p) {
#ifdef _WIN32
  return fs::path(p);
#else
  return fs::path(WideToUtf8(p));
#endif
}

// A listener nobody connects to: its thread waits until the listener is closed.
struct QuietServer : IAudioServer {
  std::mutex lock;
  std::condition_variable changed;
  bool closed = false;
  int listenError = 0;  // 10048: another program holds the port
  bool listening = false;
  int Listen(const std::string&, std::uint16_t) override {
    listening = listenError == 0;
    return listenError;
  }
  int Poll(std::uint8_t*, std::size_t, PollResult&) override {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [this] { return closed; });
    return kWsaNotConnected;
  }
  int CloseAll() override {
    {
      std::lock_guard<std::mutex> hold(lock);
      closed = true;
    }
    changed.notify_all();
    return 0;
  }
  int SocketCount() const override { return listening && !closed ? 1 : 0; }
};

struct Endpoints : IEndpointSource {
  bool Enumerate(EndpointFlow flow, std::vector<EndpointEntry>& out) override {
    EndpointEntry e;
    ReadDefault(flow, e);
    out.push_back(e);
    return true;
  }
  bool ReadDefault(EndpointFlow flow, EndpointEntry& out) override {
    out = flow == EndpointFlow::Capture ? EndpointEntry{L"mic", L"Microphone", flow}
                                        : EndpointEntry{L"spk", L"Speakers", flow};
    return true;
  }
};

struct Folders : IFolderMaker {
  bool Exists(const std::wstring& f) override { return fs::exists(Path(f)); }
  bool Make(const std::wstring& f) override {
    std::error_code ec;
    return fs::create_directory(Path(f), ec);
  }
  bool MakeWithParents(const std::wstring& f) override {
    std::error_code ec;
    return fs::create_directories(Path(f), ec);
  }
  static fs::path Path(const std::wstring& f) { return FromNative(f); }
};

// The main window's message queue and the UI queue, both run by the test on its thread;
// the services' threads post into them.
struct Window : IUiQueue {
  struct Message {
    unsigned msg;
    std::intptr_t wParam, lParam;
  };
  struct Timed {
    unsigned ms;
    std::function<void()> task;
  };
  std::mutex lock;
  std::vector<Message> messages;
  std::vector<std::function<void()>> tasks;
  std::vector<Timed> timed;  // UI thread only

  PostToMainWindow Poster() {
    return [this](unsigned msg, std::intptr_t w, std::intptr_t l) {
      std::lock_guard<std::mutex> hold(lock);
      messages.push_back({msg, w, l});
    };
  }
  void Post(std::function<void()> task) override {
    std::lock_guard<std::mutex> hold(lock);
    tasks.push_back(std::move(task));
  }
  bool RunAfter(unsigned ms, std::function<void()> task) override {
    timed.push_back({ms, std::move(task)});
    return true;
  }
  // One turn of the loop: the messages and tasks posted so far. The level meters' numbers
  // are the window's own; the application hears typed events, posted as tasks.
  void Turn() {
    std::vector<Message> m;
    std::vector<std::function<void()>> t;
    {
      std::lock_guard<std::mutex> hold(lock);
      m.swap(messages);
      t.swap(tasks);
    }
    for (auto& task : t) task();
  }
  // The timed work due within `ms` (Skype's longer timers stay).
  void Elapse(unsigned ms) {
    std::vector<Timed> due, later;
    for (Timed& t : timed) (t.ms <= ms ? due : later).push_back(std::move(t));
    timed = std::move(later);
    for (Timed& t : due) t.task();
  }
};

// The program's log as the services write it, line by line.
struct Lines : ILog {
  std::mutex lock;
  std::vector<std::wstring> lines;
  void Write(std::wstring text) override {
    std::lock_guard<std::mutex> hold(lock);
    lines.push_back(std::move(text));
  }
  std::vector<std::wstring> Starting(const std::wstring& prefix) {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<std::wstring> out;
    for (const std::wstring& l : lines)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
};

struct Program {
  fs::path dir;
  Lines programLog;
  std::vector<std::string> log;
  Captures* captures = nullptr;  // the services'
  CDeviceCaptures* deviceCaptures = nullptr;  // the services', over stepped devices
  ServicePorts::CaptureNotice captureNotice;  // how a capture thread tells of a change
  bool microphoneDenied = false;  // Windows' consent for desktop programs
  app_fakes::FakeBoxes boxes;
  servicetest::System system;
  Endpoints endpoints;
  Window window;
  std::unique_ptr<CServices> services;
  app_fakes::FakeView view;
  Folders folders;
  std::vector<std::wstring> notices;
  bool ended = false;
  // The window's side, as far as a program without windows has one.
  struct Shell : IAppShell {
    Program& p;
    explicit Shell(Program& program) : p(program) {}
    void PublishWindow() override {}
    void CreateWindows() override {}
    void PlaceWindow() override {}
    void StartBackground() override {}
    void Dock() override {}
    std::optional<std::uint64_t> FreeBytes(const std::wstring&) override { return std::nullopt; }
    void RemoveFile(const std::wstring& file) override {
      std::error_code ec;
      fs::remove(FromNative(file), ec);
    }
    void Notice(const std::wstring& text) override { p.notices.push_back(text); }
    void SkypeRefused() override {}
    void SkypeWindowChanged(int) override {}
    void EndWindow() override { p.ended = true; }
    void RemoveTrayIcon() override {}
    void CloseQueue() override {}
    std::optional<Rect> WindowPlace() override { return std::nullopt; }
    void StopThreads() override {}
    void WithdrawWindow() override {}
    void DestroyWindows() override {}
  } shell{*this};
  std::unique_ptr<CApplication> app;

  // `devices`: the program's own device captures over these (the captures then are not
  // the logging fake).
  explicit Program(int capf, int micListenError = 0, tovik_test::SteppedDevices* devices = nullptr) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() / (std::string("tovik-program-") + info->name() + "-" + std::to_string(capf)
#ifndef _WIN32
                                       + "-" + std::to_string(getpid())
#endif
                                      );
    fs::remove_all(dir);
    fs::create_directories(dir / "Documents");  // the account's; the program's folders are made at start-up
    SetMessageBox(&boxes);
    ServicePorts ports = system.Ports();
    ports.machine = ProfileEnvironment{[this] { return Native(dir / "Documents"); }, [] { return 10; }, {}};
    ports.dataFolder = DataFolder();
    ports.post = window.Poster();
    ports.endpoints = &endpoints;
    ports.microphoneDenied = [this] { return microphoneDenied; };
    if (devices) ports.performanceTicks = [devices] { return devices->Ticks(); };
    ports.makeCaptures = [this, devices](CCaptureController& controller, CEndpointList& list,
                                         ServicePorts::CaptureNotice notice) -> std::unique_ptr<IDeviceCaptures> {
      if (devices) {
        auto made = std::make_unique<CDeviceCaptures>(controller, list, *devices, ConverterTypeFor(2), std::move(notice));
        deviceCaptures = made.get();
        return made;
      }
      captureNotice = std::move(notice);
      auto made = std::make_unique<Captures>(log);
      captures = made.get();
      return made;
    };
    auto micServer = std::make_unique<QuietServer>();
    micServer->listenError = micListenError;
    ports.micServer = std::move(micServer);
    ports.speakerServer = std::make_unique<QuietServer>();
    ports.log = &programLog;
    services = std::make_unique<CServices>(std::move(ports));

    // The choice of path is stored, as the settings' first read at start-up finds it.
    services->Profile().capf = capf;
    services->Profile().sfolder = RecordingFolder();
    services->Profile().Save();

    app = std::make_unique<CApplication>(
        window, view, shell, *services, AppFolders{&folders, RecordingFolder(), DataFolder()},
        ControllerClock{[] { return std::int64_t{1557065000}; }, [](std::int64_t) { return std::tm{}; }});
  }
  ~Program() {
    app.reset();
    services.reset();
    SetMessageBox(nullptr);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::wstring RecordingFolder() const { return Native(dir / "Documents" / "Tovik Skype Recorder"); }
  std::wstring DataFolder() const {
    return Native(dir / "AppData" / "Tovik") + static_cast<wchar_t>(fs::path::preferred_separator);
  }

  // Skype's window sends a notice.
  void Skype(const std::wstring& text) { servicetest::SkypeSays(services->Skype(), text); }
  // The loop turns until `done`, for at most a few seconds (a fault fails, not hangs).
  bool RunUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      window.Turn();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // The records the history file on disk holds.
  std::vector<CRecordItem> HistoryFile() const {
    CRecordStore store;
    store.Open(DataFolder() + CRecordStore::kFileName);
    std::vector<CRecordItem> out;
    for (int i = 0; i < store.GetCount(); ++i) {
      CRecordItem r;
      if (store.GetRecord(i, r)) out.push_back(r);
    }
    return out;
  }
  // Anywhere under the test's folder: outside Windows a backslash is part of a file's name.
  std::vector<fs::path> Recordings() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.path().extension() == ".mp3") out.push_back(e.path());
    return out;
  }
};

TEST(Program, StartsRecordsACallIntoTheHistoryFileAndLeaves) {
  struct Case {
    const char* what;
    int capf;
    bool skypeAudioFails;
  } const cases[] = {
      {"on the devices (the default)", 1, false},
      // The engine closes the file on its own thread; the record follows its report.
      {"on Skype's streams", 0, false},
      {"on Skype's streams, going on on the devices when they fail", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Program p(c.capf);
    p.app->Start();
    ASSERT_TRUE(p.app->Started());
    EXPECT_EQ(p.view.status, StatusKind::Ready);
    EXPECT_TRUE(fs::is_directory(FromNative(p.RecordingFolder())));
    EXPECT_TRUE(fs::is_directory(FromNative(p.DataFolder())));
    EXPECT_TRUE(p.notices.empty());

    servicetest::SkypeAttaches(p.system, p.services->Skype());
    p.Skype(L"CALL 1234 PARTNER_HANDLE echo123");
    p.Skype(L"CALL 1234 STATUS INPROGRESS");
    ASSERT_TRUE(p.RunUntil([&] { return p.Recordings().size() == 1; })) << "the call is recorded at once";
    EXPECT_TRUE(p.HistoryFile().empty());

    if (c.skypeAudioFails) {
      p.app->SkypeSource().OnAudioFailed();
      p.window.Elapse(CApplication::kAudioFailedWaitMs);
      EXPECT_EQ(p.boxes.texts.size(), 1u) << "the user is told the devices record now";
      EXPECT_EQ(p.services->Profile().capf, 1);
    }

    p.Skype(L"CALL 1234 STATUS FINISHED");
    ASSERT_TRUE(p.RunUntil([&] { return p.HistoryFile().size() == 1; })) << "the record reaches the history file";
    const CRecordItem record = p.HistoryFile()[0];
    EXPECT_EQ(record.name, L"echo123");
    EXPECT_EQ(FromNative(record.file), p.Recordings()[0]);
    EXPECT_TRUE(record.isNew);
    // The log has the recording's start with its trigger, file and devices, and its end.
    const std::wstring from = c.capf == 1 ? L"the devices (microphone \"Microphone\", speaker \"Speakers\")"
                                          : L"Skype's streams";
    EXPECT_EQ(p.programLog.Starting(L"recording"),
              (std::vector<std::wstring>{L"recording started (Skype call): " + record.file + L" from " + from,
                                         L"recording ended: " + record.file + L", " + std::to_wstring(record.duration) +
                                             L" s, record saved"}));

    p.log.clear();
    p.app->Leave();
    p.window.Elapse(CApplication::kCaptureStopPauseMs);
    EXPECT_TRUE(p.ended);
    EXPECT_EQ(p.log, (std::vector<std::string>{"stop loopback", "stop mic"}));
    p.app->Stop();
    EXPECT_EQ(p.HistoryFile().size(), 1u);
  }
}

// The last run crashed: its handler left a dump and the marker naming it. This start says so
// once, in the one notice, and logs where the dump is.
TEST(Program, AStartAfterACrashTellsItOnce) {
  Program p(1);
  const fs::path data = FromNative(p.DataFolder());
  fs::create_directories(data);
  for (const char* name : {"tovik-crash-20261214-003612.dmp", "crash.pending"}) {
    std::ofstream out(data / name, std::ios::binary);
    out << (std::string(name) == "crash.pending" ? "tovik-crash-20261214-003612.dmp" : "MDMP");
  }
  p.app->Start();
  EXPECT_EQ(p.notices, (std::vector<std::wstring>{CrashNoticeText(CrashTrace{L"x"})}));
  EXPECT_FALSE(fs::exists(data / "crash.pending"));
  EXPECT_EQ(p.programLog.Starting(L"the last run"),
            (std::vector<std::wstring>{L"the last run ended in a crash; minidump " + p.DataFolder() +
                                       L"tovik-crash-20261214-003612.dmp"}));
  p.app->Stop();
}

// The history window's part as the program connects it: rows filled at start-up, then
// following the store's events, which reach it on the UI thread. What it hears, by cause.
struct HistoryRows : IHistoryRows, IRecordEvents {
  CHistoryTreeModel model{1557065000};
  std::vector<std::string> heard;
  void InsertRecord(const CRecordItem& record) override { model.InsertRecord(record); }
  void RefreshTotals() override {}
  void BeginFill() override { model.BeginFill(); }
  void EndFill() override { model.EndFill(); }
  static std::string Cause(RecordCause cause) {
    switch (cause) {
      case RecordCause::Recorded: return "recorded";
      case RecordCause::Recovered: return "recovered";
      case RecordCause::Deleted: return "deleted";
      case RecordCause::Retention: return "retention";
      case RecordCause::NoteEdited: return "note";
      case RecordCause::Played: return "played";
    }
    return "?";
  }
  void Hear(const char* what, const RecordEvent& e) {
    heard.push_back(std::string(what) + " " + Cause(e.cause) + " " + WideToUtf8(e.record.name) +
                    (e.result == StoreResult::Saved ? "" : " unsaved"));
  }
  void OnRecordAdded(const RecordEvent& e) override {
    Hear("added", e);
    FollowAdded(model, e.record);
  }
  void OnRecordChanged(const RecordEvent& e) override {
    Hear("changed", e);
    FollowChanged(model, e.record);
  }
  void OnRecordRemoved(const RecordEvent& e) override {
    Hear("removed", e);
    FollowRemoved(model, e.record);
  }
  void OnRecordingFinished(const FinishedRecording& f) override {
    heard.push_back("finished " + WideToUtf8(f.record.name) + " " + WideToUtf8(f.record.file));
  }
};

// Every way a record enters or leaves the history is told by the store, through the
// services' wiring, on the UI thread and in order: the recording the last run left
// (recovered), a call recorded (added, then finished with its file), its note, its
// playback to the end, retention, and a deletion in the history window. The rows end as
// the file does, each record once although the start-up fill already held the recovered one.
TEST(Program, EveryWayARecordComesAndGoesIsToldByTheHistory) {
  Program p(1);
  HistoryRows rows;
  p.services->SetHistoryRows(&rows);
  p.services->RecordEvents().Subscribe(&rows);
  // The last run died mid-call: its file is whole frames, its journal names it.
  fs::create_directories(FromNative(p.RecordingFolder()));
  fs::create_directories(FromNative(p.DataFolder()));
  const std::wstring left = p.RecordingFolder() + static_cast<wchar_t>(fs::path::preferred_separator) +
                            L"bob_2019-05-04_10-00-00.mp3";
  {
    CMp3File writer;
    ASSERT_TRUE(writer.Open(left, 16000, 32, 16000, CMp3File::kMono));
    std::vector<std::int16_t> silence(16000);
    CBuffer buffer(silence.data(), static_cast<std::int32_t>(silence.size() * 2));
    ASSERT_TRUE(writer.Write(buffer));
  }
  CRecordItem bob;
  bob.type = 1;
  bob.name = L"bob";
  bob.time = L"1556964000";
  bob.file = left;
  ASSERT_TRUE(CRecordingJournal(p.DataFolder()).Begin(bob));

  p.app->Start();
  EXPECT_TRUE(rows.heard.empty()) << "told at the loop's next turn, not inside start-up";
  ASSERT_TRUE(p.RunUntil([&] { return !rows.heard.empty(); }));
  EXPECT_EQ(rows.heard, (std::vector<std::string>{"added recovered bob"}));
  EXPECT_EQ(rows.model.GetTotals().total, 1) << "the fill held it already";

  servicetest::SkypeAttaches(p.system, p.services->Skype());
  p.Skype(L"CALL 1234 PARTNER_HANDLE echo123");
  p.Skype(L"CALL 1234 STATUS INPROGRESS");
  ASSERT_TRUE(p.RunUntil([&] { return p.Recordings().size() == 2; }));
  p.Skype(L"CALL 1234 STATUS FINISHED");
  ASSERT_TRUE(p.RunUntil([&] { return rows.heard.size() == 3; }));
  ASSERT_EQ(p.HistoryFile().size(), 2u);
  const CRecordItem recorded = p.HistoryFile()[1];
  EXPECT_EQ(rows.heard[1], "added recorded echo123");
  EXPECT_EQ(rows.heard[2], "finished echo123 " + WideToUtf8(recorded.file));
  EXPECT_FALSE(p.services->Journal().Read()) << "the journal followed the history file";
  EXPECT_EQ(rows.model.GetTotals().total, 2);

  // The window's own changes, as it makes them: the model at once, the others by the events.
  const CHistoryTreeModel::ItemId echo = rows.model.Find(recorded);
  ASSERT_NE(echo, 0u);
  ASSERT_EQ(EditNote(p.services->Store(), rows.model, echo, L"sales call"), NoteEdit::Saved);
  ASSERT_TRUE(MarkPlayedToEnd(p.services->Store(), rows.model, echo));
  // Thirty days on, the played recording is old (the new one never is); its file went
  // already, so only its record goes. Off, retention removes nothing.
  RetentionPorts ports;
  ports.look = [](const std::wstring&) { return FileLook{FileLook::State::Gone, 0}; };
  const std::int64_t later = 1557065000 + 30 * 86400;
  ASSERT_FALSE(p.services->RunRetention(later, L"", ports));
  p.services->Profile().deleteold = 1;
  p.services->Profile().keepdays = 7;
  ASSERT_TRUE(p.services->RunRetention(later, L"", ports));
  const CHistoryTreeModel::ItemId recovered = rows.model.Find(bob);
  ASSERT_NE(recovered, 0u);
  ASSERT_EQ(DeleteRecording(p.services->Store(), rows.model, recovered).result, StoreResult::Saved);
  EXPECT_EQ(rows.heard.size(), 3u) << "nothing is told before the loop turns";
  ASSERT_TRUE(p.RunUntil([&] { return rows.heard.size() == 7; }));
  EXPECT_EQ(std::vector<std::string>(rows.heard.begin() + 3, rows.heard.end()),
            (std::vector<std::string>{"changed note echo123", "changed played echo123", "removed retention echo123",
                                      "removed deleted bob"}));
  EXPECT_TRUE(p.HistoryFile().empty());
  EXPECT_EQ(rows.model.GetTotals().total, 0);
  p.app->Leave();
  p.window.Elapse(CApplication::kCaptureStopPauseMs);
  p.app->Stop();
  p.services->RecordEvents().Unsubscribe(&rows);
  p.services->SetHistoryRows(nullptr);
}

// The machine sleeps mid-call: before the window's handler returns, the file is closed and
// its record is in the history file (on Skype's streams the engine's drain is waited for),
// and the devices the recording held are closed with it. The wake opens nothing, and
// leaves what is open (the options' preview) running.
TEST(Program, ASleepMidCallEntersTheRecordingAndTheWakeLeavesWhatRunsAlone) {
  using Log = std::vector<std::string>;
  struct Case {
    const char* what;
    int capf;
    bool preview;  // the options dialog is open
    Log atSleep;
  } const cases[] = {
      {"the devices", 1, false, {"stop loopback", "stop mic"}},
      {"Skype's streams", 0, false, {}},
      // Kept past the recording's end (Skype's process is not running: the same mix), and
      // left running on the wake: their sessions reopen what the sleep ended.
      {"the devices, the options open", 1, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Program p(c.capf);
    p.app->Start();
    if (c.preview) p.app->PreviewDevices(true);
    servicetest::SkypeAttaches(p.system, p.services->Skype());
    // Then out of the process list, as the case wants: the recording and the preview share a mix.
    p.system.processes.running.clear();
    p.Skype(L"CALL 1234 PARTNER_HANDLE echo123");
    p.Skype(L"CALL 1234 STATUS INPROGRESS");
    ASSERT_TRUE(p.RunUntil([&] { return p.Recordings().size() == 1; }));
    ASSERT_TRUE(p.HistoryFile().empty());

    p.log.clear();
    p.app->OnSuspend();
    const std::vector<CRecordItem> records = p.HistoryFile();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, L"echo123");
    EXPECT_EQ(FromNative(records[0].file), p.Recordings()[0]);
    EXPECT_FALSE(p.services->Journal().Read()) << "nothing is left for a start after a dead battery";
    EXPECT_EQ(p.log, c.atSleep);

    p.log.clear();
    p.app->OnResume();
    p.window.Elapse(1000);
    EXPECT_TRUE(p.log.empty()) << "the wake stops and opens nothing";
    EXPECT_EQ(p.services->DevicesOpen(), c.preview);
    // The call goes on past the wake: Skype's poll of it starts nothing new.
    p.Skype(L"CALL 1234 STATUS INPROGRESS");
    p.Skype(L"CALL 1234 STATUS FINISHED");
    p.window.Turn();
    EXPECT_EQ(p.HistoryFile().size(), 1u);
    EXPECT_EQ(p.Recordings().size(), 1u);
  }
}

// The box's own message loop would run the program's messages in the middle of the
// recording's start; it opens at the loop's next turn instead, on either path.
TEST(Program, AFileThatCannotBeCreatedIsToldAtTheNextTurnAndRecordsNothing) {
  for (int capf : {0, 1}) {
    SCOPED_TRACE(capf == 0 ? "Skype's streams" : "the devices");
    Program p(capf);
    p.services->Profile().sfolder = Native(p.dir / "gone" / "deeper");
    p.services->Profile().Save();
    p.app->Start();
    servicetest::SkypeAttaches(p.system, p.services->Skype());
    p.Skype(L"CALL 1234 PARTNER_HANDLE echo123");
    p.Skype(L"CALL 1234 STATUS INPROGRESS");
    p.window.Turn();  // the call's message: the recording cannot start
    EXPECT_TRUE(p.boxes.texts.empty());
    p.window.Turn();
    EXPECT_EQ(p.boxes.texts.size(), 1u);
    EXPECT_EQ(p.view.status, StatusKind::Ready);
    EXPECT_TRUE(p.Recordings().empty());
    p.Skype(L"CALL 1234 STATUS FINISHED");
    p.window.Turn();
    EXPECT_TRUE(p.HistoryFile().empty());
  }
}

// Likewise a stream's port another program holds: the box opens once start-up has ended.
TEST(Program, ATakenPortIsToldOnceStartUpHasEnded) {
  Program p(0, 10048);
  p.app->Start();
  EXPECT_TRUE(p.app->Started());
  EXPECT_TRUE(p.boxes.texts.empty());
  p.window.Turn();
  EXPECT_EQ(p.boxes.texts, std::vector<std::wstring>{ListenFailedText(CAudioReceiver::kMicPort)});
}

// The devices open for a recording on the device path, whatever starts it, with the call's
// program for the speaker side, and close once its file is closed: nothing is open at
// start-up, between recordings or after.
TEST(Program, TheDevicesAreOpenOnlyWhileARecordingOnThemRuns) {
  const std::wstring skypeExe = L"C:\\Program Files\\Microsoft\\Skype for Desktop\\Skype.exe";
  const std::wstring zoomExe = L"C:\\Users\\ann\\AppData\\Roaming\\Zoom\\bin\\Zoom.exe";
  const std::uint64_t callAt = 133'000'000'000'000'000ull;  // FILETIME
  const std::uint64_t tenSeconds = 100'000'000ull;
  struct Case {
    const char* what;
    int capf;
    std::function<void(Program&)> start, end;
    CallProcess program;
    bool devices;
    bool fallsBack = false;  // Skype's audio fails mid-call
  };
  auto skypeCall = [](Program& p) {
    servicetest::SkypeAttaches(p.system, p.services->Skype());
    p.Skype(L"CALL 1234 PARTNER_HANDLE echo123");
    p.Skype(L"CALL 1234 STATUS INPROGRESS");
  };
  auto skypeEnd = [](Program& p) { p.Skype(L"CALL 1234 STATUS FINISHED"); };
  const Case cases[] = {
      {"a call of Skype's, through its interface", 1, skypeCall, skypeEnd, {41, skypeExe}, true},
      {"a call found in Skype's data files", 1,
       [](Program& p) { p.app->Controller().CallBegan(CallReport{CallSource::SkypeData}); },
       [](Program& p) { p.app->Controller().CallEnded(CallReport{CallSource::SkypeData}); }, {41, skypeExe}, true},
      {"another program's call, from Windows' microphone-use record", 0,
       [&](Program& p) {
         p.system.microphoneUse.records = {{ProgramRef{zoomExe, false}, callAt, 0}};
         p.app->OnMicrophoneUseChanged();
       },
       [&](Program& p) {
         p.system.microphoneUse.records[0].lastStop = callAt + tenSeconds;
         p.app->OnMicrophoneUseChanged();
       },
       {77, zoomExe}, true},
      {"the Start button", 1, [](Program& p) { p.app->Controller().OnRecordButton(); },
       [](Program& p) { p.app->Controller().OnRecordButton(); }, {}, true},
      {"a call of Skype's on its own streams", 0, skypeCall, skypeEnd, {}, false},
      {"a call of Skype's whose streams fail", 0, skypeCall, skypeEnd, {41, skypeExe}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Program p(c.capf);
    p.system.processes.running = {{41, skypeExe}, {77, zoomExe}, {90, L"C:\\Windows\\explorer.exe"}};
    p.app->Start();
    p.window.Turn();
    EXPECT_TRUE(p.log.empty()) << "nothing opens at start-up";

    c.start(p);
    ASSERT_TRUE(p.RunUntil([&] { return p.Recordings().size() == 1; }));
    if (c.fallsBack) {
      EXPECT_TRUE(p.log.empty()) << "Skype's streams need no device";
      p.app->SkypeSource().OnAudioFailed();
      p.window.Elapse(CApplication::kAudioFailedWaitMs);
    }
    EXPECT_EQ(p.log, c.devices ? std::vector<std::string>{"start"} : std::vector<std::string>{});
    EXPECT_EQ(p.services->DevicesOpen(), c.devices);
    // The device path begins with the recording, before any packet has come.
    if (c.devices) EXPECT_EQ(p.services->DeviceModeNow(), DeviceMode::Both);
    ASSERT_NE(p.captures, nullptr);
    EXPECT_EQ(p.captures->program, c.program) << WideToUtf8(p.captures->program.executable);

    c.end(p);
    ASSERT_TRUE(p.RunUntil([&] { return p.HistoryFile().size() == 1; }));
    EXPECT_EQ(p.log, c.devices ? (std::vector<std::string>{"start", "stop loopback", "stop mic"})
                               : std::vector<std::string>{});
    EXPECT_FALSE(p.services->DevicesOpen());
    EXPECT_EQ(p.services->DeviceModeNow(), DeviceMode::Idle);
  }
}

// The options dialog shows the chosen devices' levels: they open with it and close with it,
// unless a recording holds them; a device chosen in it moves only that side, if it is open.
TEST(Program, TheOptionsPreviewHoldsTheDevicesForAsLongAsTheDialog) {
  Program p(1);
  p.app->Start();
  p.app->PreviewDevices(true);
  EXPECT_EQ(p.log, std::vector<std::string>{"start"});
  EXPECT_EQ(p.captures->program, CallProcess{}) << "the endpoint's whole mix";
  p.app->DeviceChosen(EndpointFlow::Capture);  // another microphone chosen
  EXPECT_EQ(p.log, (std::vector<std::string>{"start", "mic chosen"}));
  p.app->PreviewDevices(false);
  EXPECT_FALSE(p.services->DevicesOpen());

  // Opened during a call, closed before its end: the recording keeps them.
  servicetest::SkypeAttaches(p.system, p.services->Skype());
  p.Skype(L"CALL 1234 PARTNER_HANDLE echo123");
  p.Skype(L"CALL 1234 STATUS INPROGRESS");
  ASSERT_TRUE(p.RunUntil([&] { return p.Recordings().size() == 1; }));
  p.log.clear();
  p.app->PreviewDevices(true);
  p.app->PreviewDevices(false);
  EXPECT_TRUE(p.log.empty());
  EXPECT_TRUE(p.services->DevicesOpen());
  p.Skype(L"CALL 1234 STATUS FINISHED");
  ASSERT_TRUE(p.RunUntil([&] { return p.HistoryFile().size() == 1; }));
  EXPECT_FALSE(p.services->DevicesOpen());
  // Nothing wanted: a device change opens nothing.
  p.log.clear();
  p.app->DeviceChosen(EndpointFlow::Capture);
  EXPECT_TRUE(p.log.empty());

  // A call while the dialog is open: the speaker side starts again for the call's program,
  // and goes back to the endpoint's mix after it.
  const CallProcess skype{41, L"C:\\Program Files\\Microsoft\\Skype for Desktop\\Skype.exe"};
  p.system.processes.running = {{skype.processId, skype.executable}};
  p.app->PreviewDevices(true);
  p.log.clear();
  p.Skype(L"CALL 1235 PARTNER_HANDLE bob");  // another file than the first call's
  p.Skype(L"CALL 1235 STATUS INPROGRESS");
  ASSERT_TRUE(p.RunUntil([&] { return p.Recordings().size() == 2; }));
  EXPECT_EQ(p.log, (std::vector<std::string>{"stop loopback", "stop mic", "start"}));
  EXPECT_EQ(p.captures->program, skype);
  p.Skype(L"CALL 1235 STATUS FINISHED");
  ASSERT_TRUE(p.RunUntil([&] { return p.HistoryFile().size() == 2; }));
  EXPECT_EQ(p.log, (std::vector<std::string>{"stop loopback", "stop mic", "start", "stop loopback", "stop mic", "start"}));
  EXPECT_EQ(p.captures->program, CallProcess{});
  EXPECT_TRUE(p.services->DevicesOpen());
  p.app->PreviewDevices(false);
  EXPECT_FALSE(p.services->DevicesOpen());
}

// Windows refuses the microphone: with its consent for desktop programs set to "Deny" the
// user is told as the recording opens the devices, once, also when the capture then fails
// with E_ACCESSDENIED; without it the capture's own refusal is told.
TEST(Program, AMicrophoneWindowsRefusesIsToldOncePerRecordingAtItsStart) {
  Program p(1);
  p.microphoneDenied = true;
  p.app->Start();
  servicetest::SkypeAttaches(p.system, p.services->Skype());
  p.Skype(L"CALL 1234 PARTNER_HANDLE echo123");
  p.Skype(L"CALL 1234 STATUS INPROGRESS");
  ASSERT_TRUE(p.RunUntil([&] { return p.Recordings().size() == 1 && !p.notices.empty(); }));
  ASSERT_EQ(p.notices, std::vector<std::wstring>{kMicrophoneRefusedText});
  EXPECT_NE(p.notices[0].find(L"Settings, Privacy, Microphone"), std::wstring::npos);
  ASSERT_TRUE(p.captureNotice);
  p.captureNotice(CaptureSideId::Mic, CaptureChange{CaptureChange::Kind::Refused, {}});  // a capture thread
  p.window.Turn();
  EXPECT_EQ(p.notices.size(), 1u) << "said once";
  p.Skype(L"CALL 1234 STATUS FINISHED");
  ASSERT_TRUE(p.RunUntil([&] { return p.HistoryFile().size() == 1; }));

  p.microphoneDenied = false;
  p.Skype(L"CALL 1235 PARTNER_HANDLE bob");
  p.Skype(L"CALL 1235 STATUS INPROGRESS");
  ASSERT_TRUE(p.RunUntil([&] { return p.Recordings().size() == 2; }));
  EXPECT_EQ(p.notices.size(), 1u) << "allowed now";
  p.captureNotice(CaptureSideId::Mic, CaptureChange{CaptureChange::Kind::Refused, {}});
  p.window.Turn();
  EXPECT_EQ(p.notices, (std::vector<std::wstring>{kMicrophoneRefusedText, kMicrophoneRefusedText}));
}


namespace devicecall {

using tovik_test::SteppedDevices;
#ifdef TOVIK_HAVE_MPG123
using tovik_test::Decoded;
using tovik_test::DecodeMp3;
#endif

int OpensOf(SteppedDevices& devices, CaptureSideId side) {
  int n = 0;
  for (const SteppedDevices::Open& o : devices.Opens()) n += o.side == side ? 1 : 0;
  return n;
}

std::wstring LastOpenOf(SteppedDevices& devices, CaptureSideId side) {
  std::wstring id;
  for (const SteppedDevices::Open& o : devices.Opens())
    if (o.side == side) id = o.id;
  return id;
}

// Skype's call 1234 goes into progress and is recorded from the devices.
void CallStarts(Program& p) {
  p.app->Start();
  servicetest::SkypeAttaches(p.system, p.services->Skype());
  p.Skype(L"CALL 1234 PARTNER_HANDLE echo123");
  p.Skype(L"CALL 1234 STATUS INPROGRESS");
}

}  // namespace devicecall

// Each side opens on its own capture thread: a speaker whose open takes its time (a
// Bluetooth endpoint waking, a driver slow to start) holds neither the recording's start
// on the main thread nor the microphone, and the call's end stops it while it is still
// opening.
TEST(Program, ASlowOpenHoldsNeitherTheMainThreadNorTheOtherSide) {
  using namespace devicecall;
  SteppedDevices devices;
  devices.Hold(CaptureSideId::Speaker);
  Program p(1, 0, &devices);
  CallStarts(p);
  ASSERT_TRUE(p.RunUntil([&] { return p.Recordings().size() == 1; }));
  EXPECT_FALSE(devices.HoldExpired()) << "the main thread waited for the speaker's open";
  ASSERT_TRUE(devices.WaitUntil([&] { return devices.OpenStreams() == 1; })) << "the microphone opened meanwhile";
  EXPECT_EQ(OpensOf(devices, CaptureSideId::Speaker), 1);
  EXPECT_EQ(OpensOf(devices, CaptureSideId::Mic), 1);
  ASSERT_TRUE(devices.Step(500));

  p.Skype(L"CALL 1234 STATUS FINISHED");
  ASSERT_TRUE(p.RunUntil([&] { return p.HistoryFile().size() == 1; }));
  EXPECT_FALSE(p.services->DevicesOpen());
  EXPECT_FALSE(p.deviceCaptures->Running(CaptureSideId::Speaker));
  EXPECT_FALSE(p.deviceCaptures->Running(CaptureSideId::Mic));
  EXPECT_FALSE(devices.HoldExpired()) << "the stop waited for the open to give up";
}

#ifdef TOVIK_HAVE_MPG123
// A wake, or a device chosen in the options, half-way through a call on the devices: the
// captures keep running, only a side whose device changed opens again (its session moves
// on its own thread; the other side keeps its stream), nothing queued is dropped, and the
// file is as long as the call.
TEST(Program, AWakeOrADeviceChosenMidCallKeepsTheRecordingWhole) {
  using namespace devicecall;
  struct Case {
    const char* what;
    std::function<void(Program&)> midway;
    int micOpens, speakerOpens;
    std::wstring micNow, speakerNow;  // as the last open asked for it
    std::wstring moved;  // the program's log: the running session opened again
  } const cases[] = {
      {"a wake",
       [](Program& p) {
         p.app->OnResume();
         p.window.Elapse(1000);
       },
       1, 1, L"", L"", L""},
      {"a microphone chosen",
       [](Program& p) {
         p.services->Endpoints().SetMicId(L"mic-2");
         p.app->DeviceChosen(EndpointFlow::Capture);
       },
       2, 1, L"mic-2", L"", L"capture microphone: reopened \"Name of mic-2\" (chosen)"},
      {"a speaker chosen",
       [](Program& p) {
         p.services->Endpoints().SetSpeakerId(L"speaker-2");
         p.app->DeviceChosen(EndpointFlow::Render);
       },
       1, 2, L"", L"speaker-2", L"capture speaker: reopened \"Name of speaker-2\" (chosen)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SteppedDevices devices;
    Program p(1, 0, &devices);
    CallStarts(p);
    ASSERT_TRUE(p.RunUntil([&] { return p.Recordings().size() == 1; }));
    ASSERT_TRUE(devices.WaitUntil([&] { return devices.OpenStreams() == 2; }));
    ASSERT_TRUE(devices.Step(3000));

    c.midway(p);
    p.window.Turn();
    ASSERT_TRUE(devices.Step(SteppedDevices::kPacketMs));  // the moving side notices at its next packet
    ASSERT_TRUE(devices.WaitUntil([&] {
      return OpensOf(devices, CaptureSideId::Mic) == c.micOpens &&
             OpensOf(devices, CaptureSideId::Speaker) == c.speakerOpens && devices.OpenStreams() == 2;
    }));
    ASSERT_TRUE(devices.Step(3000 - SteppedDevices::kPacketMs));
    EXPECT_EQ(OpensOf(devices, CaptureSideId::Mic), c.micOpens);
    EXPECT_EQ(OpensOf(devices, CaptureSideId::Speaker), c.speakerOpens);
    EXPECT_EQ(LastOpenOf(devices, CaptureSideId::Mic), c.micNow);
    EXPECT_EQ(LastOpenOf(devices, CaptureSideId::Speaker), c.speakerNow);
    EXPECT_TRUE(p.deviceCaptures->Running(CaptureSideId::Mic));
    EXPECT_TRUE(p.deviceCaptures->Running(CaptureSideId::Speaker));
    // No capture stopped (a new session would open, not reopen, and the queues would go).
    const std::vector<std::wstring> captureLog = p.programLog.Starting(L"capture ");
    for (const std::wstring& line : captureLog) EXPECT_EQ(line.find(L"\" stopped"), std::wstring::npos) << WideToUtf8(line);
    if (!c.moved.empty()) {
      EXPECT_EQ(std::count_if(captureLog.begin(), captureLog.end(),
                              [&](const std::wstring& l) { return l.rfind(c.moved, 0) == 0; }),
                1);
    }

    p.Skype(L"CALL 1234 STATUS FINISHED");
    ASSERT_TRUE(p.RunUntil([&] { return p.HistoryFile().size() == 1; }));
    const Decoded d = DecodeMp3(p.Recordings()[0]);
    ASSERT_TRUE(d.ok);
    EXPECT_NEAR(static_cast<double>(d.Frames()) / static_cast<double>(d.rate), 6.0, 0.1);
  }
}
#endif

// Every source reports its calls through the one interface, and the controller's rules over
// sources decide: a call two sources report is recorded once, a source may end a recording
// another began when its call joined it, one recording runs at a time, and a call that could
// not join the running recording is recorded once that one is written, in the order the
// calls began.
TEST(Program, CallsFromEverySourceMakeOneRecordingAtATime) {
  const std::uint64_t callAt = 133'000'000'000'000'000ull;  // FILETIME
  const std::uint64_t tenSeconds = 100'000'000ull;
  const std::wstring zoomExe = L"C:\\Users\\ann\\AppData\\Roaming\\Zoom\\bin\\Zoom.exe";
  using Step = std::function<void(Program&)>;
  const Step skypeBegins = [](Program& p) {
    p.Skype(L"CALL 1234 PARTNER_HANDLE echo123");
    p.Skype(L"CALL 1234 STATUS INPROGRESS");
  };
  const Step skypeEnds = [](Program& p) { p.Skype(L"CALL 1234 STATUS FINISHED"); };
  // The data files' call, as the application hears the monitor's finding.
  auto data = [](bool began) {
    return [began](Program& p) {
      CallReport call(CallSource::SkypeData);
      call.partner = L"live:dora";
      call.family = CallProgramFamily::Skype;
      if (began) p.app->Controller().CallBegan(call);
      else p.app->Controller().CallEnded(call);
    };
  };
  const Step zoomBegins = [&](Program& p) {
    p.system.microphoneUse.records = {{ProgramRef{zoomExe, false}, callAt, 0}};
    p.app->OnMicrophoneUseChanged();
  };
  const Step zoomEnds = [&](Program& p) {
    p.system.microphoneUse.records[0].lastStop = callAt + tenSeconds;
    p.app->OnMicrophoneUseChanged();
  };
  const Step button = [](Program& p) { p.app->Controller().OnRecordButton(); };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::wstring> records;  // the history file's names, in order
  } const cases[] = {
      {"one call from Skype's client and its data files; the data files' end leaves it running",
       {skypeBegins, data(true), data(false), skypeEnds},
       {L"echo123"}},
      {"Skype's client reports the data files' call: its end ends that recording",
       {data(true), skypeBegins, skypeEnds},
       {L"echo123"}},
      {"the Start button ends a call's recording; the call's end then changes nothing",
       {skypeBegins, button, skypeEnds},
       {L"echo123"}},
      {"a program's call ends the recording it began, not Skype's",
       {skypeBegins, zoomBegins, zoomEnds, skypeEnds},
       {L"echo123"}},
      {"a program's call that begins during Skype's is recorded after it",
       {skypeBegins, zoomBegins, skypeEnds, zoomEnds},
       {L"echo123", L"Zoom"}},
      {"Skype's call that begins during a program's is recorded after it",
       {zoomBegins, skypeBegins, zoomEnds, skypeEnds},
       {L"Zoom", L"echo123"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Program p(1);
    p.system.processes.running = {{77, zoomExe}};
    p.app->Start();
    servicetest::SkypeAttaches(p.system, p.services->Skype());
    for (const Step& step : c.steps) {
      step(p);
      // What the step posted, and the finish and record an end posts after it.
      for (int turn = 0; turn < 3; ++turn) p.window.Turn();
    }
    ASSERT_TRUE(p.RunUntil([&] { return p.HistoryFile().size() >= c.records.size(); }));
    std::vector<std::wstring> names;
    for (const CRecordItem& r : p.HistoryFile()) names.push_back(r.name);
    EXPECT_EQ(names, c.records);
    EXPECT_EQ(p.Recordings().size(), c.records.size()) << "one file a record";
    EXPECT_FALSE(p.app->Controller().IsRecording());
  }
}

}  // namespace
}  // namespace tovik
