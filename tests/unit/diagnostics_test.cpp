// The log, the diagnostics report and a crash's traces, on real files in a folder of the
// test's own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "diagnostics/CrashRecords.h"
#include "diagnostics/DiagnosticReport.h"
#include "diagnostics/LogWriter.h"
#include "history_fixture.h"

namespace tovik::diagnostics_test {
namespace {

namespace fs = std::filesystem;
using fs::path;
using history_test::ReadBytes;
using history_test::WidePath;
using history_test::WriteBytes;

// Builds on the history fixture's own folder `dir_`. Folder gives that folder as a wide path
// ending in a slash, the form the log writer's options and the crash and report functions take in
// these tests.
class Diagnostics : public history_test::HistoryFixture {
 protected:
  std::wstring Folder() const { return WidePath(dir_) + L"/"; }
  // The lines of a log file, without their line ends; each must end with CR LF.
  std::vector<std::string> Lines(const path& file) {
    std::vector<std::string> lines;
    const std::string bytes = ReadBytes(file);
    std::size_t at = 0;
    // Splits the file only at CR LF. For example, "a\r\nb\r\n" gives {"a", "b"}, while "a\r\nb"
    // gives {"a"} and also fails the test for the unended "b". An empty or missing file gives no
    // lines.
    while (at < bytes.size()) {
      const std::size_t end = bytes.find("\r\n", at);
      EXPECT_NE(end, std::string::npos) << "a line without its end in " << file;
      if (end == std::string::npos) break;
      lines.push_back(bytes.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }
};

// 2026-12-14 00:36:12.345 UTC.
constexpr std::int64_t kNowMs = 1797208572345;

// Each line is about 45 to 47 bytes with its CR LF, so a 400-byte file holds at most eight. Three
// files then hold roughly 24 of the 100 lines, which forces rotation and the loss of the oldest
// lines.
TEST_F(Diagnostics, LogRotatesWithinItsBoundsAndKeepsTheNewestLines) {
  {
    CLogWriter::Options o;
    o.folder = Folder();
    o.maxFileBytes = 400;
    o.files = 3;
    // A fixed clock gives every line the same time stamp, so the regex below can match each line
    // exactly.
    o.nowMs = [] { return kNowMs; };
    CLogWriter log(o);
    for (int i = 0; i < 100; ++i) log.Write(L"event " + std::to_wstring(i) + L" of the test");
  }  // the writer's end writes what is queued
  // Index 0 is the live file and higher indexes are older, matching tovik.1.log being older than
  // tovik.log.
  const std::vector<std::wstring> names = CLogWriter::FileNames(Folder(), 3);
  ASSERT_EQ(names.size(), 3u);
  // With files set to 3, only indexes 0 to 2 may exist, so a fourth file means rotation did not
  // drop its oldest.
  EXPECT_FALSE(fs::exists(dir_ / "tovik.3.log")) << "the oldest file is dropped";
  const std::regex line(R"(2026-12-14 00:36:12\.345Z event (\d+) of the test)");
  std::vector<int> seen;  // oldest file first
  // Reads the oldest file first so that `seen` ends up in the order the lines were written.
  for (int f = 2; f >= 0; --f) {
    const path file = history_test::Utf8Path(WideToUtf8(names[f]));
    ASSERT_TRUE(fs::exists(file)) << WideToUtf8(names[f]);
    EXPECT_LE(fs::file_size(file), 400u);
    for (const std::string& l : Lines(file)) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(l, m, line)) << l;
      seen.push_back(std::stoi(m[1]));
    }
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 99);
  // Consecutive numbers across file boundaries show that rotation moves whole lines and loses none
  // between files.
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], seen[i - 1] + 1) << "lines in order, none missing";
  EXPECT_GT(seen.front(), 0) << "the oldest lines went with the oldest file";
}

