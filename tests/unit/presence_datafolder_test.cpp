#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "base/Text.h"
#include "presence/DataFolders.h"
#include "presence/DatabaseReader.h"
#include "presence/FileInformation.h"
#include "presence/LogReader.h"
#include "presence/Scramble.h"
#include "presence/SkypeEdition.h"

#include "presence_fakes.h"

using namespace tovik;
using namespace tovik::presencetest;

namespace {

std::vector<std::wstring> Paths(const Snapshot& s) {
  std::vector<std::wstring> out;
  for (const auto& e : s) out.push_back(e.FullPath());
  return out;
}

}  // namespace

TEST(PresenceFiles, TemporaryEntries) {
  struct Case { const wchar_t* name; std::uint32_t attrs; bool temporary; };
  const Case cases[] = {
      {L"~note.db.tmp", 0x20, true}, {L"~lock.db", 0x20, true},     {L"main.db.TMP", 0x20, true},
      {L"main.BAK.db", 0x20, true},  {L"main.db", kAttrTemporary, true}, {L"main.db", 0x20, false},
      {L"note~.db", 0x20, false},    {L"tmp.db", 0x20, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CFileInformation(L"C:\\d", File(c.name, 1, 1, c.attrs)).IsTemporary(), c.temporary) << c.name;
}

TEST(PresenceFiles, SnapshotWalksSubfoldersAndSkipsTemporaryHiddenAndSystemFiles) {
  MemoryLister l;
  l.folders[L"C:\\s"] = {Folder(L"."), Folder(L".."), File(L"main.db"), File(L"~main.db.tmp"),
                         File(L"h.db", 1, 1, kAttrHidden), File(L"s.db", 1, 1, kAttrSystem), Folder(L"logs")};
  l.folders[L"C:\\s\\logs"] = {Folder(L"."), Folder(L".."), File(L"a.log"), File(L"a.log.bak")};
  Snapshot s;
  TakeSnapshot(l, L"C:\\s", s);
  EXPECT_EQ(Paths(s), (std::vector<std::wstring>{L"C:\\s\\main.db", L"C:\\s\\logs", L"C:\\s\\logs\\a.log"}));

  // A watcher being stopped does not walk the tree.
  std::atomic<bool> running{false};
  Snapshot stopped;
  TakeSnapshot(l, L"C:\\s", stopped, &running);
  EXPECT_TRUE(stopped.empty());
}

TEST(PresenceFiles, ComparisonReportsTheFirstDifference) {
  const auto at = [](const wchar_t* name, std::uint64_t written = 1, std::uint32_t size = 10) {
    return CFileInformation(L"C:\\s", File(name, written, size));
  };
  struct Case { const char* what; Snapshot before, after; int event; const wchar_t* entry; };
  const Case cases[] = {
      {"nothing", {at(L"a.db"), at(L"b.log")}, {at(L"A.DB"), at(L"b.log")}, 0, L""},
      {"written", {at(L"a.db"), at(L"b.log")}, {at(L"a.db"), at(L"b.log", 2)}, 3, L"b.log"},
      {"grown", {at(L"a.db"), at(L"b.log")}, {at(L"a.db", 1, 11), at(L"b.log")}, 3, L"a.db"},
      {"renamed, same count", {at(L"a.db")}, {at(L"c.db")}, 0, L""},
      {"one more", {at(L"a.db")}, {at(L"a.db", 5), at(L"n.db")}, 1, L"n.db"},
      {"one fewer", {at(L"a.db"), at(L"b.log")}, {at(L"b.log", 7)}, 2, L"a.db"},
  };
  for (const Case& c : cases) {
    const SnapshotDifference d = CompareSnapshots(c.before, c.after);
    EXPECT_EQ(d.event, c.event) << c.what;
    if (c.event) {
      EXPECT_EQ(d.entry.Find().name, c.entry) << c.what;
    }
  }
}

TEST(PresenceEdition, ScramblingTwiceRestoresAndTheTableIsNotPlain) {
  const ScrambleKey key{1, 2, 3, 4, 5};
  std::string narrow = "SkypeApp_kzf8";
  std::wstring wide = L"Gr\u00fc\u00dfe \u4f60\u597d";
  const std::string n0 = narrow;
  const std::wstring w0 = wide;
  Scramble(narrow, key);
  Scramble(wide, key);
  EXPECT_NE(narrow, n0);
  EXPECT_NE(wide, w0);
  EXPECT_EQ(narrow[5] ^ 'A', 1);  // position 5 uses the first entry again
  Scramble(narrow, key);
  Scramble(wide, key);
  EXPECT_EQ(narrow, n0);
  EXPECT_EQ(wide, w0);

  constexpr ScrambledText held("\\LocalState", ScrambleKey{0x1B, 0x05, 0x2E, 0x11, 0x37});
  EXPECT_NE(std::string(held.bytes.begin(), held.bytes.end()), "\\LocalState");
  EXPECT_EQ(held.Plain(), "\\LocalState");

  const EditionValues e = Edition();
  EXPECT_EQ(e.databaseEnding.size(), 3u);
  EXPECT_EQ(e.logEnding.size(), 4u);
  EXPECT_FALSE(e.startMarker.empty());
  EXPECT_FALSE(e.counterQuery.empty());
}

TEST(PresenceEdition, DatabaseFolderTakesThePackagePieceOfTheExecutablePath) {
  struct Case { const wchar_t* exe; const wchar_t* piece; };
  const Case cases[] = {
      {L"C:\\Program Files\\WindowsApps\\Microsoft.SkypeApp_15.1.2_x64__kzf8qxf38zg5c\\SkypeApp.exe",
       L"_kzf8qxf38zg5c"},
      {L"C:\\Apps\\Skype_x\\bin\\SkypeApp.exe", L"_x"},
      {L"C:\\a_b\\c_d", L"_d"},                 // the last "_" ends at the path's end
      {L"C:\\Apps\\Skype\\SkypeApp.exe", L"C:"},  // no "_": from the path's start
      {L"_C\\SkypeApp.exe", L""},               // "_" first: no piece
  };
  for (const Case& c : cases) EXPECT_EQ(PackagePiece(c.exe), c.piece) << c.exe;

  const EditionValues e = Edition();
  EXPECT_EQ(DatabaseFolderFor(L"L", std::wstring(L"X\\P_abc\\SkypeApp.exe"), e),
            L"L" + e.localPart + L"_abc" + e.localSecondPart);
  EXPECT_EQ(DatabaseFolderFor(L"L", std::nullopt, e), L"L" + e.localPart + e.localSecondPart);
}

TEST(PresenceEdition, NewestFilesByEndingAndLastWrite) {
  MemoryLister l;
  l.folders[L"D"] = {File(L"old.db", 5), File(L"new.DB", 9), File(L"newer.db-wal", 12), Folder(L"sub.db")};
  EXPECT_EQ(NewestFileWithEnding(l, L"D", L".db"), std::optional<std::wstring>(L"D\\new.DB"));
  EXPECT_EQ(NewestFileWithEnding(l, L"none", L".db"), std::nullopt);

  // Logs: the first subfolder holding any, not the newest across subfolders.
  l.folders[L"R"] = {Folder(L"."), Folder(L"empty"), Folder(L"logs"), Folder(L"later")};
  l.folders[L"R\\empty"] = {File(L"x.txt", 99)};
  l.folders[L"R\\logs"] = {File(L"a.log", 3), File(L"b.log", 4)};
  l.folders[L"R\\later"] = {File(L"c.log", 50)};
  EXPECT_EQ(NewestLogFile(l, L"R", L".log"), std::optional<std::wstring>(L"R\\logs\\b.log"));
  l.folders[L"R"] = {Folder(L"empty")};
  EXPECT_EQ(NewestLogFile(l, L"R", L".log"), std::nullopt);
}

namespace {

// A database laid out as the edition's: call events are message rows.
struct TempDatabase {
  std::filesystem::path path;
  explicit TempDatabase(const char* name) {
    path = std::filesystem::temp_directory_path() / (std::string("tovik_presence_") + name + ".db");
    std::filesystem::remove(path);
    Exec("CREATE TABLE messages (id INTEGER PRIMARY KEY, messagetype TEXT, content TEXT)");
  }
  ~TempDatabase() { std::filesystem::remove(path); }
  std::string Utf8() const { return WideToUtf8(path.wstring()); }
  void Exec(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Utf8().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(db);
  }
  void Add(const std::string& content) {
    Exec("INSERT INTO messages (messagetype, content) VALUES ('Event/Call', '" + content + "')");
  }
};

std::string Started(const std::string& who) {
  return "<partlist type=\"started\" alt=\"\"><part identity=\"" + who + "\"><name>x</name></part></partlist>";
}
std::string Ended(const std::string& who) {
  return "<partlist type=\"ended\" alt=\"\"><part identity=\"" + who + "\"></part></partlist>";
}

}  // namespace

TEST(PresenceDatabase, CounterRuleMarkersAndPartners) {
  TempDatabase t("rules");
  CDatabaseCallReader r(Edition());
  t.Add("hello");
  // The first read only records where the database stands.
  EXPECT_FALSE(r.Read(t.Utf8()).found);
  EXPECT_EQ(r.LastCounter(), 1);
  EXPECT_FALSE(r.Read(t.Utf8()).found);  // same counter

  struct Step { std::string content; bool found; bool active; const wchar_t* partner; };
  const Step steps[] = {
      {Started("8:live:bob"), true, true, L"live:bob"},  // the "8:" marker comes first
      {Ended(""), true, false, L""},                     // an empty identity is a found one
      {Started("a/b:c"), true, true, L"a/b:c"},          // the plain marker
      {"<partlist type=\"ended\"></partlist>", true, false, L"a/b:c"},  // nobody named: the last partner
      {"<partlist type=\"started\"></partlist>", true, true, L""},  // a start borrows no name
      {"just a chat message", false, false, L""},
      {Started("8:\xe5\xbc\xa0\xe4\xbc\x9f"), true, true, L"\u5f20\u4f1f"},  // UTF-8, not the ANSI page
      {"<partlist type=\"started\"><part identity=\"8:cut", true, true, L"cut"},  // no terminator
  };
  for (const Step& s : steps) {
    t.Add(s.content);
    const DetectedCall c = r.Read(t.Utf8());
    EXPECT_EQ(c.found, s.found) << s.content;
    if (!s.found) continue;
    EXPECT_EQ(c.active, s.active) << s.content;
    EXPECT_EQ(c.partner, s.partner) << s.content;
  }
}

TEST(PresenceDatabase, UnreadableDatabasesGiveNoEventAndTheNextChangeTriesAgain) {
  CDatabaseCallReader r(Edition());
  EXPECT_FALSE(r.Read("/no/such/folder/main.db").found);
  EXPECT_EQ(r.LastCounter(), 0);

  // A file that is no database, then a database without the table.
  const auto junk = std::filesystem::temp_directory_path() / "tovik_presence_junk.db";
  { std::ofstream(junk, std::ios::binary) << std::string(4096, 'x'); }
  EXPECT_FALSE(r.Read(WideToUtf8(junk.wstring())).found);
  std::filesystem::remove(junk);
  EXPECT_EQ(r.LastCounter(), 0);

  TempDatabase t("retry");
  t.Add("hello");
  EXPECT_FALSE(r.Read(t.Utf8()).found);
  t.Exec("ALTER TABLE messages RENAME TO gone");
  t.Exec("CREATE TABLE messages (id INTEGER PRIMARY KEY, messagetype TEXT)");  // no content column
  t.Exec("INSERT INTO messages (id, messagetype) VALUES (2, 'x')");
  EXPECT_FALSE(r.Read(t.Utf8()).found);
  EXPECT_EQ(r.LastCounter(), 1);  // the failed read recorded nothing
  t.Exec("DROP TABLE messages");
  t.Exec("ALTER TABLE gone RENAME TO messages");
  t.Add(Started("8:dave"));
  const DetectedCall c = r.Read(t.Utf8());
  EXPECT_TRUE(c.found);
  EXPECT_EQ(c.partner, L"dave");
}

// The database is Skype's file, not ours: whatever it holds, a read ends soon and reads
// only the table. Each case fails by name, not by holding the run, if a read does not end.
TEST(PresenceDatabase, AViewOrASlowTableOfThatNameGivesNothingAndEndsInTime) {
  struct Case {
    const char* what;
    std::vector<std::string> schema;  // after the table is renamed away
    std::chrono::milliseconds deadline;
  };
  const std::string endless =
      "CREATE VIEW messages AS WITH RECURSIVE r(id, content) AS (SELECT 1, 'x' UNION ALL SELECT id + 1, content "
      "FROM r) SELECT id, content FROM r";
  const Case cases[] = {
      {"a recursive view", {endless}, CDatabaseCallReader::kReadDeadline},
      {"a view of the table", {"CREATE VIEW messages AS SELECT * FROM kept"}, CDatabaseCallReader::kReadDeadline},
      // A table with no key: each query reads every row, which a short deadline cuts.
      {"a table past the deadline",
       {"CREATE TABLE messages (id, messagetype, content)",
        "INSERT INTO messages WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 300000) "
        "SELECT n, 'x', 'y' FROM r"},
       std::chrono::milliseconds(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDatabase t("hostile");
    t.Add("hello");
    t.Exec("ALTER TABLE messages RENAME TO kept");
    for (const std::string& sql : c.schema) t.Exec(sql);
    CDatabaseCallReader r(Edition(), c.deadline);
    auto read = std::async(std::launch::async, [&] { return r.Read(t.Utf8()).found; });
    ASSERT_EQ(read.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the read did not end";
    EXPECT_FALSE(read.get());
    EXPECT_EQ(r.LastCounter(), 0) << "nothing was read";
  }
  // The same slow table within the usual deadline is read: the short one was what cut it.
  TempDatabase t("slow");
  t.Exec("DROP TABLE messages");
  t.Exec("CREATE TABLE messages (id, messagetype, content)");
  t.Exec("INSERT INTO messages WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 300000) "
         "SELECT n, 'x', 'y' FROM r");
  CDatabaseCallReader r(Edition());
  r.Read(t.Utf8());
  EXPECT_EQ(r.LastCounter(), 300000);
}

namespace {

// The default file system of SQLite with one change: a connection that waits for a lock
// says so, so a test can let the lock go exactly while a read waits for it.
struct WaitSignallingVfs {
  sqlite3_vfs vfs{};
  sqlite3_vfs* real = nullptr;
  std::mutex lock;
  std::condition_variable changed;
  bool waited = false;

  static WaitSignallingVfs*& Current() {
    static WaitSignallingVfs* current = nullptr;
    return current;
  }
  static int Sleep(sqlite3_vfs*, int microseconds) {
    WaitSignallingVfs* self = Current();
    {
      std::lock_guard<std::mutex> guard(self->lock);
      self->waited = true;
    }
    self->changed.notify_all();
    return self->real->xSleep(self->real, microseconds);
  }
  WaitSignallingVfs() {
    real = sqlite3_vfs_find(nullptr);
    vfs = *real;
    vfs.zName = "tovik-wait-signalling";
    vfs.xSleep = Sleep;
    Current() = this;
    sqlite3_vfs_register(&vfs, 1);
  }
  ~WaitSignallingVfs() {
    sqlite3_vfs_register(real, 1);
    sqlite3_vfs_unregister(&vfs);
    Current() = nullptr;
  }
};

}  // namespace

TEST(PresenceDatabase, AReadThatMeetsSkypesWriteLockWaitsForItInsteadOfLosingTheChange) {
  TempDatabase t("busy");
  CDatabaseCallReader r(Edition());
  t.Add("hello");
  EXPECT_FALSE(r.Read(t.Utf8()).found);  // learns the counter

  WaitSignallingVfs vfs;
  // Skype, mid-write: the new row is in its open transaction, the file locked.
  sqlite3* skype = nullptr;
  ASSERT_EQ(sqlite3_open(t.Utf8().c_str(), &skype), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(skype, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(skype, ("INSERT INTO messages (messagetype, content) VALUES ('Event/Call', '" +
                                 Started("8:erin") + "')").c_str(),
                         nullptr, nullptr, nullptr),
            SQLITE_OK);

  std::atomic<bool> done{false};
  DetectedCall call;
  std::thread reader([&] {
    call = r.Read(t.Utf8());
    done = true;
    vfs.changed.notify_all();
  });
  {
    std::unique_lock<std::mutex> guard(vfs.lock);
    // Either the read waits for the lock, or (without a wait) it has given up already.
    vfs.changed.wait_for(guard, std::chrono::seconds(30), [&] { return vfs.waited || done.load(); });
  }
  EXPECT_TRUE(vfs.waited) << "the read gave up at the lock";
  EXPECT_EQ(sqlite3_exec(skype, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  reader.join();
  sqlite3_close(skype);
  EXPECT_TRUE(call.found);
  EXPECT_EQ(call.partner, L"erin");
  EXPECT_EQ(r.LastCounter(), 2);
}

TEST(PresenceLog, TheLastCallLineDecides) {
  struct Case { const char* what; std::string log; int status; const char* partner; };
  const std::string on = "2026-12-13T03:00:00Z INFO [Calling] callStateChanged state=Connected participant=8:live:bob\r\n";
  const std::string off = "2026-12-13T03:01:00Z INFO [Calling] callStateChanged state=Finished participant=8:live:bob\n";
  const Case cases[] = {
      {"empty", "", 0, ""},
      {"other lines", "INFO [UI] window shown\nstate=Connected participant=8:x\n", 0, ""},
      {"start", "INFO boot\n" + on, 1, "live:bob"},
      {"end after start", on + off, 2, "live:bob"},
      {"ringing after end", off + "INFO [Calling] callStateChanged state=Ringing participant=8:eve", 0, "eve"},
      {"no participant", "x callStateChanged state=Connected\n", 1, ""},
      {"plain identity", "x callStateChanged state=Connected participant=a/b:c\n", 1, "a/b:c"},
      {"utf-8 name", "x callStateChanged state=Finished participant=8:\xe5\xbc\xa0\n", 2, "\xe5\xbc\xa0"},
      {"no state value", on + "x callStateChanged state= participant=8:y\n", 1, "live:bob"},
  };
  for (const Case& c : cases) {
    const LogCallState s = ParseSkypeLog(c.log);
    EXPECT_EQ(s.status, c.status) << c.what;
    EXPECT_EQ(s.partner, c.partner) << c.what;
  }
}

TEST(PresenceLog, TheLibraryPathCrossesScrambledAndWhole) {
  struct Case { std::wstring path; std::string plain; };
  const std::wstring longest = L"C:\\" + std::wstring(256, L'a');  // 259 bytes
  const Case cases[] = {
      {L"C:\\Users\\b\\AppData\\Roaming\\Microsoft\\Skype for Store\\logs\\s.log",
       "C:\\Users\\b\\AppData\\Roaming\\Microsoft\\Skype for Store\\logs\\s.log"},
      {L"C:\\\u5f20\\a.log", "C:\\\xe5\xbc\xa0\\a.log"},
      {longest, std::string(longest.begin(), longest.end())},
      {longest + L"b", ""},      // too long: nothing rather than another file
      {L"C:\\a\tb.log", ""},     // a control character could scramble into the terminator
      {L"", ""},
  };
  for (const Case& c : cases) {
    const LibraryPath p = ScrambledLibraryPath(c.path, EditionKey());
    // Every byte of the text is nonzero once scrambled; the terminator follows it.
    EXPECT_EQ(std::strlen(p.data()), c.plain.size());
    if (!c.plain.empty()) {
      EXPECT_NE(std::string(p.data()), c.plain);
    }
    EXPECT_EQ(UnscrambledLibraryPath(p.data(), EditionKey()), c.plain);
  }
  EXPECT_EQ(UnscrambledLibraryPath(nullptr, EditionKey()), "");
}
