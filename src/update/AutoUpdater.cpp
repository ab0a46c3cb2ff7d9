#include "update/AutoUpdater.h"

#include <chrono>
#include <utility>

#include "base/Text.h"

#ifndef TOVIK_VERSION_CODE
#error "the build defines TOVIK_VERSION_CODE from CMakeLists.txt's project version"
#endif

namespace tovik {

const wchar_t* const CAutoUpdater::kVersionCode = L"" TOVIK_VERSION_CODE;

namespace {

constexpr const wchar_t* kVersionFile = L"ver.ini";
constexpr const wchar_t* kNoticeFile = L"notice.ini";
constexpr const wchar_t* kDownloadPage = L"download.htm";
constexpr const wchar_t* kNoticePage = L"quelvarin.htm";
constexpr int kHttpOk = 200;

// The answer as text. A byte-order mark is not part of the text: an editor that writes
// one must not turn "819" into a different version.
std::wstring AnswerText(const std::string& bytes) {
  std::string_view b(bytes);
  if (b.size() >= 3 && b.substr(0, 3) == "\xEF\xBB\xBF") b.remove_prefix(3);
  return Utf8ToWide(b);
}

}  // namespace

CAutoUpdater::CAutoUpdater(IUpdateFetcher& fetcher, IUpdateUser& user, std::wstring siteRoot, unsigned firstWaitMs)
    : m_fetcher(fetcher), m_user(user), m_siteRoot(std::move(siteRoot)), m_firstWaitMs(firstWaitMs) {}

CAutoUpdater::~CAutoUpdater() { Stop(); }

CheckResult CAutoUpdater::Check(int mode) {
  if (mode != kCheckVersion && mode != kCheckNotice) return CheckResult::Done;
  const FetchResult answer = m_fetcher.Fetch(PageUrl(mode == kCheckVersion ? kVersionFile : kNoticeFile), kLargestAnswer);
  switch (answer.kind) {
    case FetchResult::Kind::NotConnected:
      return CheckResult::NoConnection;
    case FetchResult::Kind::OpenFailed:
      return CheckResult::CannotOpen;
    case FetchResult::Kind::ReadFailed:
      return CheckResult::NothingRead;
    case FetchResult::Kind::Answered:
      break;
  }
  // A "not found" or "unavailable" page is not the file, whatever its body says.
  if (answer.httpStatus != kHttpOk) return CheckResult::CannotOpen;
  if (answer.bytes.empty()) return CheckResult::NothingRead;
  const std::wstring text = AnswerText(answer.bytes.substr(0, kLargestAnswer));

  if (mode == kCheckVersion) {
    const std::wstring code = ToLowerAscii(text);
    // An error page served in place of the file.
    if (code.empty() || code.find(L'<') != std::wstring::npos) return CheckResult::NothingRead;
    return EqualsNoCase(code, kVersionCode) ? CheckResult::Done : CheckResult::NewVersion;
  }

  if (!text.empty() && text[0] == L'1') {
    if (m_user.Show(UpdateBox::Notice, text.substr(1))) m_user.OpenPage(PageUrl(kNoticePage));
  }
  return CheckResult::Done;
}

void CAutoUpdater::Start() {
  if (m_thread.joinable()) return;
  m_thread = std::thread([this] { Run(); });
}

void CAutoUpdater::RequestStop() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stopping = true;
  }
  m_wake.notify_all();
  // A request under way ends too: the join in Stop must not wait on a slow server.
  m_fetcher.Cancel();
}

void CAutoUpdater::Stop() {
  RequestStop();
  if (m_thread.joinable()) m_thread.join();
}

bool CAutoUpdater::WaitFirst() {
  std::unique_lock<std::mutex> guard(m_lock);
  return !m_wake.wait_for(guard, std::chrono::milliseconds(m_firstWaitMs), [this] { return m_stopping; });
}

bool CAutoUpdater::Stopping() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_stopping;
}

void CAutoUpdater::Run() {
  if (!WaitFirst()) return;
  // Asked when the wait ends: switched off in Options meanwhile, nothing is requested.
  if (m_wanted && !m_wanted()) return;
  if (Check(kCheckVersion) == CheckResult::NewVersion) {
    m_user.Show(UpdateBox::NewVersion, kNewVersionText);
    // The page opens however the box was closed, but not when the program is leaving.
    if (Stopping()) return;
    m_user.OpenPage(PageUrl(kDownloadPage));
  }
  if (Stopping()) return;
  Check(kCheckNotice);
}

}  // namespace tovik