TEST_F(Diagnostics, ALogThatCannotBeRenamedKeepsTheBoundAndTheOlderFiles) {
  // A viewer holds "tovik.log" (no rename); at worst every file is held.
  struct Case {
    const char* what;
    bool allHeld;
  };
  // The first case holds only the live file; the second refuses every move, so only the size
  // bounds can be checked.
  for (const Case c : {Case{"tovik.log held", false}, Case{"every file held", true}}) {
    SCOPED_TRACE(c.what);
    // Starts each case from an empty folder so the previous case's spare and rotated files cannot
    // satisfy its checks.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // 390 bytes leaves only 10 under the 400-byte bound, so the first new line cannot fit in the
    // held file and has to go elsewhere.
    const std::string held(390, 'h');
    WriteBytes(dir_ / "tovik.log", held);
    WriteBytes(dir_ / "tovik.1.log", "older one\r\n");
    WriteBytes(dir_ / "tovik.2.log", "older two\r\n");
    int moves = 0;
    CLogWriter::Options o;
    o.folder = Folder();
    o.maxFileBytes = 400;
    o.files = 3;
    o.nowMs = [] { return kNowMs; };
    // Stands in for the rename. It counts every attempt, refuses to move the live log (or any file
    // in the second case), and otherwise renames for real.
    o.moveFile = [&](const std::wstring& from, const std::wstring& to) {
      ++moves;
      if (c.allHeld || from == Folder() + L"tovik.log") return false;
      std::error_code ec;
      fs::rename(history_test::Utf8Path(WideToUtf8(from)), history_test::Utf8Path(WideToUtf8(to)), ec);
      return !ec;
    };
    {
      CLogWriter log(o);
      for (int i = 0; i < 5; ++i) log.Write(L"event " + std::to_wstring(i));
    }
    // A few lines fit beside the held file: nothing older moved, let alone went.
    EXPECT_EQ(ReadBytes(dir_ / "tovik.log"), held);
    EXPECT_EQ(ReadBytes(dir_ / "tovik.1.log"), "older one\r\n");
    EXPECT_EQ(ReadBytes(dir_ / "tovik.2.log"), "older two\r\n");
    // All five lines went to the spare file, and the three checks above show that the older files
    // stayed untouched.
    EXPECT_EQ(Lines(dir_ / "tovik.spare.log").size(), 5u);
    {
      CLogWriter log(o);
      // 295 more lines overflow the spare many times over, exercising rotation while tovik.log
      // stays held.
      for (int i = 5; i < 300; ++i) log.Write(L"event " + std::to_wstring(i));
    }
    EXPECT_EQ(ReadBytes(dir_ / "tovik.log"), held);
    std::uintmax_t total = 0;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      EXPECT_LE(entry.file_size(), 400u) << entry.path();
      total += entry.file_size();
    }
    // Four files of at most 400 bytes each: tovik.log, tovik.1.log, tovik.2.log and the spare.
    EXPECT_LE(total, 4u * 400u) << "three files and the spare";
    if (!c.allHeld) {
      // If the held file were retried for every line, there would be at least one move per line,
      // so 300 or more.
      EXPECT_LT(moves, 300) << "a held file is not tried again at every line";
      const std::vector<std::string> newest = Lines(dir_ / "tovik.spare.log");
      ASSERT_FALSE(newest.empty());
      EXPECT_NE(newest.back().find("event 299"), std::string::npos) << newest.back();
      // A full spare is rotated into the numbered files, so tovik.1.log now holds written events
      // instead of its old text.
      EXPECT_NE(ReadBytes(dir_ / "tovik.1.log").find("event"), std::string::npos) << "full spares rotate";
    }
  }
}

