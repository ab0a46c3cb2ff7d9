// The capture thread's priority against avrt's documented contract (runs under Wine, whose
// avrt accepts every thread, so the refusals are given here): AvSetMmThreadCharacteristicsW
// returns the task's handle, or null with the reason in GetLastError (for one
// ERROR_INVALID_TASK_NAME, or the service not running); AvRevertMmThreadCharacteristics
// takes that handle back when the thread is done.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "audio/input/win32/AudioThreadPriority.h"

using namespace tovik;

namespace {

struct LinesLog final : ILog {
  std::vector<std::wstring> lines;
  void Write(std::wstring text) override { lines.push_back(std::move(text)); }
};

constexpr DWORD kInvalidTaskName = 1550;  // ERROR_INVALID_TASK_NAME, in avrt's header
HANDLE const kTask = reinterpret_cast<HANDLE>(0x4d4d);
DWORD g_joinError = 0;  // 0: the join succeeds
int g_joins = 0;
std::vector<HANDLE> g_left;

HANDLE WINAPI Join(LPCWSTR task, LPDWORD index) {
  ++g_joins;
  EXPECT_STREQ(task, L"Audio");
  EXPECT_EQ(*index, 0u) << "a new task index is asked for";
  if (g_joinError == 0) return kTask;
  SetLastError(g_joinError);
  return nullptr;
}
BOOL WINAPI Leave(HANDLE task) {
  g_left.push_back(task);
  return TRUE;
}

struct Seen {
  bool inTask = false;
  int priorityInside = 0;
};

// One holder on a thread of its own, as a capture thread has it.
Seen OnAThread(const MmcssEntries& entries, ILog* log) {
  Seen seen;
  std::thread([&] {
    const CAudioThreadPriority priority(log, entries);
    seen.inTask = priority.InAudioTask();
    seen.priorityInside = GetThreadPriority(GetCurrentThread());
  }).join();
  return seen;
}

}  // namespace

TEST(AudioThreadPriority, JoinsTheAudioTaskOrFallsBackToTimeCriticalAndSaysSoOnce) {
  struct Case {
    const char* name;
    bool avrt;
    DWORD joinError;
    bool inTask;
    int priority;
    const wchar_t* logged;  // part of the one line, or null for none
  };
  const Case cases[] = {
      {"MMCSS takes the thread, over its time-critical base", true, 0, true, THREAD_PRIORITY_TIME_CRITICAL, nullptr},
      {"unknown task", true, kInvalidTaskName, false, THREAD_PRIORITY_TIME_CRITICAL, L"error 1550"},
      {"service not running", true, ERROR_SERVICE_NOT_ACTIVE, false, THREAD_PRIORITY_TIME_CRITICAL, L"error 1062"},
      {"no avrt.dll", false, 0, false, THREAD_PRIORITY_TIME_CRITICAL, L"no avrt.dll"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_joinError = c.joinError;
    g_joins = 0;
    g_left.clear();
    std::atomic<bool> logged{false};
    MmcssEntries entries;
    if (c.avrt) entries.join = &Join, entries.leave = &Leave;
    entries.fallbackLogged = &logged;
    LinesLog log;
    const Seen first = OnAThread(entries, &log);
    EXPECT_EQ(first.inTask, c.inTask);
    EXPECT_EQ(first.priorityInside, c.priority);
    EXPECT_EQ(g_joins, c.avrt ? 1 : 0);
    // The task is given back when the thread's holder ends, and only a task it had.
    EXPECT_EQ(g_left, c.inTask ? std::vector<HANDLE>{kTask} : std::vector<HANDLE>{});
    if (c.logged) {
      ASSERT_EQ(log.lines.size(), 1u);
      EXPECT_NE(log.lines[0].find(c.logged), std::wstring::npos) << std::string(log.lines[0].begin(), log.lines[0].end());
      // The other side's thread, or a restarted one, does not say it again.
      const Seen second = OnAThread(entries, &log);
      EXPECT_EQ(second.priorityInside, THREAD_PRIORITY_TIME_CRITICAL);
      EXPECT_EQ(log.lines.size(), 1u);
    } else {
      EXPECT_TRUE(log.lines.empty());
    }
  }
}
#endif
