#pragma once
// WinINet for the update check: one internet session made at start-up with the system's
// proxy settings, and one small download per check.
#include <windows.h>
#include <wininet.h>

#include <mutex>
#include <string>

#include "update/UpdatePorts.h"

namespace tovik {

class CWinInetFetcher final : public IUpdateFetcher {
 public:
  // Opens the session (agent "Update"); a failure leaves it null and every fetch then
  // reports no connection.
  CWinInetFetcher();
  ~CWinInetFetcher() override;
  CWinInetFetcher(const CWinInetFetcher&) = delete;
  CWinInetFetcher& operator=(const CWinInetFetcher&) = delete;
  // Update thread only.
  FetchResult Fetch(const std::wstring& url, std::size_t maxBytes) override;
  // Any thread: closes the request and the session. Closing a WinINet handle from another
  // thread is what ends a blocked InternetOpenUrl or InternetReadFile on it.
  void Cancel() override;

 private:
  std::mutex m_lock;  // guards the two handles and the flag, never held across a network call
  HINTERNET m_session = nullptr;
  HINTERNET m_request = nullptr;  // the fetch under way
  bool m_cancelled = false;
};

}  // namespace tovik
