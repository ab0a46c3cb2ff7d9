#pragma once
// The update check: some seconds after start-up, "ver.ini" on the product's web site says
// whether a newer version exists and "notice.ini" may hold a notice for the user. It runs
// once per start on a thread of its own; leaving the program ends it at once.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "update/UpdatePorts.h"

namespace tovik {

enum class CheckResult : int {
  Done = 0,          // for the version: it is this program's
  NoConnection = 1,  // nothing was requested
  CannotOpen = 2,    // the address could not be opened, or the server did not answer 200
  NothingRead = 3,   // nothing read, or the version text is empty or an error page
  NewVersion = 8,    // the site's version code differs from ours
};

class CAutoUpdater {
 public:
  static constexpr int kCheckVersion = 0;
  static constexpr int kCheckNotice = 1;
  // The site's code for this version, from CMakeLists.txt's project version (major * 100 +
  // minor * 10 + patch: 8.0.19 is "819").
  static const wchar_t* const kVersionCode;
  static constexpr std::size_t kLargestAnswer = 4096;
  static constexpr const wchar_t* kNewVersionText = L"New version is available! Click 'OK' to update Now!";

  // `siteRoot` ends with '/'. The ports outlive this object.
  CAutoUpdater(IUpdateFetcher& fetcher, IUpdateUser& user, std::wstring siteRoot, unsigned firstWaitMs);
  virtual ~CAutoUpdater();
  CAutoUpdater(const CAutoUpdater&) = delete;
  CAutoUpdater& operator=(const CAutoUpdater&) = delete;

  // One check: kCheckVersion or kCheckNotice; any other mode does nothing and gives Done.
  // The notice check shows the notice itself.
  CheckResult Check(int mode);

  // "Check for updates at start-up": asked on the check's thread once the first wait has
  // ended; false means no request at all. Before Start; unset, the check always runs.
  void SetWanted(std::function<bool()> wanted) { m_wanted = std::move(wanted); }

  // Starts the thread: the first wait, the version check (its box, then the download
  // page), the notice check. Once only.
  void Start();
  // Any thread: nothing further starts (no request, box or page after the current one),
  // the first wait ends now and a request under way is cancelled.
  void RequestStop();
  // RequestStop, then joins the thread. The user port must stop blocking too (its Show
  // returns false while the program leaves). Safe to call more than once.
  void Stop();

  // The thread's sequence, for callers that bring their own thread; returns early when
  // Stop was called.
  void Run();

  std::wstring PageUrl(const wchar_t* page) const { return m_siteRoot + page; }

 private:
  bool WaitFirst();  // false when stopped during the wait
  bool Stopping();

  IUpdateFetcher& m_fetcher;
  IUpdateUser& m_user;
  const std::wstring m_siteRoot;
  const unsigned m_firstWaitMs;
  std::function<bool()> m_wanted;
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_stopping = false;
  std::thread m_thread;
};

}  // namespace tovik