TEST_F(Diagnostics, BurstsFromTwoThreadsNeverWaitForTheWriterAndTheDropsAreCounted) {
  constexpr int kPerThread = 5000;
  // A queue of 64 lines against 10000 writes means at most 64 lines can be accepted while the
  // writer is held.
  constexpr std::size_t kQueue = 64;
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  CLogWriter::Options o;
  o.folder = Folder();
  o.queueLines = kQueue;
  // The writer is held at its first batch until both threads are done: were a line to
  // wait for room, they would never be.
  o.beforeBatch = [&] {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return release; });
  };
  CLogWriter log(o);
  auto burst = [&log](int thread) {
    for (int i = 0; i < kPerThread; ++i) log.Write(L"capture " + std::to_wstring(thread) + L" packet " + std::to_wstring(i));
  };
  // Runs both bursts off the main thread so the main thread can give up after 60 s and still
  // release the writer. Otherwise a blocking Write would hang the test forever.
  auto done = std::async(std::launch::async, [&] {
    std::thread a(burst, 1), b(burst, 2);
    a.join();
    b.join();
  });
  const bool finished = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(finished) << "a writing thread waited for the held writer";
  // Stop drains the queue and writes the drop count before the file is read.
  log.Stop();

  const std::vector<std::string> lines = Lines(dir_ / "tovik.log");
  std::size_t packets = 0;
  long long dropped = -1;
  const std::regex drop(R"(.*Z log: (\d+) lines dropped \(the writer fell behind\))");
  for (const std::string& l : lines) {
    std::smatch mm;
    if (std::regex_match(l, mm, drop)) {
      dropped = std::stoll(mm[1]);
    } else if (l.find(" packet ") != std::string::npos) {
      ++packets;
    }
  }
  // Only the lines that filled the queue while the writer was held reach the file; the bursts were
  // over before it was released.
  EXPECT_EQ(packets, kQueue) << "the queue's lines are written";
  // 2 × 5000 − 64 = 9936 lines were refused, and the log reports exactly that number in a single
  // line.
  EXPECT_EQ(dropped, 2 * kPerThread - static_cast<long long>(kQueue)) << "every other line is counted as dropped";
}

TEST_F(Diagnostics, LogLinesAreOneLineEachAndAnUnwritableFolderFailsQuietly) {
  EXPECT_EQ(CLogWriter::FormatTime(kNowMs), "2026-12-14 00:36:12.345Z");
  // CR, LF and tab each become one space, so "a\r\nb\tc" becomes "a  b c", with two spaces where
  // the CR LF was.
  EXPECT_EQ(CLogWriter::OneLine(L"a\r\nb\tc"), L"a  b c");
  // Text of 5000 characters is cut so the result is kMaxLineChars plus three characters long.
  EXPECT_EQ(CLogWriter::OneLine(std::wstring(5000, L'x')).size(), CLogWriter::kMaxLineChars + 3);
  {
    CLogWriter::Options o;
    o.folder = Folder();
    CLogWriter log(o);
    // The non-ASCII text must come out as UTF-8 bytes, and the embedded newline must become a
    // space so the entry stays on one line.
    log.Write(L"partner Иван_2026-12-14.mp3\nsecond line");
  }
  const std::vector<std::string> lines = Lines(dir_ / "tovik.log");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("partner \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD_2026-12-14.mp3 second line"), std::string::npos)
      << lines[0];

  // A fresh account's data folder is made a moment after the first lines: they wait for it.
  {
    CLogWriter::Options o;
    o.folder = WidePath(dir_ / "later") + L"/";
    CLogWriter log(o);
    for (int i = 0; i < 3; ++i) log.Write(L"early " + std::to_wstring(i));
    fs::create_directories(dir_ / "later");
    log.Write(L"once the folder is there");
  }
  std::vector<std::string> later;
  // Drops everything up to and including "Z ", that is the time stamp, leaving only the message
  // text.
  for (const std::string& l : Lines(dir_ / "later" / "tovik.log")) later.push_back(l.substr(l.find("Z ") + 2));
  EXPECT_EQ(later, (std::vector<std::string>{"early 0", "early 1", "early 2", "once the folder is there"}));

  // ... and are written once it is there though no line follows (a quiet program after start).
  {
    // Counts the writer's batches, so the test knows when each line has been tried against the
    // missing folder.
    std::atomic<int> batches{0};
    CLogWriter::Options o;
    o.folder = WidePath(dir_ / "quiet") + L"/";
    o.beforeBatch = [&batches] { ++batches; };
    CLogWriter log(o);
    log.Write(L"start");
    while (batches.load() < 1) std::this_thread::yield();
    log.Write(L"endpoints");  // its batch begins once the first line was tried and kept
    while (batches.load() < 2) std::this_thread::yield();
    fs::create_directories(dir_ / "quiet");
    // Polls for up to 20 s instead of checking once, because the writer's retry runs on its own
    // schedule.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Lines(dir_ / "quiet" / "tovik.log").size() < 2 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Lines(dir_ / "quiet" / "tovik.log").size(), 2u);
  }

  // A folder that is a file: nothing can be made in it, and nothing is thrown or waited for.
  WriteBytes(dir_ / "plain", "x");
  CLogWriter::Options o;
  o.folder = WidePath(dir_ / "plain") + L"/";
  CLogWriter log(o);
  for (int i = 0; i < 10; ++i) log.Write(L"lost");
  log.Stop();
  log.Write(L"after the end");
  EXPECT_EQ(ReadBytes(dir_ / "plain"), "x");
}

