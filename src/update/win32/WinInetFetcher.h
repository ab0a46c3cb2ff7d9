#pragma once
// WinINet for the update check: one internet session made at start-up with the system's
// proxy settings, and one small download per check. The handles close themselves.
#include <windows.h>
#include <wininet.h>

#include <string>

#include "update/UpdatePorts.h"

namespace tovik {

class CInternetHandle {
 public:
  CInternetHandle() = default;
  explicit CInternetHandle(HINTERNET h) : m_handle(h) {}
  ~CInternetHandle() { Reset(); }
  CInternetHandle(const CInternetHandle&) = delete;
  CInternetHandle& operator=(const CInternetHandle&) = delete;
  CInternetHandle(CInternetHandle&& other) noexcept : m_handle(other.m_handle) { other.m_handle = nullptr; }
  CInternetHandle& operator=(CInternetHandle&& other) noexcept;

  HINTERNET Get() const { return m_handle; }
  explicit operator bool() const { return m_handle != nullptr; }
  void Reset();

 private:
  HINTERNET m_handle = nullptr;
};

class CWinInetFetcher final : public IUpdateFetcher {
 public:
  // Opens the session (agent "Update"); a failure leaves it null and every fetch then
  // reports no connection.
  CWinInetFetcher();
  // Update thread only. The session is closed by the destructor, after that thread ended.
  FetchResult Fetch(const std::wstring& url, std::size_t maxBytes) override;

 private:
  CInternetHandle m_session;
};

}  // namespace tovik
