// MMCSS through avrt.dll, loaded at run time from the system folder: a system (or a Wine
// prefix) without it still records, at the priority the capture threads had before.
#include "audio/input/win32/AudioThreadPriority.h"

#include <string>

namespace tovik {

MmcssEntries SystemMmcss() {
  static std::atomic<bool> logged{false};
  static const MmcssEntries entries = [] {
    MmcssEntries e;
    e.fallbackLogged = &logged;
    if (HMODULE avrt = LoadLibraryExW(L"avrt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
      e.join = reinterpret_cast<decltype(e.join)>(
          reinterpret_cast<void*>(GetProcAddress(avrt, "AvSetMmThreadCharacteristicsW")));
      e.leave = reinterpret_cast<decltype(e.leave)>(
          reinterpret_cast<void*>(GetProcAddress(avrt, "AvRevertMmThreadCharacteristics")));
      if (!e.join || !e.leave) e.join = nullptr, e.leave = nullptr;
    }
    return e;
  }();
  return entries;
}

CAudioThreadPriority::CAudioThreadPriority(ILog* log, const MmcssEntries& entries) : m_entries(entries) {
  // The time-critical base priority the capture threads always had stays under the task:
  // MMCSS lifts the thread above it while it runs its share and lets it fall back there,
  // not to normal, in between; and where the call is accepted but does nothing (Wine's
  // avrt), the thread is not left at normal priority.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  DWORD error = ERROR_MOD_NOT_FOUND;
  if (m_entries.join && m_entries.leave) {
    DWORD index = 0;  // the task's index: 0 asks MMCSS for a new one
    m_task = m_entries.join(L"Audio", &index);
    if (m_task) return;
    error = GetLastError();
  }
  if (m_entries.fallbackLogged && !m_entries.fallbackLogged->exchange(true)) {
    LogLine(log, error == ERROR_MOD_NOT_FOUND
                     ? std::wstring(L"audio threads: no avrt.dll for MMCSS; time-critical priority only")
                     : L"audio threads: MMCSS refused the \"Audio\" task (error " + std::to_wstring(error) +
                           L"); time-critical priority only");
  }
}

CAudioThreadPriority::~CAudioThreadPriority() {
  if (m_task) m_entries.leave(m_task);
}

}  // namespace tovik
