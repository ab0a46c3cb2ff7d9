// Recordings kept as long as wanted: which old recordings a pass removes, and a pass over
// a real record.xml with real files.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>

#include "history/Retention.h"
#include "history_fixture.h"

using namespace tovik;
using namespace tovik::history_test;

namespace {

// One day in seconds; every age below is a whole number of these, so a 30-day limit is 2592000
// seconds.
constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kNow = 1765000000;  // 2025-12-06

// Builds a played record for the given file with its start written as a decimal string; a start of
// 0 is how these cases give a record with no start.
CRecordItem Rec(const std::wstring& file, std::int64_t start, bool isNew = false) {
  // Named after the file: the store keeps one record per name and start.
  CRecordItem r = Item(fs::path(file).stem().wstring(), std::to_wstring(start), file);
  r.isNew = isNew;
  return r;
}

// Sets the file's last-write time to a UTC second count by way of the file clock, so that
// LookAtFile reads the same count back, as the last test checks with kNow - 7 days.
void SetWritten(const fs::path& p, std::int64_t utc) {
  const auto sys = std::chrono::sys_seconds(std::chrono::seconds(utc));
  fs::last_write_time(p, std::chrono::file_clock::from_sys(sys));
}

}  // namespace

// Each case hands ChooseOldRecordings a single record, so a choice holds one entry or none, and
// the file system is whatever the map answers.
TEST(Retention, ChoosesOnlyOldPlayedRecordingsItCanReach) {
  // The file system as a pass sees it: C:\rec is there, \\nas\calls is away.
  const std::map<std::wstring, FileLook> files = {
      {L"C:\\rec\\old.mp3", {FileLook::State::Present, kNow - 40 * kDay}},
      {L"C:\\rec\\touched.mp3", {FileLook::State::Present, kNow - 2 * kDay}},
      {L"C:\\rec\\gone.mp3", {FileLook::State::Gone, 0}},
      {L"C:\\rec\\edge.mp3", {FileLook::State::Present, kNow - 40 * kDay}},
      {L"C:\\rec\\past.mp3", {FileLook::State::Present, kNow - 40 * kDay}},
      {L"C:\\rec\\ancient.mp3", {FileLook::State::Present, kNow - 4000 * kDay}},
  };
  // A path the map names gets its state and time; any other path gets a default FileLook, which
  // the case for the away \\nas folder shows keeps its record.
  const LookAtFileFn look = [&files](const std::wstring& f) {
    const auto it = files.find(f);
    return it == files.end() ? FileLook{} : it->second;
  };
  // Same file as the old and played case, but its start is text that is no number, which keeps the
  // record.
  CRecordItem noNumber = Rec(L"C:\\rec\\old.mp3", 0);
  noNumber.time = L"soon";
  struct Case {
    const char* what;
    CRecordItem record;
    int keepDays;
    // For a chosen record, true means its file goes to the bin as well, and false means only the
    // record goes.
    std::optional<bool> chosen;  // nothing: kept; else chosen, recycling its file or not
    // By default the running recording is a file no case names, so it only matters in the one case
    // that sets it.
    const wchar_t* running = L"C:\\rec\\now.mp3";
  };
  // The edge and past cases fix the boundary: a start exactly 30 days back (kNow - 2592000) is
  // kept, and one second earlier is chosen. The file's own write time counts too: touched.mp3,
  // written 2 days ago, keeps a record that started 40 days ago, and it is chosen only under the
  // 1-day limit that 0 days becomes.
  const Case cases[] = {
      {"old and played", Rec(L"C:\\rec\\old.mp3", kNow - 40 * kDay), 30, true},
      {"old but never played", Rec(L"C:\\rec\\old.mp3", kNow - 40 * kDay, true), 30, std::nullopt},
      {"old record, file written since", Rec(L"C:\\rec\\touched.mp3", kNow - 40 * kDay), 30, std::nullopt},
      {"newer than the limit", Rec(L"C:\\rec\\old.mp3", kNow - 29 * kDay), 30, std::nullopt},
      {"exactly the limit", Rec(L"C:\\rec\\edge.mp3", kNow - 30 * kDay), 30, std::nullopt},
      {"a second past it", Rec(L"C:\\rec\\past.mp3", kNow - 30 * kDay - 1), 30, true},
      {"the running recording, named in other case", Rec(L"c:\\REC\\old.mp3", kNow - 40 * kDay), 30, std::nullopt,
       L"C:\\rec\\old.mp3"},
      {"a folder that is away", Rec(L"\\\\nas\\calls\\old.mp3", kNow - 400 * kDay), 30, std::nullopt},
      {"file gone, folder there: the record only", Rec(L"C:\\rec\\gone.mp3", kNow - 40 * kDay), 30, false},
      {"no start in the record", Rec(L"C:\\rec\\old.mp3", 0), 30, std::nullopt},
      {"a start that is no number", noNumber, 30, std::nullopt},
      {"no file in the record", Rec(L"", kNow - 40 * kDay), 30, std::nullopt},
      {"0 days is read as 1", Rec(L"C:\\rec\\touched.mp3", kNow - 3 * kDay), 0, true},
      {"above 3650 days is read as 3650", Rec(L"C:\\rec\\ancient.mp3", kNow - 3651 * kDay), 100000, true},
  };
  for (const Case& c : cases) {
    const auto chosen = ChooseOldRecordings({c.record}, c.keepDays, kNow, c.running, look);
    if (!c.chosen) {
      EXPECT_TRUE(chosen.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(chosen.size(), 1u) << c.what;
    EXPECT_EQ(chosen[0].recycleFile, *c.chosen) << c.what;
  }
}

// Due once a full day has passed since the last pass: 86399 seconds later is not due, 86400 is. A
// clock now behind the last pass, or a last pass of 0, is also due.
TEST(Retention, DailyPassIsDueADayLaterOrWhenTheClockWentBack) {
  struct Case { std::int64_t last, now; bool due; };
  const Case cases[] = {{kNow, kNow, false},        {kNow, kNow + kDay - 1, false}, {kNow, kNow + kDay, true},
                        {kNow, kNow - 60, true},    {0, kNow, true}};
  for (const Case& c : cases) EXPECT_EQ(RetentionDue(c.last, c.now), c.due) << c.last << " " << c.now;
}

// Runs passes against a real record.xml and real files under the fixture's folder.
class RetentionPass : public HistoryFixture {};

TEST_F(RetentionPass, OldFilesGoToTheBinWithTheirRecordsAndTheRestStays) {
  const fs::path folder = dir_ / "calls";
  fs::create_directories(folder);
  // Writes a small file and back-dates it, so its age on disk agrees with the age of its record.
  auto make = [&](const char* name, std::int64_t written) {
    const fs::path p = folder / name;
    WriteBytes(p, "ID3 audio");
    SetWritten(p, written);
    return WidePath(p);
  };
  const std::wstring old = make("old_2025-10-17_10-00-00.mp3", kNow - 50 * kDay);
  const std::wstring stuck = make("stuck_2025-10-17_10-00-00.mp3", kNow - 50 * kDay);  // the bin refuses it
  const std::wstring unplayed = make("unplayed_2025-10-17_10-00-00.mp3", kNow - 50 * kDay);
  const std::wstring recent = make("recent_2025-12-05_10-00-00.mp3", kNow - 1 * kDay);
  // Never written: the folder is there but the file is not, so only its record can go.
  const std::wstring gone = WidePath(folder / "gone_2025-10-17_10-00-00.mp3");
  // Its folder is never made, so the pass cannot reach it and keeps the record.
  const std::wstring away = WidePath(dir_ / "unplugged" / "away_2025-10-17_10-00-00.mp3");

  now_ = kNow;
  auto store = OpenStore();
  // Each add must report Saved, so record.xml holds all six records before the pass starts.
  for (const CRecordItem& r : {Rec(old, kNow - 50 * kDay), Rec(stuck, kNow - 50 * kDay),
                               Rec(unplayed, kNow - 50 * kDay, true), Rec(recent, kNow - 1 * kDay),
                               Rec(gone, kNow - 50 * kDay), Rec(away, kNow - 50 * kDay)})
    ASSERT_EQ(store->AddRecord(r), StoreResult::Saved);

  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  RetentionPorts ports;
  ports.own.folders = {WidePath(folder)};
  // Moves the file into the bin folder by renaming it. It refuses stuck, and a failed rename also
  // counts as refused.
  ports.recycle = [&](const std::wstring& file) {
    if (file == stuck) return false;
    std::error_code ec;
    fs::rename(fs::path(file), bin / fs::path(file).filename(), ec);
    return !ec;
  };
  // A 30-day limit with no running recording.
  const auto removed = RunRetention(*store, 30, kNow, L"", ports);

  std::vector<std::wstring> removedFiles;
  for (const CRecordItem& r : removed) removedFiles.push_back(r.file);
  // Removed in record order. stuck keeps its record because its file did not go to the bin,
  // unplayed is still new, recent is inside the limit, and away is unreachable.
  EXPECT_EQ(removedFiles, (std::vector<std::wstring>{old, gone}));
  EXPECT_TRUE(fs::exists(bin / "old_2025-10-17_10-00-00.mp3"));
  EXPECT_FALSE(fs::exists(fs::path(old)));
  for (const std::wstring& kept : {stuck, unplayed, recent}) EXPECT_TRUE(fs::exists(fs::path(kept)));

  // What record.xml holds after the pass, read afresh.
  auto reread = OpenStore();
  std::vector<std::wstring> left;
  for (int i = 0; i < reread->GetCount(); ++i) {
    CRecordItem r;
    ASSERT_TRUE(reread->GetRecord(i, r));
    left.push_back(r.file);
  }
  // The records that stay keep their order in record.xml.
  EXPECT_EQ(left, (std::vector<std::wstring>{stuck, unplayed, recent, away}));
}

// A record.xml copied from another machine, edited by hand or merged by a sync tool names
// any file it likes. Only the program's own recordings go: named as it names them, lying
// (links and ".." resolved) directly in a folder it recorded into, needed by no record that
// stays, and where the bin takes them. Everything else stays, with its record.
TEST_F(RetentionPass, AHostileHistoryRecyclesOnlyOurOwnRecordings) {
  const fs::path rec = dir_ / "rec", docs = dir_ / "docs", before = dir_ / "rec-before", never = dir_ / "elsewhere";
  for (const fs::path& f : {rec, docs, before, never}) fs::create_directories(f);
  // Every file and record is 100 days old, well past the 30-day limit, so only the other rules
  // decide what goes.
  const std::int64_t old = kNow - 100 * kDay;
  auto make = [&](const fs::path& p) {
    WriteBytes(p, "the user's bytes");
    SetWritten(p, old);
    return p;
  };
  const fs::path thesis = make(docs / "thesis.docx");
  const fs::path taxes = make(docs / "taxes_2025-01-01_10-00-00.mp3");
  const fs::path cv = make(docs / "cv_2025-01-01_10-00-00.mp3");
  const fs::path notes = make(rec / "notes.txt");
  const fs::path noNew = make(rec / "ann_2025-01-01_10-00-00.mp3");
  const fs::path upper = make(rec / "bob_2025-01-01_10-00-00.mp3");
  const fs::path shared = make(rec / "carol_2025-01-01_10-00-00.mp3");
  const fs::path twice = make(rec / "dave_2025-01-01_10-00-00 (2).mp3");
  const fs::path moved = make(before / "erin_2025-01-01_10-00-00.mp3");
  const fs::path stray = make(never / "fred_2025-01-01_10-00-00.mp3");
  const fs::path noBin = make(rec / "gina_2025-01-01_10-00-00.mp3");
  const fs::path played = make(rec / "hal_2025-01-01_10-00-00.mp3");
  // A link in the recording folder named like a recording, and a linked folder inside it
  // (where the system lets the test make links).
  const fs::path link = rec / "ivan_2025-01-01_10-00-00.mp3";
  std::error_code linkError;
  // Making links can fail where the system does not allow it; the link cases then drop out of both
  // the history and the expected result.
  fs::create_symlink(cv, link, linkError);
  if (!linkError) fs::create_directory_symlink(docs, rec / "linked", linkError);
  const bool links = !linkError;

  // Writes one <r> element by hand. A null isNew leaves out the <new> tag entirely, which is how
  // the no-new case is made.
  const auto record = [&](const std::string& name, const fs::path& file, const char* isNew) {
    const std::u8string u8 = file.u8string();
    std::string xml = "<r><name>" + name + "</name><time>" + std::to_string(old) + "</time><file>" +
                      std::string(u8.begin(), u8.end()) + "</file><type>1</type><duration>60</duration>";
    if (isNew) xml += std::string("<new>") + isNew + "</new>";
    return xml + "</r>";
  };
  const std::string linked = links ? record("link", link, "false") +
                                         record("linked", rec / "linked" / "cv_2025-01-01_10-00-00.mp3", "false")
                                   : std::string();
  // The records are written straight into the history file, bypassing the store's own add, so none
  // of them is checked when it is written.
  WriteBytes(File(), HistoryXml(record("thesis", thesis, "false") +
                                record("taxes", rec / ".." / "docs" / "taxes_2025-01-01_10-00-00.mp3", "false") +
                                linked + record("notes", notes, "false") + record("no-new", noNew, nullptr) +
                                record("upper", upper, "TRUE") + record("shared-played", shared, "false") +
                                record("shared-new", shared, "true") + record("twice-a", twice, "false") +
                                record("twice-b", rec / "." / "dave_2025-01-01_10-00-00 (2).mp3", "false") +
                                record("moved", moved, "false") + record("stray", stray, "false") +
                                record("no-bin", noBin, "false") + record("played", played, "false")));
  now_ = kNow;
  auto store = OpenStore();
  RetentionPorts ports;
  // The folder in Options now, and one recorded into before it was changed.
  ports.own.folders = {WidePath(rec), WidePath(before)};
  // The bin refuses only gina's file, so no-bin keeps both its file and its record.
  ports.binTakes = [&](const std::wstring& file) { return fs::path(file).filename() != noBin.filename(); };
  std::vector<std::wstring> recycled;
  // Notes every path it is asked to recycle, then deletes that file.
  ports.recycle = [&](const std::wstring& file) {
    recycled.push_back(file);
    std::error_code ec;
    return fs::remove(fs::path(file), ec);
  };
  std::vector<std::wstring> removed;
  for (const CRecordItem& r : RunRetention(*store, 30, kNow, L"", ports)) removed.push_back(r.name);

  // twice-a and twice-b reach the same file, once through ".", and no record that stays needs it.
  // carol's file stays because shared-new is still new and keeps it.
  EXPECT_EQ(removed, (std::vector<std::wstring>{L"twice-a", L"twice-b", L"moved", L"played"}));
  // Three calls, one each for the dave, erin and hal files, even though four records go.
  EXPECT_EQ(recycled.size(), 3u) << "one file named by two records goes once";
  for (const fs::path& gone : {twice, moved, played}) EXPECT_FALSE(fs::exists(gone)) << gone;
  for (const fs::path& kept : {thesis, taxes, cv, notes, noNew, upper, shared, stray, noBin})
    EXPECT_EQ(ReadBytes(kept), "the user's bytes") << kept;
  // The link itself is not followed into docs, and the cv file it points at keeps its bytes, as
  // the loop above checks.
  if (links) EXPECT_TRUE(fs::is_symlink(link));

  // Every record whose file stays is still there, read afresh; a value other than exactly
  // "false" reads as new.
  auto reread = OpenStore();
  std::vector<std::wstring> left;
  for (int i = 0; i < reread->GetCount(); ++i) {
    CRecordItem r;
    ASSERT_TRUE(reread->GetRecord(i, r));
    left.push_back(r.name + (r.isNew ? L"*" : L""));
  }
  std::vector<std::wstring> expected = {L"thesis", L"taxes", L"notes", L"no-new*", L"upper*",
                                        L"shared-played", L"shared-new*", L"stray", L"no-bin"};
  // The two link records sit after thesis and taxes in the history, so they are expected at index
  // 2.
  if (links) expected.insert(expected.begin() + 2, {L"link", L"linked"});
  EXPECT_EQ(left, expected);
}

// A name counts as ours when it is an optional name and "_", a date and time written as
// 2019-05-05_14-03-07 with every field two digits wide, an optional " (digits)", and then .mp3 or
// .opus in any case.
TEST(Retention, OurRecordingsAreNamedAsTheProgramNamesThem) {
  struct Case { const wchar_t* leaf; bool ours; };
  const Case cases[] = {
      {L"echo123_2019-05-05_14-03-07.mp3", true},
      {L"2019-05-05_14-03-07.mp3", true},
      {L"a b_c_2019-05-05_14-03-07 (2).mp3", true},
      {L"echo123_2019-05-05_14-03-07 (12).MP3", true},
      {L"echo123_2019-05-05_14-03-07.mp3.docx", false},
      {L"thesis.docx", false},
      {L"echo123_2019-05-05_14-03-07 ().mp3", false},
      {L"echo123_2019-05-05_14-03-07 (x).mp3", false},
      {L"echo123-2019-05-05_14-03-07.mp3", false},
      {L"echo123_2019-05-05 14-03-07.mp3", false},
      {L"echo123_2019-5-05_14-03-07.mp3", false},
      {L".mp3", false},
      {L"echo123_2019-05-05_14-03-07.opus", true},
      {L"echo123_2019-05-05_14-03-07 (3).OPUS", true},
      {L"echo123_2019-05-05_14-03-07.ogg", false},
      {L".opus", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsRecordingFileName(c.leaf), c.ours) << WideToUtf8(c.leaf);
}

// A file that exists is Present, with its write time in UTC seconds. A missing file in a folder
// that exists is Gone, and a missing folder makes it Unreachable.
TEST_F(RetentionPass, TheFileSystemsAnswerTellsPresentGoneAndUnreachable) {
  const fs::path p = dir_ / "a.mp3";
  WriteBytes(p, "x");
  SetWritten(p, kNow - 7 * kDay);
  const FileLook present = LookAtFile(WidePath(p));
  EXPECT_EQ(present.state, FileLook::State::Present);
  EXPECT_EQ(present.modified, kNow - 7 * kDay);
  EXPECT_EQ(LookAtFile(WidePath(dir_ / "b.mp3")).state, FileLook::State::Gone);
  EXPECT_EQ(LookAtFile(WidePath(dir_ / "no-such-folder" / "c.mp3")).state, FileLook::State::Unreachable);
}
