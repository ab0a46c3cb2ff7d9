// The folder watcher and the log reader library against the real Win32 (runs under Wine).
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "presence/LogReader.h"
#include "presence/SkypeEdition.h"
#include "presence/win32/LogReaderLibrary.h"
#include "presence/win32/NotifyDirCheck.h"
#include "presence/win32/Win32DirectoryLister.h"

using namespace tovik;

namespace {

// GetTempPathW returns a path that ends with a backslash, so the name is appended directly. A
// CreateDirectoryW failure because the folder already exists is ignored, so repeated runs reuse
// the folder.
std::wstring TempFolder(const wchar_t* name) {
  wchar_t base[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, base);
  std::wstring folder = std::wstring(base) + name;
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

void Append(const std::wstring& path, const std::string& text) {
  // OPEN_ALWAYS creates the file on first use, and FILE_APPEND_DATA places every write at the end,
  // so repeated calls make the file grow. The share flags let other handles read or write the file
  // at the same time.
  HANDLE f = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // ASSERT_NE inside a void helper returns only from this helper, so the calling test carries on
  // after a failed open.
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
  CloseHandle(f);
}

struct Seen {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::pair<int, std::wstring>> events;

  // This is the callback shape the watcher's Start takes, with `self` being the Seen passed
  // alongside it. The event is recorded under the lock, and waiters are notified after the lock is
  // released.
  static int Callback(CFileInformation info, int event, void* self) {
    auto* s = static_cast<Seen*>(self);
    {
      std::lock_guard<std::mutex> l(s->lock);
      s->events.emplace_back(event, info.Find().name);
    }
    s->changed.notify_all();
    return 0;
  }
  // True once an event for `name` has come; gives up after a generous bound.
  bool WaitFor(int event, const std::wstring& name) {
    std::unique_lock<std::mutex> l(lock);
    // The predicate scans the whole event list on every wakeup, so an event that arrived before
    // the wait began still counts. The result is false only after 20 seconds pass with no match.
    return changed.wait_for(l, std::chrono::seconds(20), [&] {
      for (auto& e : events)
        if (e.first == event && e.second == name) return true;
      return false;
    });
  }
};

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  // This gives the full path of the running test executable; cutting at the last backslash leaves
  // its folder, where the library under test is built.
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p = path;
  return p.substr(0, p.find_last_of(L'\\'));
}

}  // namespace

TEST(PresenceWatchWin32, AChangedFileIsReportedAndStopJoinsTheThread) {
  const std::wstring folder = TempFolder(L"tovik-watch");
  Append(folder + L"\\main.db", "first");
  CWin32DirectoryLister lister;
  CNotifyDirCheck watcher(lister);
  Seen seen;
  watcher.SetFolder(folder);
  ASSERT_TRUE(watcher.Start(&Seen::Callback, &seen));
  // A second Start on a watcher that is already running returns false instead of starting another
  // thread.
  EXPECT_FALSE(watcher.Start(&Seen::Callback, &seen));  // one thread per watcher
  // This gives the watcher time to take its first snapshot, so the append below is seen as a
  // change rather than as part of that snapshot.
  Sleep(500);  // the first snapshot
  Append(folder + L"\\main.db", " and more");
  EXPECT_TRUE(seen.WaitFor(kSnapshotChanged, L"main.db"));
  watcher.Stop();
  EXPECT_FALSE(watcher.IsRunning());
  DeleteFileW((folder + L"\\main.db").c_str());
  RemoveDirectoryW(folder.c_str());
}

TEST(PresenceWatchWin32, ARefusedNotificationIsReportedWithTheSystemsText) {
  CWin32DirectoryLister lister;
  CNotifyDirCheck watcher(lister);
  std::mutex lock;
  std::wstring report;
  watcher.SetFailureReport([&](const std::wstring& text) {
    std::lock_guard<std::mutex> l(lock);
    report = text;
  });
  watcher.SetFolder(L"C:\\no such folder\\at all");
  // Start succeeds even for a missing folder; the refusal shows up only in the report, which can
  // be written from the watcher's thread, so `report` is guarded by a mutex.
  ASSERT_TRUE(watcher.Start(&Seen::Callback, nullptr));
  watcher.Stop();  // the thread has ended by itself or ends now
  std::lock_guard<std::mutex> l(lock);
  // rfind with position 0 is a prefix test: the report must begin with this text, and a newline
  // must come before the system's message.
  EXPECT_EQ(report.rfind(L"FindFirstChangeNotification Error N", 0), 0u) << report;
  EXPECT_NE(report.find(L'\n'), std::wstring::npos);
  EXPECT_FALSE(watcher.IsRunning());
}

TEST(PresenceWatchWin32, TheLogReaderIsLoadedFromTheGivenFolderOnly) {
  const std::wstring folder = TempFolder(L"tovik-log");
  const std::wstring log = folder + L"\\skype.log";
  DeleteFileW(log.c_str());
  Append(log, "x INFO [Calling] callStateChanged state=Connected participant=8:live:bob\r\n");
  // The log path is passed to the library in the form ScrambledLibraryPath produces with this
  // edition's key.
  const LibraryPath path = ScrambledLibraryPath(log, EditionKey());

  const auto answer = CallLogReader(ProgramFolder(), L"ZEDovizo.dll", "fnZEDovizo", path.data());
  ASSERT_TRUE(answer.has_value()) << "ZEDovizo.dll is built beside the tests";
  // The Connected line gives status 1, and the partner comes back as the participant with its
  // leading "8:" removed.
  EXPECT_EQ(answer->status, 1);
  EXPECT_EQ(answer->partner, L"live:bob");

  Append(log, "x INFO [Calling] callStateChanged state=Finished participant=8:live:bob\r\n");
  // With both lines in the log, the answer is status 2, which is the state of the later line.
  EXPECT_EQ(CallLogReader(ProgramFolder(), L"ZEDovizo.dll", "fnZEDovizo", path.data())->status, 2);
  // A scrambled empty path (too long, say): nothing to report.
  const LibraryPath empty{};
  EXPECT_EQ(CallLogReader(ProgramFolder(), L"ZEDovizo.dll", "fnZEDovizo", empty.data())->status, 0);

  // Not in that folder: not loaded, whatever the search path holds.
  EXPECT_FALSE(CallLogReader(folder, L"ZEDovizo.dll", "fnZEDovizo", path.data()).has_value());
  EXPECT_FALSE(CallLogReader(ProgramFolder(), L"ZEDovizo.dll", "noSuchEntry", path.data()).has_value());
  EXPECT_FALSE(CallLogReader(L"", L"ZEDovizo.dll", "fnZEDovizo", path.data()).has_value());
  // Each call let go of the library again, the one without the entry too.
  EXPECT_EQ(GetModuleHandleW(L"ZEDovizo.dll"), nullptr);
  DeleteFileW(log.c_str());
  RemoveDirectoryW(folder.c_str());
}
#endif
