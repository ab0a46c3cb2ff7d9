// The update check's fetcher over WinINet.
#include "update/win32/WinInetFetcher.h"

#include <algorithm>
#include <utility>

namespace tovik {
namespace {
// The longest address the browser-mode canonicalisation may produce.
constexpr DWORD kLongestUrl = 1024;
// A site that accepts and then says nothing must not hold the program's exit, which
// waits for the update thread, for the system's default of a minute or more per step.
constexpr DWORD kNetworkTimeoutMs = 5000;
}  // namespace

CWinInetFetcher::CWinInetFetcher()
    : m_session(InternetOpenW(L"Update", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0)) {
  if (!m_session) return;
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT}) {
    DWORD ms = kNetworkTimeoutMs;
    InternetSetOptionW(m_session, option, &ms, sizeof ms);
  }
}

CWinInetFetcher::~CWinInetFetcher() { Cancel(); }

void CWinInetFetcher::Cancel() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_cancelled = true;
  if (m_request) InternetCloseHandle(std::exchange(m_request, nullptr));
  if (m_session) InternetCloseHandle(std::exchange(m_session, nullptr));
}

FetchResult CWinInetFetcher::Fetch(const std::wstring& url, std::size_t maxBytes) {
  FetchResult result;
  const ULONGLONG deadline = GetTickCount64() + kFetchDeadlineMs;
  HINTERNET session = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_cancelled || !m_session) return result;  // nothing requested
    session = m_session;
  }
  DWORD connection = 0;
  if (!InternetGetConnectedState(&connection, 0)) return result;

  result.kind = FetchResult::Kind::OpenFailed;
  wchar_t canonical[kLongestUrl] = {};
  DWORD length = kLongestUrl;
  if (!InternetCanonicalizeUrlW(url.c_str(), canonical, &length, ICU_BROWSER_MODE)) return result;

  // Always from the server: a cached "ver.ini" would hide a release. A Cancel meanwhile
  // closes the session, which ends this call.
  HINTERNET opened = InternetOpenUrlW(
      session, canonical, nullptr, 0,
      INTERNET_FLAG_RELOAD | INTERNET_FLAG_RESYNCHRONIZE | INTERNET_FLAG_HYPERLINK | INTERNET_FLAG_NEED_FILE, 0);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (opened && m_cancelled) InternetCloseHandle(std::exchange(opened, nullptr));
    m_request = opened;
  }
  if (!opened) return result;
  // The request handle is closed here, or by a Cancel (which then reads as a failed read).
  const auto closeRequest = [this] {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_request) InternetCloseHandle(std::exchange(m_request, nullptr));
  };

  DWORD status = 0;
  DWORD size = sizeof status;
  if (!HttpQueryInfoW(opened, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) status = 0;
  result.httpStatus = static_cast<int>(status);

  // Read what has arrived, a piece at a time, until the answer ends or enough is in: a read
  // asked for more than is there waits until it all comes, and a server that trickles a byte
  // a second would hold it for an hour. Between pieces the cancel and the deadline are
  // looked at (Wine's WinINet does not end a blocked read when its handle is closed; Windows
  // does, and the waits here are then shorter still).
  result.bytes.resize(maxBytes);
  std::size_t total = 0;
  while (total < maxBytes) {
    DWORD available = 0;
    bool ok = InternetQueryDataAvailable(opened, &available, 0, 0) != FALSE;
    DWORD read = 0;
    if (ok && available > 0) {
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(available, maxBytes - total));
      ok = InternetReadFile(opened, result.bytes.data() + total, want, &read) != FALSE;
    }
    bool cancelled = false;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      cancelled = m_cancelled;
    }
    if (!ok || cancelled || (read > 0 && GetTickCount64() >= deadline)) {
      closeRequest();
      result.kind = FetchResult::Kind::ReadFailed;
      result.bytes.clear();
      return result;
    }
    if (read == 0) break;  // the answer has ended
    total += read;
  }
  closeRequest();
  result.bytes.resize(total);
  result.kind = FetchResult::Kind::Answered;
  return result;
}

}  // namespace tovik
