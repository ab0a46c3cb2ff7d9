// The data-folder monitor's rules over in-memory ports: which changes ask for a query,
// when the watches start and on what, the queries' waits and busy flags, the log
// reader's answers, and the polling schedule.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <vector>

#include "base/Text.h"
#include "presence/DataFolders.h"
#include "presence/DataMonitor.h"

#include "presence_fakes.h"

using namespace tovik;
using namespace tovik::presencetest;

namespace {

constexpr const wchar_t* kStoreExe =
    L"C:\\Program Files\\WindowsApps\\Microsoft.SkypeApp_15.0.0_x64__kzf8qxf38zg5c\\SkypeApp.exe";

struct OneProcess final : IProcessList {
  bool running = false;
  std::optional<std::vector<ProcessEntry>> Snapshot() override {
    if (!running) return std::vector<ProcessEntry>{};
    return std::vector<ProcessEntry>{{7, L"SkypeApp.exe"}};
  }
  std::uint32_t ParentId(std::uint32_t) override { return 0; }
  std::wstring ModuleBaseName(std::uint32_t) override { return L"SkypeApp.exe"; }
  std::optional<std::wstring> ExecutablePath(std::uint32_t) override { return std::wstring(kStoreExe); }
};

struct RecordingWatch final : IFolderWatch {
  std::vector<std::wstring> started;
  Changed changed;
  int stops = 0;
  void Start(const std::wstring& folder, Changed c) override {
    started.push_back(folder);
    changed = std::move(c);
  }
  void Stop() override { ++stops; }
};

// What the watchers told the program: the kind of folder that changed, in order.
struct Told : IDataEvents {
  std::vector<DataFolderKind> changes;
  void OnDataChanged(DataFolderKind kind) override { changes.push_back(kind); }
};

// The tasks handed to RunAfter, run when the test says so.
struct Later {
  struct Task {
    unsigned ms;
    std::function<void()> run;
  };
  std::vector<Task> tasks;
  bool refuse = false;  // no timer could be set
  CSkypeDataMonitor::RunAfter Port() {
    return [this](unsigned ms, std::function<void()> task) {
      if (refuse) return false;
      tasks.push_back({ms, std::move(task)});
      return true;
    };
  }
  void RunAll() {
    auto now = std::move(tasks);
    tasks.clear();
    for (auto& t : now) t.run();
  }
};

struct MonitorFixture {
  MemoryLister lister;
  OneProcess processes;
  RecordingWatch databaseWatch, logWatch;
  Told told;
  std::vector<DataFolderKind>& posted = told.changes;
  std::vector<std::string> logReads;
  std::optional<LogReaderAnswer> logAnswer;
  std::wstring local = L"C:\\Users\\u\\AppData\\Local";
  std::wstring roaming = L"C:\\Users\\u\\AppData\\Roaming";
  std::unique_ptr<CSkypeDataMonitor> monitor;

  MonitorFixture() { Make(); }
  void Make() {
    CSkypeDataMonitor::Ports ports;
    ports.lister = &lister;
    ports.processes = &processes;
    ports.databaseWatch = &databaseWatch;
    ports.logWatch = &logWatch;
    ports.readLog = [this](const char* scrambled) {
      logReads.push_back(UnscrambledLibraryPath(scrambled, EditionKey()));
      return logAnswer;
    };
    ports.localAppData = local;
    ports.roamingAppData = roaming;
    ports.events = &told;
    monitor = std::make_unique<CSkypeDataMonitor>(std::move(ports));
  }
  std::wstring DatabaseFolder() const { return DatabaseFolderFor(local, std::wstring(kStoreExe), Edition()); }
  std::wstring LogBase() const { return LogBaseFor(roaming, Edition()); }
  void AddLog(const std::wstring& sub, const std::wstring& name, std::uint64_t written) {
    lister.folders[LogBase()].push_back(Folder(sub));
    lister.folders[LogBase() + L"\\" + sub].push_back(File(name + Edition().logEnding, written));
  }
};

}  // namespace

