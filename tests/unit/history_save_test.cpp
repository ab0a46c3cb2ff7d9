// The history store's saves: what reaches the disk, when a save fails, and what is kept
// when the file on disk is unreadable or a save is cut short.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

#include <pugixml.hpp>

#include "history/DataFolderLock.h"
#include "history/RecordingJournal.h"
#include "history_fixture.h"

namespace tovik::history_test {
namespace {

using HistorySaveTest = HistoryFixture;

std::vector<std::string> RecordElementNames(const fs::path& file) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_file(file.c_str()));
  std::vector<std::string> names;
  for (pugi::xml_node rec : doc.child("rezev").child("list").children()) names.push_back(rec.name());
  return names;
}

std::vector<fs::path> FilesIn(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

void MakeReadOnly(const fs::path& p, bool readOnly) {
  const auto write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  fs::permissions(p, readOnly ? write : fs::perms::owner_write, readOnly ? fs::perm_options::remove : fs::perm_options::add);
}

TEST_F(HistorySaveTest, RecordsAddedWithinOneSecondAllSurvive) {
  auto store = OpenStore();
  ASSERT_EQ(store->AddRecord(Item(L"a", L"1", L"a.mp3")), StoreResult::Saved);
  ASSERT_EQ(store->AddRecord(Item(L"b", L"2", L"b.mp3")), StoreResult::Saved);
  ASSERT_EQ(store->AddRecord(Item(L"c", L"3", L"c.mp3")), StoreResult::Saved);
  now_ += 1;
  ASSERT_EQ(store->AddRecord(Item(L"d", L"4", L"d.mp3")), StoreResult::Saved);

  const std::vector<std::string> names = RecordElementNames(File());
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  EXPECT_EQ(names[0], "rec20190315103205");
  EXPECT_EQ(names[3], "rec20190315103206");
  for (const std::string& n : names) EXPECT_EQ(n.rfind("rec2019031510320", 0), 0u) << n;

  auto reread = OpenStore();
  ASSERT_EQ(reread->GetCount(), 4);
  std::wstring files;
  for (int i = 0; i < 4; ++i) {
    CRecordItem rec;
    ASSERT_TRUE(reread->GetRecord(i, rec));
    files += rec.file + L" ";
  }
  EXPECT_EQ(files, L"a.mp3 b.mp3 c.mp3 d.mp3 ");
}

TEST_F(HistorySaveTest, ElementNameFollowsTheUtcClock) {
  struct Case {
    std::int64_t now;
    const char* name;
  } const cases[] = {
      {0, "rec19700101000000"},
      {951782400, "rec20000229000000"},
      {1735689599, "rec20241231235959"},
      {253402300799, "rec99991231235959"},
      {253402300800, "rec"},
      {-1, "rec"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(File());
    now_ = c.now;
    auto store = OpenStore();
    ASSERT_EQ(store->AddRecord(Item(L"a", L"1")), StoreResult::Saved);
    ASSERT_EQ(store->AddRecord(Item(L"b", L"1")), StoreResult::Saved);
    const std::vector<std::string> names = RecordElementNames(File());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], c.name);
    EXPECT_NE(names[1], names[0]);
  }
}