TEST_F(Diagnostics, ACrashIsToldOnceAndOnlyTheNewestDumpsAreKept) {
  // Five dumps in mixed order plus a non-dump file that must survive pruning.
  for (const char* name : {"tovik-crash-20261201-100000.dmp", "tovik-crash-20261210-090000.dmp",
                           "tovik-crash-20261212-235959.dmp", "tovik-crash-20261214-003612.dmp",
                           "tovik-crash-20261205-120000.dmp", "record.xml"})
    WriteBytes(dir_ / name, name);
  EXPECT_EQ(DumpFileName(2026, 12, 14, 0, 36, 12), L"tovik-crash-20261214-003612.dmp");
  // The newest name wins even though a dump with an older name was written after it, so write
  // order does not decide.
  EXPECT_EQ(LatestDump(Folder()), Folder() + L"tovik-crash-20261214-003612.dmp");
  // Keeps the three newest dumps and leaves record.xml, which is not a dump, in place.
  PruneDumps(Folder(), 3);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"record.xml", "tovik-crash-20261210-090000.dmp",
                                         "tovik-crash-20261212-235959.dmp", "tovik-crash-20261214-003612.dmp"}));

  struct Case {
    const char* what;
    const char* marker;  // null: none
    std::optional<std::wstring> dump;  // what the trace names; nullopt: no trace
  };
  // An empty marker or a marker that does not resolve to a dump inside the folder still yields a
  // trace, but with an empty dump name. No marker means no trace.
  const Case cases[] = {
      {"no marker: a normal end", nullptr, std::nullopt},
      {"the marker names a dump", "tovik-crash-20261214-003612.dmp\r\n", Folder() + L"tovik-crash-20261214-003612.dmp"},
      {"the dump could not be written", "", L""},
      {"a dump that is not there", "tovik-crash-20200101-000000.dmp", L""},
      {"a name that leaves the folder", "..\\tovik-crash-20261214-003612.dmp", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.marker) WriteBytes(dir_ / "crash.pending", c.marker);
    const std::optional<CrashTrace> trace = TakeCrashTrace(Folder());
    ASSERT_EQ(trace.has_value(), c.dump.has_value());
    if (trace) EXPECT_EQ(trace->dump, *c.dump);
    // The first take removes crash.pending, so a second take finds nothing to report.
    EXPECT_FALSE(TakeCrashTrace(Folder())) << "told once";
    EXPECT_FALSE(fs::exists(dir_ / "crash.pending"));
  }
}

