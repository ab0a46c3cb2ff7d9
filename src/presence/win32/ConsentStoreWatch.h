#pragma once
// Windows' records of which program used the microphone, for the current user (kept for
// the taskbar's privacy icon and the "recent activity" list in Settings), read from
// HKCU\...\CapabilityAccessManager\ConsentStore\microphone, and a thread that says when
// they change: RegNotifyChangeKeyValue on the whole tree, with a slow poll as a safety
// net (a notification can be missed while the key is reopened, and the key may not exist
// yet on a machine where nothing has used the microphone).
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "base/win32/Handle.h"
#include "presence/MicrophoneUseWatcher.h"

namespace tovik {

inline constexpr const wchar_t* kMicrophoneConsentKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone";

// `key`: a path under HKEY_CURRENT_USER; tests use one of their own.
class CConsentStoreRecords final : public IMicrophoneUseRecords {
 public:
  explicit CConsentStoreRecords(std::wstring key = kMicrophoneConsentKey) : m_key(std::move(key)) {}
  // No key: no program has used the microphone yet, which is an empty list, not a failure.
  std::optional<std::vector<MicrophoneUseRecord>> Read() override;

 private:
  std::wstring m_key;
};

class CConsentStoreNotifier final : public IMicrophoneUseNotifier {
 public:
  static constexpr DWORD kPollMs = 2000;

  explicit CConsentStoreNotifier(std::wstring key = kMicrophoneConsentKey, DWORD pollMs = kPollMs)
      : m_key(std::move(key)), m_pollMs(pollMs) {}
  ~CConsentStoreNotifier() override { Stop(); }
  CConsentStoreNotifier(const CConsentStoreNotifier&) = delete;
  CConsentStoreNotifier& operator=(const CConsentStoreNotifier&) = delete;

  // `changed` runs on the watch thread after each change and each poll; it should only post.
  bool Start(std::function<void()> changed) override;
  // Wakes the thread and joins it; the wait never outlasts the stop.
  void Stop() override;

 private:
  void Run();

  std::wstring m_key;
  DWORD m_pollMs;
  std::function<void()> m_changed;
  CHandle m_stop;
  std::thread m_thread;
};

}  // namespace tovik