TEST_F(HistorySaveTest, UnreadableFileIsKeptAsADatedCopy) {
  const std::string contents[] = {
      "<?xml version=\"1.0\"?><rezev><list><rec1><name>alice</name><time>1</time>",
      "",
      std::string("\x00\x01\x02garbage\xFF", 11),
      "<?xml version=\"1.0\"?>",
      "<rezev><list></rezev></list>",
  };
  for (const std::string& bad : contents) {
    SCOPED_TRACE(bad);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    now_ = kAddedAt;
    auto store = OpenWith(bad);
    EXPECT_EQ(store->GetCount(), 0);
    // Kept aside at once, and the user is told where.
    const fs::path copy = dir_ / "record-unreadable-20190315103205.xml";
    EXPECT_EQ(FilesIn(dir_), (std::vector<fs::path>{"record-unreadable-20190315103205.xml", "record.xml"}));
    EXPECT_EQ(ReadBytes(copy), bad);
    EXPECT_EQ(store->ReadState(), HistoryRead::Unreadable);
    EXPECT_EQ(store->UnreadableCopy(), WidePath(copy));
    EXPECT_NE(HistoryReadText(store->ReadState(), store->GetFilePath(), store->UnreadableCopy()).find(WidePath(copy)),
              std::wstring::npos);
    EXPECT_EQ(ReadBytes(File()), bad) << "nothing replaced before a change";

    ASSERT_EQ(store->AddRecord(Item(L"bob", L"2")), StoreResult::Saved);
    EXPECT_EQ(FilesIn(dir_), (std::vector<fs::path>{"record-unreadable-20190315103205.xml", "record.xml"}));
    EXPECT_EQ(ReadBytes(copy), bad);
    EXPECT_EQ(ReadBytes(File()).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>", 0), 0u);

    // The copy is taken once; later saves just replace the new file.
    now_ += 60;
    ASSERT_EQ(store->AddRecord(Item(L"carol", L"3")), StoreResult::Saved);
    EXPECT_EQ(FilesIn(dir_).size(), 2u);
    EXPECT_EQ(OpenStore()->GetCount(), 2);
  }
}

TEST_F(HistorySaveTest, EarlierCopiesOfTheSameSecondAreNotOverwritten) {
  WriteBytes(dir_ / "record-unreadable-20190315103205.xml", "older copy");
  auto store = OpenWith("not xml");
  ASSERT_EQ(store->AddRecord(Item(L"bob", L"2")), StoreResult::Saved);
  EXPECT_EQ(ReadBytes(dir_ / "record-unreadable-20190315103205.xml"), "older copy");
  EXPECT_EQ(ReadBytes(dir_ / "record-unreadable-20190315103205-2.xml"), "not xml");
}

// Each change that cannot be saved is reported as made in memory only, and reaches the
// file with the next save that works.
TEST_F(HistorySaveTest, ReadOnlyFileMakesChangesReportUnsaved) {
  struct Case {
    const char* what;
    StoreResult (*change)(CRecordStore&);
    int countAfter;
    StoreResult secondTry;  // the same call again while the file is still read-only
  } const cases[] = {
      {"add", [](CRecordStore& s) { return s.AddRecord(Item(L"carol", L"3")); }, 3, StoreResult::Unchanged},
      {"delete", [](CRecordStore& s) { return s.DeleteRecord(L"alice", L"1"); }, 1, StoreResult::Unchanged},
      {"mark seen", [](CRecordStore& s) { return s.MarkSeen(L"alice", L"1"); }, 2, StoreResult::Unsaved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(File());
    {
      auto setup = OpenStore();
      ASSERT_EQ(setup->AddRecord(Item(L"alice", L"1")), StoreResult::Saved);
      ASSERT_EQ(setup->AddRecord(Item(L"bob", L"2")), StoreResult::Saved);
    }
    const std::string before = ReadBytes(File());
    auto store = OpenStore();
    MakeReadOnly(File(), true);

    EXPECT_EQ(c.change(*store), StoreResult::Unsaved);
    EXPECT_FALSE(store->IsSaved());
    EXPECT_EQ(store->GetCount(), c.countAfter);
    EXPECT_EQ(ReadBytes(File()), before);
    // A record that could not be saved is journalled beside the file until a save works.
    const bool added = std::string(c.what) == "add";
    const std::vector<fs::path> files =
        added ? std::vector<fs::path>{"record.xml", "record.xml.unsaved"} : std::vector<fs::path>{"record.xml"};
    EXPECT_EQ(FilesIn(dir_), files);
    EXPECT_EQ(c.change(*store), c.secondTry);
    EXPECT_FALSE(store->SaveUnsaved());

    MakeReadOnly(File(), false);
    ASSERT_TRUE(store->Save());
    EXPECT_TRUE(store->IsSaved());
    EXPECT_EQ(FilesIn(dir_), std::vector<fs::path>{"record.xml"});
    auto reread = OpenStore();
    EXPECT_EQ(reread->GetCount(), c.countAfter);
    CRecordItem first;
    ASSERT_TRUE(reread->GetRecord(0, first));
    EXPECT_EQ(first.isNew, std::string(c.what) != "mark seen");
  }
}

// A change whose save failed is neither lost from memory nor resurrected by a later
// save: the next change that saves, or the last try at exit, writes it. Only when every
// save failed does the next run see the file as it was, which the caller was told.
TEST_F(HistorySaveTest, UnsavedChangeReachesTheFileWithTheNextWorkingSave) {
  enum class Then { LaterAddSaves, ExitSaveWorks, ExitSaveFails };
  struct Change {
    const char* what;
    StoreResult (*apply)(CRecordStore&);
    std::wstring namesAfter;  // names in file order, "*" after a record still new
  } const changes[] = {
      {"add", [](CRecordStore& s) { return s.AddRecord(Item(L"carol", L"3")); }, L"alice* bob* carol*"},
      {"delete", [](CRecordStore& s) { return s.DeleteRecord(L"alice", L"1"); }, L"bob*"},
      {"mark seen", [](CRecordStore& s) { return s.MarkSeen(L"alice", L"1"); }, L"alice bob*"},
  };
  const auto namesIn = [&](CRecordStore& store) {
    std::wstring out;
    CRecordItem rec;
    for (int i = 0; i < store.GetCount(); ++i) {
      if (!store.GetRecord(i, rec)) return std::wstring(L"<unreadable>");
      if (rec.name == L"dave") continue;  // the later add of one case
      out += (out.empty() ? L"" : L" ") + rec.name + (rec.isNew ? L"*" : L"");
    }
    return out;
  };
  for (const Change& c : changes) {
    for (const Then then : {Then::LaterAddSaves, Then::ExitSaveWorks, Then::ExitSaveFails}) {
      SCOPED_TRACE(std::string(c.what) + " then " + std::to_string(static_cast<int>(then)));
      fs::remove(File());
      {
        auto setup = OpenStore();
        ASSERT_EQ(setup->AddRecord(Item(L"alice", L"1")), StoreResult::Saved);
        ASSERT_EQ(setup->AddRecord(Item(L"bob", L"2")), StoreResult::Saved);
      }
      const std::wstring namesBefore = L"alice* bob*";
      {
        auto store = OpenStore();
        bool replaceWorks = false;
        store->SetBeforeReplaceHook([&] { return replaceWorks; });
        ASSERT_EQ(c.apply(*store), StoreResult::Unsaved);
        EXPECT_EQ(namesIn(*store), c.namesAfter) << "memory keeps the change";
        EXPECT_EQ(namesIn(*ReadOnlyView()), namesBefore) << "the file does not have it yet";

        replaceWorks = then != Then::ExitSaveFails;
        if (then == Then::LaterAddSaves) {
          EXPECT_EQ(store->AddRecord(Item(L"dave", L"4")), StoreResult::Saved);
          EXPECT_TRUE(store->IsSaved());
        }
        EXPECT_EQ(store->SaveUnsaved(), then != Then::ExitSaveFails);
      }
      // An added record is journalled, so the next start enters it even when every save of
      // this run failed; a deletion or a mark is not a recording and is lost then, as told.
      const bool lost = then == Then::ExitSaveFails && std::string(c.what) != "add";
      EXPECT_EQ(namesIn(*OpenStore()), lost ? namesBefore : c.namesAfter);
    }
  }
}

// Recordings made while record.xml cannot be written (read-only, held by a sync tool, a full
// disk): each is journalled, the user is told once, and every one of them is in the file
// after the next start that can write it, even when the exit's save failed too.
TEST_F(HistorySaveTest, RecordsAddedWhileTheFileCannotBeWrittenReachItLater) {
  {
    auto setup = OpenStore();
    ASSERT_EQ(setup->AddRecord(Item(L"alice", L"1", L"C:\\rec\\alice.mp3")), StoreResult::Saved);
  }
  MakeReadOnly(File(), true);
  int told = 0;
  {
    auto store = std::make_unique<CRecordStore>([this] { return now_; });
    store->SetSaveFailedHook([&](const std::wstring& file) {
      ++told;
      EXPECT_EQ(file, WidePath(File()));
    });
    store->Open(WidePath(File()));
    EXPECT_EQ(store->AddRecord(Item(L"bob", L"2", L"C:\\rec\\bob.mp3")), StoreResult::Unsaved);
    EXPECT_EQ(store->AddRecord(Item(L"carol", L"3", L"C:\\rec\\carol.mp3")), StoreResult::Unsaved);
    EXPECT_FALSE(store->SaveUnsaved()) << "the exit's save fails too";
    EXPECT_EQ(told, 1) << "told once, not at every save";
  }
  MakeReadOnly(File(), false);
  auto next = OpenStore();
  std::vector<std::wstring> names;
  for (int i = 0; i < next->GetCount(); ++i) {
    CRecordItem r;
    ASSERT_TRUE(next->GetRecord(i, r));
    names.push_back(r.name);
  }
  EXPECT_EQ(names, (std::vector<std::wstring>{L"alice", L"bob", L"carol"}));
  EXPECT_TRUE(next->IsSaved());
  EXPECT_EQ(FilesIn(dir_), std::vector<fs::path>{"record.xml"}) << "the journal goes once the file holds them";
  EXPECT_EQ(ReadOnlyView()->GetCount(), 3);

  // The same within one run: the first save that works takes every journalled record, and
  // a failure after that is told again.
  MakeReadOnly(File(), true);
  next->SetSaveFailedHook([&](const std::wstring&) { ++told; });
  EXPECT_EQ(next->AddRecord(Item(L"dave", L"4", L"C:\\rec\\dave.mp3")), StoreResult::Unsaved);
  MakeReadOnly(File(), false);
  EXPECT_EQ(next->AddRecord(Item(L"erin", L"5", L"C:\\rec\\erin.mp3")), StoreResult::Saved);
  MakeReadOnly(File(), true);
  EXPECT_EQ(next->AddRecord(Item(L"fred", L"6", L"C:\\rec\\fred.mp3")), StoreResult::Unsaved);
  EXPECT_EQ(told, 3);
  MakeReadOnly(File(), false);
  EXPECT_EQ(OpenStore()->GetCount(), 6);
}

// A first read that fails for any reason but a parse error (a sharing violation, a network
// error) is tried again; when it keeps failing the file is never replaced, and what this
// run records reaches it at the next start.
TEST_F(HistorySaveTest, AFirstReadThatFailsNeverReplacesTheFile) {
  {
    auto setup = OpenStore();
    ASSERT_EQ(setup->AddRecord(Item(L"alice", L"1", L"C:\\rec\\alice.mp3")), StoreResult::Saved);
    ASSERT_EQ(setup->AddRecord(Item(L"bob", L"2", L"C:\\rec\\bob.mp3")), StoreResult::Saved);
  }
  const std::string before = ReadBytes(File());
  struct Case { const char* what; int failures; HistoryRead read; int count; };
  const Case cases[] = {
      {"fails once", 1, HistoryRead::Read, 2},
      {"fails on every try", CRecordStore::kReadTries, HistoryRead::Unavailable, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(File(), before);
    int failures = c.failures, pauses = 0;
    auto store = std::make_unique<CRecordStore>([this] { return now_; });
    store->SetFileReader(
        [&](const fs::path& p, std::string& bytes) {
          if (p == File() && failures > 0) {
            --failures;
            return FileRead::Failed;
          }
          return ReadFileBytes(p, bytes);
        },
        [&] { ++pauses; });
    store->Open(WidePath(File()));
    EXPECT_EQ(store->ReadState(), c.read);
    EXPECT_EQ(store->GetCount(), c.count);
    EXPECT_EQ(pauses, std::min(c.failures, CRecordStore::kReadTries - 1));
    const StoreResult added = store->AddRecord(Item(L"carol", L"3", L"C:\\rec\\carol.mp3"));
    if (c.read == HistoryRead::Read) {
      EXPECT_EQ(added, StoreResult::Saved);
      continue;
    }
    EXPECT_EQ(added, StoreResult::Unsaved);
    EXPECT_FALSE(store->SaveUnsaved());
    EXPECT_EQ(ReadBytes(File()), before) << "never replaced";
    EXPECT_EQ(FilesIn(dir_), (std::vector<fs::path>{"record.xml", "record.xml.unsaved"})) << "no copy, nothing else";
    EXPECT_NE(HistoryReadText(c.read, store->GetFilePath(), L"").find(WidePath(File())), std::wstring::npos);
    store.reset();
    // The next start reads it: the old records and this run's are all there.
    auto next = OpenStore();
    EXPECT_EQ(next->GetCount(), 3);
    EXPECT_EQ(FilesIn(dir_), std::vector<fs::path>{"record.xml"});
  }
}

// One data folder, one writer: a second copy on the same folder cannot take it while the
// first holds it, and can once the first has let go (or died).
TEST_F(HistorySaveTest, TwoCopiesOnOneDataFolderCannotBothWriteIt) {
  CDataFolderLock first, second, elsewhere;
  ASSERT_EQ(first.Take(WidePath(dir_)), CDataFolderLock::Result::Held);
  EXPECT_EQ(second.Take(WidePath(dir_) + L"/"), CDataFolderLock::Result::HeldByAnotherCopy);
  fs::create_directories(dir_ / "other");
  EXPECT_EQ(elsewhere.Take(WidePath(dir_ / "other")), CDataFolderLock::Result::Held);
  EXPECT_EQ(CDataFolderLock().Take(WidePath(dir_ / "no-such-folder")), CDataFolderLock::Result::Failed);
  EXPECT_NE(DataFolderTakenText(WidePath(dir_)).find(WidePath(dir_)), std::wstring::npos);
  first.Release();
  EXPECT_EQ(second.Take(WidePath(dir_)), CDataFolderLock::Result::Held);
}

TEST_F(HistorySaveTest, FailedWriteLeavesNoTemporaryAndIsRetried) {
  const fs::path folder = dir_ / "Tovik";
  auto store = OpenStore(folder / "record.xml");
  EXPECT_EQ(store->AddRecord(Item(L"a", L"1")), StoreResult::Unsaved);
  EXPECT_FALSE(store->IsSaved());
  EXPECT_EQ(store->GetCount(), 1);

  fs::create_directories(folder);
  ASSERT_EQ(store->AddRecord(Item(L"b", L"2")), StoreResult::Saved);
  EXPECT_TRUE(store->IsSaved());
  EXPECT_EQ(FilesIn(folder), std::vector<fs::path>{"record.xml"});
  EXPECT_EQ(OpenStore(folder / "record.xml")->GetCount(), 2);
}

#ifndef _WIN32
// The disk fills up while the history or the journal is written (a file-size limit stands in
// for it): the save is told as failed, the file before it stays whole, nothing is left beside
// it, and the history's change reaches the file once there is room.
TEST_F(HistorySaveTest, AFullDiskLeavesTheOldHistoryAndJournalWhole) {
  auto store = OpenStore();
  ASSERT_EQ(store->AddRecord(Item(L"alice", L"1")), StoreResult::Saved);
  CRecordingJournal journal(WidePath(dir_));
  ASSERT_TRUE(journal.Begin(Item(L"alice", L"1", L"C:\\rec\\alice.mp3")));
  const std::string history = ReadBytes(File());
  const std::string journaled = ReadBytes(journal.Path());

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 16;  // below the smallest of these files
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  // Nothing is printed while the limit holds: the test's own output would hit it too.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const StoreResult added = store->AddRecord(Item(L"bob", L"2"));
  const bool begun = journal.Begin(Item(L"bob", L"2", L"C:\\rec\\bob.mp3"));
  const bool kept = journal.Keep({Item(L"carol", L"3", L"D:\\carol.mp3")});
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_EQ(added, StoreResult::Unsaved);
  EXPECT_FALSE(begun);
  EXPECT_FALSE(kept);
  EXPECT_EQ(ReadBytes(File()), history);
  EXPECT_EQ(ReadBytes(journal.Path()), journaled);
  EXPECT_EQ(FilesIn(dir_), (std::vector<fs::path>{"record.folders", "record.journal", "record.xml"}));

  ASSERT_TRUE(store->SaveUnsaved());
  EXPECT_EQ(OpenStore()->GetCount(), 2);
}
#endif

TEST_F(HistorySaveTest, StoreWithoutAFileReportsEverySaveAsFailed) {
  CRecordStore store;
  store.Open(L"");
  EXPECT_EQ(store.GetCount(), 0);
  EXPECT_EQ(store.AddRecord(Item(L"a", L"1")), StoreResult::Unsaved);
  EXPECT_EQ(store.GetCount(), 1);
  EXPECT_FALSE(store.IsSaved());
  EXPECT_EQ(store.MarkSeen(L"a", L"1"), StoreResult::Unsaved);
  EXPECT_FALSE(store.Save());
  EXPECT_TRUE(FilesIn(dir_).empty());
}

TEST_F(HistorySaveTest, CrashBeforeReplacingLeavesTheOldHistory) {
  {
    auto store = OpenStore();
    ASSERT_EQ(store->AddRecord(Item(L"alice", L"1", L"alice.mp3")), StoreResult::Saved);
  }
  const std::string before = ReadBytes(File());
  {
    auto store = OpenStore();
    bool reached = false;
    store->SetBeforeReplaceHook([&] {
      reached = true;
      // The new document is complete beside the old file at this point.
      EXPECT_EQ(OpenStore(dir_ / "record.xml.tmp")->GetCount(), 2);
      return false;
    });
    EXPECT_EQ(store->AddRecord(Item(L"bob", L"2", L"bob.mp3")), StoreResult::Unsaved);
    EXPECT_TRUE(reached);
  }
  EXPECT_EQ(ReadBytes(File()), before);
  // The crash came before the failed save was journalled.
  fs::remove(dir_ / "record.xml.unsaved");

  // The next run reads the old history and saves over what the crash left behind.
  auto next = OpenStore();
  ASSERT_EQ(next->GetCount(), 1);
  CRecordItem rec;
  ASSERT_TRUE(next->GetRecord(0, rec));
  EXPECT_EQ(rec.file, L"alice.mp3");
  ASSERT_EQ(next->AddRecord(Item(L"carol", L"3")), StoreResult::Saved);
  EXPECT_EQ(FilesIn(dir_), std::vector<fs::path>{"record.xml"});
  EXPECT_EQ(OpenStore()->GetCount(), 2);
}

TEST_F(HistorySaveTest, ForeignEncodingDeclarationBecomesUtf8) {
  auto store = OpenWith("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rezev><list><r><name>J\xFCrgen</name><time>1</time></r></list></rezev>");
  CRecordItem rec;
  ASSERT_TRUE(store->GetRecord(0, rec));
  EXPECT_EQ(rec.name, L"J\u00fcrgen");
  ASSERT_EQ(store->AddRecord(Item(L"Ren\u00e9e", L"2")), StoreResult::Saved);
  EXPECT_EQ(ReadBytes(File()).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);

  auto reread = OpenStore();
  ASSERT_TRUE(reread->GetRecord(0, rec));
  EXPECT_EQ(rec.name, L"J\u00fcrgen");
  ASSERT_TRUE(reread->GetRecord(1, rec));
  EXPECT_EQ(rec.name, L"Ren\u00e9e");
}

// pugixml takes every allocation through these hooks; refusing large ones makes a value
// element fail half way through building a record.
size_t g_refuseAbove = SIZE_MAX;
void* LimitedAllocate(size_t size) { return size > g_refuseAbove ? nullptr : std::malloc(size); }

TEST_F(HistorySaveTest, DomFailureLeavesNoHalfBuiltRecord) {
  auto store = OpenStore();
  ASSERT_EQ(store->AddRecord(Item(L"alice", L"1")), StoreResult::Saved);
  const std::string before = ReadBytes(File());

  const auto oldAllocate = pugi::get_memory_allocation_function();
  const auto oldFree = pugi::get_memory_deallocation_function();
  pugi::set_memory_management_functions(LimitedAllocate, std::free);
  g_refuseAbove = 256 * 1024;
  CRecordItem big = Item(L"bob", L"2");
  big.note.assign(1024 * 1024, L'n');
  const StoreResult added = store->AddRecord(big);
  g_refuseAbove = SIZE_MAX;
  pugi::set_memory_management_functions(oldAllocate, oldFree);

  EXPECT_EQ(added, StoreResult::Unchanged);
  EXPECT_EQ(store->GetCount(), 1);
  EXPECT_TRUE(store->IsSaved());
  EXPECT_EQ(ReadBytes(File()), before);

  ASSERT_EQ(store->AddRecord(Item(L"carol", L"3")), StoreResult::Saved);
  const std::vector<std::string> names = RecordElementNames(File());
  EXPECT_EQ(names.size(), 2u);
  EXPECT_FALSE(store->FindRecord(L"bob", L"2"));
}

#ifndef _WIN32
std::string RunCommand(const std::string& command) {
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    if (pclose(p) != 0) out += "<failed>";
  }
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}
#endif

// A plain XML parser sees the structure other programs rely on.
TEST_F(HistorySaveTest, FileIsReadByAnIndependentParser) {
#ifdef _WIN32
  GTEST_SKIP() << "xmllint runs natively only";
#else
  if (std::system("xmllint --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
  auto store = OpenStore();
  CRecordItem first = Item(L"J\u00fcrgen <&> \"x\"", L"1552645800", L"C:\\rec\\J\u00fcrgen.mp3");
  first.type = 1;
  first.duration = 61;
  first.note = L"line\r\nnext\x01";
  ASSERT_EQ(store->AddRecord(first), StoreResult::Saved);
  CRecordItem second = Item(L"bob", L"1552645900");
  second.isNew = false;
  ASSERT_EQ(store->AddRecord(second), StoreResult::Saved);

  const std::string file = "'" + File().string() + "'";
  EXPECT_EQ(RunCommand("xmllint --noout " + file + " 2>&1"), "");
  const auto xpath = [&](const std::string& expr) { return RunCommand("xmllint --xpath '" + expr + "' " + file + " 2>&1"); };
  EXPECT_EQ(xpath("count(/rezev/list/*)"), "2");
  EXPECT_EQ(xpath("count(//@*)"), "0");
  EXPECT_EQ(xpath("count(/rezev/list/*[1]/*)"), "7");
  std::string order = "concat(name(/rezev/list/*[2]/*[1])";
  for (int i = 2; i <= 7; ++i) order += ",\",\",name(/rezev/list/*[2]/*[" + std::to_string(i) + "])";
  EXPECT_EQ(xpath(order + ")"), "name,time,file,type,duration,new,note");
  EXPECT_EQ(xpath("string(/rezev/list/*[1]/name)"), "J\xC3\xBCrgen <&> \"x\"");
  EXPECT_EQ(xpath("string(/rezev/list/*[1]/file)"), "C:\\rec\\J\xC3\xBCrgen.mp3");
  EXPECT_EQ(xpath("concat(/rezev/list/*[1]/type,\"/\",/rezev/list/*[1]/duration,\"/\",/rezev/list/*[1]/new)"), "1/61/true");
  EXPECT_EQ(xpath("string(/rezev/list/*[1]/note)"), "linealineddnext\xEF\xBF\xBD");
  EXPECT_EQ(xpath("string(/rezev/list/*[2]/new)"), "false");
  EXPECT_EQ(xpath("name(/rezev/list/*[1])"), "rec20190315103205");
#endif
}

}  // namespace
}  // namespace tovik::history_test