// A crash at every start: each start reads the marker first (before it crashes again), keeps
// the newest dumps only, and the count grows until a start gets far enough to tell it.
TEST_F(Diagnostics, CrashesWhileStartingAreCountedUntilToldAndTheDumpsStayFew) {
  // Each crash gets a distinct seconds field (10 + n) in its dump name. It appends one line to the
  // marker, which is empty when the crash left no dump.
  auto crash = [this](int n, bool dumped) {  // what the crash handler leaves
    const std::string name = "tovik-crash-20261214-0036" + std::to_string(10 + n) + ".dmp";
    if (dumped) WriteBytes(dir_ / name, "MDMP");
    std::ofstream(dir_ / "crash.pending", std::ios::binary | std::ios::app) << (dumped ? name : "") << "\r\n";
    return name;
  };
  auto dumps = [this] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir_)) n += e.path().extension() == ".dmp";
    return n;
  };
  EXPECT_FALSE(ReadCrashesAtStart(Folder(), nullptr)) << "no marker: a normal end";
  for (int start = 1; start <= 6; ++start) {
    SCOPED_TRACE(start);
    const bool dumped = start != 4;  // one crash could not write its dump
    const std::string dump = crash(start, dumped);
    // The count equals the number of marker lines so far, so reading at start does not consume the
    // marker the way TakeCrashTrace does.
    const std::optional<CrashTrace> trace = ReadCrashesAtStart(Folder(), nullptr);
    ASSERT_TRUE(trace);
    EXPECT_EQ(trace->crashes, start) << "an earlier crash is not overwritten by the next";
    // The dump is the newest crash's own. At start 4 it is empty rather than falling back to an
    // earlier dump.
    EXPECT_EQ(trace->dump, dumped ? Folder() + Utf8ToWide(dump) : L"");
    // Each read at start also prunes, so dumps never exceed kDumpsKept however many crashes pile
    // up.
    EXPECT_LE(dumps(), kDumpsKept);
    // A single crash is described as "last time"; two or more give the count followed by "times in
    // a row".
    EXPECT_NE(CrashNoticeText(*trace).find(start > 1 ? std::to_wstring(start) + L" times in a row" : L"last time"),
              std::wstring::npos);
  }
  // A start that got as far as telling it: the count begins again.
  EXPECT_TRUE(ForgetCrashTrace(Folder()));
  EXPECT_FALSE(ReadCrashesAtStart(Folder(), nullptr));
  crash(7, true);
  EXPECT_EQ(ReadCrashesAtStart(Folder(), nullptr)->crashes, 1);
}

