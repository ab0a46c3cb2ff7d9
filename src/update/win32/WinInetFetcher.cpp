// The update check's fetcher over WinINet.
#include "update/win32/WinInetFetcher.h"

#include <utility>

namespace tovik {
namespace {
// The longest address the browser-mode canonicalisation may produce.
constexpr DWORD kLongestUrl = 1024;
// A site that accepts and then says nothing must not hold the program's exit, which
// waits for the update thread, for the system's default of a minute or more per step.
constexpr DWORD kNetworkTimeoutMs = 10000;
}  // namespace

CInternetHandle& CInternetHandle::operator=(CInternetHandle&& other) noexcept {
  if (this != &other) {
    Reset();
    m_handle = std::exchange(other.m_handle, nullptr);
  }
  return *this;
}

void CInternetHandle::Reset() {
  if (m_handle) InternetCloseHandle(m_handle);
  m_handle = nullptr;
}

CWinInetFetcher::CWinInetFetcher()
    : m_session(InternetOpenW(L"Update", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0)) {
  if (!m_session) return;
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT}) {
    DWORD ms = kNetworkTimeoutMs;
    InternetSetOptionW(m_session.Get(), option, &ms, sizeof ms);
  }
}

FetchResult CWinInetFetcher::Fetch(const std::wstring& url, std::size_t maxBytes) {
  FetchResult result;
  DWORD connection = 0;
  if (!m_session || !InternetGetConnectedState(&connection, 0)) return result;  // nothing requested

  result.kind = FetchResult::Kind::OpenFailed;
  wchar_t canonical[kLongestUrl] = {};
  DWORD length = kLongestUrl;
  if (!InternetCanonicalizeUrlW(url.c_str(), canonical, &length, ICU_BROWSER_MODE)) return result;

  // Always from the server: a cached "ver.ini" would hide a release.
  CInternetHandle request(InternetOpenUrlW(
      m_session.Get(), canonical, nullptr, 0,
      INTERNET_FLAG_RELOAD | INTERNET_FLAG_RESYNCHRONIZE | INTERNET_FLAG_HYPERLINK | INTERNET_FLAG_NEED_FILE, 0));
  if (!request) return result;

  DWORD status = 0;
  DWORD size = sizeof status;
  if (!HttpQueryInfoW(request.Get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
    status = 0;
  result.httpStatus = static_cast<int>(status);

  // One read may return less than is there; read until the answer ends or enough is in.
  result.bytes.resize(maxBytes);
  std::size_t total = 0;
  while (total < maxBytes) {
    DWORD read = 0;
    if (!InternetReadFile(request.Get(), result.bytes.data() + total, static_cast<DWORD>(maxBytes - total), &read)) {
      result.kind = FetchResult::Kind::ReadFailed;
      result.bytes.clear();
      return result;
    }
    if (read == 0) break;
    total += read;
  }
  result.bytes.resize(total);
  result.kind = FetchResult::Kind::Answered;
  return result;
}

}  // namespace tovik
