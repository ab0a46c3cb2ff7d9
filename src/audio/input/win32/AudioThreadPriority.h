#pragma once
// The priority of a thread that moves audio as it is captured: joined to the Multimedia
// Class Scheduler Service's "Audio" task for as long as the holder lives, as Windows' own
// media programs do, so a busy machine does not starve it; its base priority is the
// time-critical one the capture threads always had. Where MMCSS is not had (no avrt.dll,
// or the service refuses the thread) that priority alone holds, and the log says so once.
#include <windows.h>

#include <atomic>

#include "base/Log.h"

namespace tovik {

struct MmcssEntries {
  // AvSetMmThreadCharacteristicsW and AvRevertMmThreadCharacteristics, or null.
  HANDLE(WINAPI* join)(LPCWSTR task, LPDWORD index) = nullptr;
  BOOL(WINAPI* leave)(HANDLE task) = nullptr;
  // Set by the first fallback that was logged; later ones are not.
  std::atomic<bool>* fallbackLogged = nullptr;
};

// avrt.dll's, looked up once at run time, with the program's one fallback flag.
MmcssEntries SystemMmcss();

class CAudioThreadPriority {
 public:
  // On the thread itself, before its first packet.
  explicit CAudioThreadPriority(ILog* log, const MmcssEntries& entries = SystemMmcss());
  ~CAudioThreadPriority();
  CAudioThreadPriority(const CAudioThreadPriority&) = delete;
  CAudioThreadPriority& operator=(const CAudioThreadPriority&) = delete;

  bool InAudioTask() const { return m_task != nullptr; }

 private:
  MmcssEntries m_entries;
  HANDLE m_task = nullptr;
};

}  // namespace tovik