#ifndef _WIN32
// Python's zipfile stands for every unzip tool a user has.
std::string PythonReads(const path& zip, const std::string& script) {
  // Writes the script next to the zip and runs python3 on it with the zip's path, collecting
  // standard output. It returns an empty string if the process cannot be started.
  const path py = zip.parent_path() / "read.py";
  WriteBytes(py, script);
  std::string out;
  if (FILE* p = popen(("python3 '" + py.string() + "' '" + zip.string() + "'").c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}
#endif

TEST_F(Diagnostics, TheReportHoldsWhatSupportNeedsAndNothingOfTheCalls) {
  // Call history files (record.xml, record.journal) sit beside the logs and dumps; the expected
  // names below show the report leaves them out.
  WriteBytes(dir_ / "tovik.log", "2026-12-14 00:36:12.345Z newest\r\n");
  WriteBytes(dir_ / "tovik.1.log", "2026-12-13 00:00:00.000Z older\r\n");
  WriteBytes(dir_ / "tovik-crash-20261201-100000.dmp", "old dump");
  WriteBytes(dir_ / "tovik-crash-20261214-003612.dmp", std::string("MDMP\0\0new", 9));
  WriteBytes(dir_ / "record.xml", "<rezev><list><r name=\"Иван\"/></list></rezev>");
  WriteBytes(dir_ / "record.journal", "partner");

  ReportFacts facts;
  facts.version = L"8.0.19";
  facts.windowsBuild = L"10.0.19045";
  facts.nowMs = kNowMs;
  facts.dataFolder = Folder();
  facts.endpoints = {{true, L"Headset Микрофон", L"{0.0.1.00000000}.{a}", L"active", MixFormatText(48000, 2, 32, true), true},
                     {false, L"Speakers", L"{0.0.0.00000000}.{b}", L"unplugged", L"", false}};
  // replytxt's text is reported only by its length, 32 characters here, while the other values
  // appear in full.
  facts.settings = {{L"capf", L"REG_DWORD", L"1"}, {L"sfolder", L"REG_SZ", L"C:\\Rec"},
                    {L"replytxt", L"REG_SZ", L"At the clinic until 5, call Anna"}};
  facts.recordings = 12;
  facts.recordedSeconds = 3725;

  // Expected order: four fact files, then the logs newest first, then only the newest dump.
  const std::vector<ReportFile> files = ReportFiles(facts);
  std::vector<std::string> names;
  for (const ReportFile& f : files) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"system.txt", "endpoints.txt", "settings.txt", "recordings.txt",
                                             "logs/tovik.log", "logs/tovik.1.log",
                                             "crash/tovik-crash-20261214-003612.dmp"}));
  EXPECT_EQ(files[0].bytes, "Tovik Skype Recorder 8.0.19\r\nWindows 10.0.19045\r\nReport made 2026-12-14 00:36:12.345Z\r\n");
  EXPECT_EQ(files[1].bytes,
            "microphone \"Headset \xD0\x9C\xD0\xB8\xD0\xBA\xD1\x80\xD0\xBE\xD1\x84\xD0\xBE\xD0\xBD\" active, 48000 Hz, "
            "2 ch, 32-bit float, default, id {0.0.1.00000000}.{a}\r\n"
            "speaker \"Speakers\" unplugged, format unknown, id {0.0.0.00000000}.{b}\r\n");
  EXPECT_EQ(files[2].bytes,
            "capf = REG_DWORD 1\r\nsfolder = REG_SZ C:\\Rec\r\nreplytxt = REG_SZ (32 characters, not included)\r\n");
  EXPECT_EQ(files[3].bytes, "recordings: 12\r\ntotal length: 3725 s\r\n");
  // The dump is copied byte for byte, embedded NULs included, 9 bytes in all.
  EXPECT_EQ(files[6].bytes, std::string("MDMP\0\0new", 9));

  const path zip = dir_ / "out" / "report.zip";
  // Saving into a folder that does not exist fails and leaves no zip behind.
  EXPECT_EQ(SaveReport(WidePath(zip), facts), ReportSaved::Failed) << "a folder that is not there";
  EXPECT_FALSE(fs::exists(zip));
  fs::create_directories(zip.parent_path());
  // The user's own files in that folder, one of them under the name a first temporary file
  // would take: none is written or removed, whether the save succeeds or fails.
  const std::map<std::string, std::string> users = {{"report.zip.part", "the user's part file"},
                                                    {WideToUtf8(ReportTempName(1)), "the user's own"},
                                                    {"notes.txt", "notes"}};
  for (const auto& [name, bytes] : users) WriteBytes(zip.parent_path() / name, bytes);
  auto folderHolds = [&](std::set<std::string> expected) {
    std::set<std::string> held;
    for (const auto& e : fs::directory_iterator(zip.parent_path())) held.insert(e.path().filename().string());
    EXPECT_EQ(held, expected);
    for (const auto& [name, bytes] : users) EXPECT_EQ(ReadBytes(zip.parent_path() / name), bytes) << name;
  };
  // A directory already named taken.zip blocks the final rename. That save must fail without
  // leaving a temporary file.
  fs::create_directories(dir_ / "out" / "taken.zip");  // a name the rename cannot take
  EXPECT_EQ(SaveReport(WidePath(dir_ / "out" / "taken.zip"), facts), ReportSaved::Failed);
  folderHolds({"report.zip.part", WideToUtf8(ReportTempName(1)), "notes.txt", "taken.zip"});
  // A successful save adds only report.zip and leaves every user file as it was.
  ASSERT_EQ(SaveReport(WidePath(zip), facts), ReportSaved::Saved);
  folderHolds({"report.zip.part", WideToUtf8(ReportTempName(1)), "notes.txt", "taken.zip", "report.zip"});
#ifndef _WIN32  // read back by Python natively
  // testzip prints None when every member's CRC checks out, and compress_type 0 means stored, so
  // every expected line ends in 0.
  const std::string listing = PythonReads(zip, R"(import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print(z.testzip())
for i in z.infolist(): print(i.filename, i.file_size, i.compress_type)
print(z.read('recordings.txt').decode('utf-8'), end='')
)");
  EXPECT_EQ(listing, "None\n"
                     "system.txt " + std::to_string(files[0].bytes.size()) + " 0\n"
                     "endpoints.txt " + std::to_string(files[1].bytes.size()) + " 0\n"
                     "settings.txt " + std::to_string(files[2].bytes.size()) + " 0\n"
                     "recordings.txt " + std::to_string(files[3].bytes.size()) + " 0\n"
                     "logs/tovik.log " + std::to_string(files[4].bytes.size()) + " 0\n"
                     "logs/tovik.1.log " + std::to_string(files[5].bytes.size()) + " 0\n"
                     "crash/tovik-crash-20261214-003612.dmp 9 0\n"
                     "recordings: 12\r\ntotal length: 3725 s\r\n");
#endif
}

}  // namespace
}  // namespace tovik::diagnostics_test