TEST(PresenceMonitor, OnlyChangedOrRemovedFilesOfTheKindAskForAQuery) {
  struct Case { DataFolderKind kind; const wchar_t* path; int event; bool asks; };
  const Case cases[] = {
      {DataFolderKind::Database, L"C:\\d\\main.db", kSnapshotChanged, true},
      {DataFolderKind::Database, L"C:\\d\\main.db", kSnapshotDisappeared, true},
      {DataFolderKind::Database, L"C:\\d\\main.db", kSnapshotAppeared, false},  // a new file alone says nothing
      {DataFolderKind::Database, L"C:\\d\\main.db", kSnapshotNothing, false},
      {DataFolderKind::Database, L"C:\\d\\main.db-wal", kSnapshotChanged, true},  // Skype's write-ahead file
      {DataFolderKind::Database, L"C:\\d\\settings.json", kSnapshotChanged, false},
      {DataFolderKind::Database, L"C:\\d\\a.log", kSnapshotChanged, false},
      {DataFolderKind::Log, L"C:\\l\\x\\skype.log", kSnapshotChanged, true},
      {DataFolderKind::Log, L"C:\\l\\x\\skype.log", kSnapshotDisappeared, true},
      {DataFolderKind::Log, L"C:\\l\\x\\skype.log", kSnapshotAppeared, false},
      {DataFolderKind::Log, L"C:\\l\\x\\main.db", kSnapshotChanged, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AsksForQuery(c.kind, c.path, c.event), c.asks) << static_cast<int>(c.kind) << " " << c.path << " " << c.event;
}

TEST(PresenceMonitor, TheLogReadersStatusSaysStartEndOrNothing) {
  struct Case { int status; bool found; bool active; };
  const Case cases[] = {{kLogCallActive, true, true}, {kLogCallEnded, true, false}, {kLogNothing, false, false},
                        {3, false, false},           {-1, false, false}};
  for (const Case& c : cases) {
    const DetectedCall call = CallFromLogAnswer(LogReaderAnswer{c.status, L"live:bob"});
    EXPECT_EQ(call.found, c.found) << c.status;
    EXPECT_EQ(call.active, c.active) << c.status;
    EXPECT_EQ(call.partner, L"live:bob") << c.status;
  }
}

TEST(PresenceMonitor, PollingWaitsFirstThenRetriesUntilStartedOrStopped) {
  struct Case {
    const char* name;
    int startsAtTry;     // 0: never
    int stopsAtWait;     // the wait (from 1) that answers "stopping"; 0: none
    std::vector<unsigned> waits;
    int tries;
  };
  const Case cases[] = {
      {"starts at once", 1, 0, {3000}, 1},
      {"starts at the third try", 3, 0, {3000, 2000, 2000}, 3},
      {"stopped in the first wait", 1, 1, {3000}, 0},
      {"stopped while retrying", 0, 3, {3000, 2000, 2000}, 2},
  };
  for (const Case& c : cases) {
    std::vector<unsigned> waits;
    int tries = 0;
    PollUntilStarted(
        PollSchedule{}, [&] { return ++tries == c.startsAtTry; },
        [&](unsigned ms) {
          waits.push_back(ms);
          return static_cast<int>(waits.size()) != c.stopsAtWait;
        });
    EXPECT_EQ(waits, c.waits) << c.name;
    EXPECT_EQ(tries, c.tries) << c.name;
  }
}

TEST(PresenceMonitor, TheDatabaseWatchStartsOnceSkypeRunsAndItsFolderExists) {
  MonitorFixture f;
  EXPECT_FALSE(f.monitor->StartDatabaseWatch()) << "no Skype running";
  f.processes.running = true;
  EXPECT_FALSE(f.monitor->StartDatabaseWatch()) << "Skype has not made its folder yet";
  EXPECT_TRUE(f.databaseWatch.started.empty());

  f.lister.folders[f.DatabaseFolder()] = {File(L"main.db")};
  EXPECT_TRUE(f.monitor->StartDatabaseWatch());
  EXPECT_EQ(f.databaseWatch.started, std::vector<std::wstring>{f.DatabaseFolder()});
  EXPECT_FALSE(f.monitor->StartDatabaseWatch()) << "a second start";
  EXPECT_EQ(f.databaseWatch.started.size(), 1u);

  // The watcher's differences pass the filter and reach the program as the database's.
  f.databaseWatch.changed(CFileInformation(f.DatabaseFolder(), File(L"main.db")), kSnapshotAppeared);
  EXPECT_TRUE(f.posted.empty());
  f.databaseWatch.changed(CFileInformation(f.DatabaseFolder(), File(L"main.db")), kSnapshotChanged);
  ASSERT_EQ(f.posted.size(), 1u);
  EXPECT_EQ(f.posted[0], DataFolderKind::Database);

  f.monitor.reset();  // going away stops both watches
  EXPECT_EQ(f.databaseWatch.stops, 1);
  EXPECT_EQ(f.logWatch.stops, 1);
}

TEST(PresenceMonitor, TheLogWatchFollowsTheNewestLogsFolder) {
  MonitorFixture f;
  EXPECT_FALSE(f.monitor->StartLogWatch()) << "no logs yet";
  f.lister.folders[f.LogBase()] = {};
  f.AddLog(L"skype-a", L"older", 5);
  f.AddLog(L"skype-b", L"newer", 9);
  EXPECT_TRUE(f.monitor->StartLogWatch());
  // The first subfolder holding logs, as the log reader looks for them.
  EXPECT_EQ(f.logWatch.started, std::vector<std::wstring>{f.LogBase() + L"\\skype-a"});
  EXPECT_FALSE(f.monitor->StartLogWatch());

  f.logWatch.changed(CFileInformation(f.LogBase() + L"\\skype-a", File(L"older" + Edition().logEnding)),
                     kSnapshotChanged);
  ASSERT_EQ(f.posted.size(), 1u);
  EXPECT_EQ(f.posted[0], DataFolderKind::Log);
}

TEST(PresenceMonitor, ALogQueryWaitsForSkypeAndAChangeDuringTheWaitJoinsIt) {
  MonitorFixture f;
  f.lister.folders[f.LogBase()] = {};
  f.AddLog(L"s", L"calls", 3);
  Later later;
  std::vector<DetectedCall> told;
  auto done = [&](const DetectedCall& c) { told.push_back(c); };

  f.logAnswer = LogReaderAnswer{kLogCallActive, L"live:ann"};
  f.monitor->OnDataChanged(DataFolderKind::Log, later.Port(), done);
  f.monitor->OnDataChanged(DataFolderKind::Log, later.Port(), done);  // during the wait
  ASSERT_EQ(later.tasks.size(), 1u);
  EXPECT_EQ(later.tasks[0].ms, CSkypeDataMonitor::kLogWaitMs);
  EXPECT_TRUE(f.monitor->IsLogQueryBusy());
  EXPECT_TRUE(f.logReads.empty()) << "nothing is read before the wait";
  later.RunAll();
  EXPECT_FALSE(f.monitor->IsLogQueryBusy());
  ASSERT_EQ(f.logReads.size(), 1u);
  EXPECT_EQ(Utf8ToWide(f.logReads[0]), f.LogBase() + L"\\s\\calls" + Edition().logEnding);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].active);
  EXPECT_EQ(told[0].partner, L"live:ann");
  EXPECT_EQ(f.monitor->Partner(), L"live:ann");

  // Nothing to report, or no log reader at all: the main window hears nothing, and the
  // next change queries again.
  for (const std::optional<LogReaderAnswer>& answer :
       {std::optional<LogReaderAnswer>(LogReaderAnswer{kLogNothing, L""}), std::optional<LogReaderAnswer>()}) {
    f.logAnswer = answer;
    f.monitor->OnDataChanged(DataFolderKind::Log, later.Port(), done);
    ASSERT_EQ(later.tasks.size(), 1u);
    later.RunAll();
  }
  EXPECT_EQ(told.size(), 1u);
  EXPECT_EQ(f.logReads.size(), 3u);

  f.monitor->OnDataChanged(static_cast<DataFolderKind>(7), later.Port(), done);  // no such folder
  EXPECT_TRUE(later.tasks.empty());

  // A wait that could not be scheduled does not leave the query busy for good.
  later.refuse = true;
  EXPECT_FALSE(f.monitor->QueryLog(later.Port(), done));
  EXPECT_FALSE(f.monitor->QueryDatabase(later.Port(), done));
  later.refuse = false;
  EXPECT_FALSE(f.monitor->IsLogQueryBusy());
  EXPECT_TRUE(f.monitor->QueryLog(later.Port(), done));
  EXPECT_TRUE(f.monitor->QueryDatabase(later.Port(), done));
  EXPECT_EQ(later.tasks.size(), 2u);
}

