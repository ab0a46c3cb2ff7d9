#pragma once
// The update check as the program runs it: the WinINet session, the check's thread, and
// its boxes and pages, which are shown on the UI thread by posted tasks. The update
// thread waits for the user's answer; leaving the program cuts that wait short, so the
// thread can always be joined at once and no box is left behind an ended window.
#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "base/Site.h"
#include "base/UiQueue.h"
#include "update/AutoUpdater.h"
#include "update/UpdatePorts.h"
#include "update/win32/WinInetFetcher.h"

namespace tovik {

class CUpdateUserOnUi final : public IUpdateUser {
 public:
  // UI thread, before the update thread starts. The boxes and pages go through `ui`.
  void Attach(HWND owner, IUiQueue& ui);
  // Any thread: every Show returns false from now on, a waiting one at once.
  void Cancel();

  // Update thread.
  bool Show(UpdateBox box, const std::wstring& text) override;
  void OpenPage(const std::wstring& url) override;

 private:
  // UI thread: the box itself, then the answer handed back.
  void ShowOnUi(std::uint64_t request, UpdateBox box, const std::wstring& text);

  std::mutex m_lock;
  std::condition_variable m_changed;
  HWND m_owner = nullptr;
  IUiQueue* m_ui = nullptr;
  bool m_cancelled = false;
  std::uint64_t m_request = 0;   // the box being waited for
  std::uint64_t m_answered = 0;  // the last box closed
  bool m_ok = false;
};

class CUpdateService {
 public:
  explicit CUpdateService(const SiteSettings& site);
  ~CUpdateService();
  CUpdateService(const CUpdateService&) = delete;
  CUpdateService& operator=(const CUpdateService&) = delete;

  // UI thread, from the main window's initialisation: starts the thread. `wanted` is read
  // on the check's thread when its first wait ends (see CAutoUpdater::SetWanted).
  void Start(HWND mainWindow, IUiQueue& ui, std::function<bool()> wanted = {});
  // Ends the thread (at once, also during its wait or a box); the session stays open
  // until this object goes. Safe to call more than once.
  void Stop();

 private:
  CWinInetFetcher m_fetcher;  // declared first: the session outlives the thread
  CUpdateUserOnUi m_user;
  CAutoUpdater m_updater;
};

}  // namespace tovik