namespace {

// The edition's database at the path the monitor builds from the watched folder. A
// backslash is an ordinary character in a native file name, so the same path works
// natively and under Wine.
struct DatabaseAt {
  std::string path;
  explicit DatabaseAt(const std::wstring& widePath) : path(WideToUtf8(widePath)) {
    std::filesystem::create_directories(std::filesystem::path(widePath).parent_path());
    std::filesystem::remove(std::filesystem::path(widePath));
    Exec("CREATE TABLE messages (id INTEGER PRIMARY KEY, messagetype TEXT, content TEXT)");
  }
  void Exec(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(db);
  }
  void Add(const std::string& content) {
    Exec("INSERT INTO messages (messagetype, content) VALUES ('Event/Call', '" + content + "')");
  }
};

}  // namespace

TEST(PresenceMonitor, ADatabaseQueryReadsTheNewestDatabaseOfTheWatchedFolder) {
  MonitorFixture f;
  const std::filesystem::path root = std::filesystem::temp_directory_path() / "tovik_monitor_local";
  std::filesystem::remove_all(root);
  f.local = root.wstring();
  f.Make();
  Later later;
  std::vector<DetectedCall> told;
  auto done = [&](const DetectedCall& c) { told.push_back(c); };

  // Before the watch has started there is no folder to read.
  f.monitor->OnDataChanged(DataFolderKind::Database, later.Port(), done);
  ASSERT_EQ(later.tasks.size(), 1u);
  EXPECT_EQ(later.tasks[0].ms, CSkypeDataMonitor::kDatabaseWaitMs);
  later.RunAll();
  EXPECT_TRUE(told.empty());

  f.processes.running = true;
  const std::wstring folder = f.DatabaseFolder();
  const std::wstring ending = Edition().databaseEnding;
  f.lister.folders[folder] = {File(L"old" + ending, 1), File(L"new" + ending, 8), File(L"notes.txt", 9)};
  ASSERT_TRUE(f.monitor->StartDatabaseWatch());
  {
    DatabaseAt db(folder + L"\\new" + ending);
    db.Add("hello");  // the first read only learns where the database stands
    f.monitor->OnDataChanged(DataFolderKind::Database, later.Port(), done);
    later.RunAll();
    EXPECT_TRUE(told.empty());

    db.Add("<partlist type=\"started\"><part identity=\"8:live:cy\"></part></partlist>");
    f.monitor->OnDataChanged(DataFolderKind::Database, later.Port(), done);
    f.monitor->OnDataChanged(DataFolderKind::Database, later.Port(), done);  // during the wait
    ASSERT_EQ(later.tasks.size(), 1u);
    // Skype has quit since: the watched folder is still the one read.
    f.processes.running = false;
    later.RunAll();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].active);
    EXPECT_EQ(told[0].partner, L"live:cy");
    EXPECT_EQ(f.monitor->Partner(), L"live:cy");
  }
  std::filesystem::remove(std::filesystem::path(folder + L"\\new" + ending));
  std::filesystem::remove_all(root);
}
