// The update check's boxes and pages on the UI thread, and the service that runs it.
#include "update/win32/UpdateService.h"

#include <shellapi.h>

#include <utility>

#include "base/UiPort.h"

namespace tovik {

void CUpdateUserOnUi::Attach(HWND owner, IUiQueue& ui) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_owner = owner;
  m_ui = &ui;
}

void CUpdateUserOnUi::Cancel() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_cancelled = true;
  }
  m_changed.notify_all();
}

bool CUpdateUserOnUi::Show(UpdateBox box, const std::wstring& text) {
  std::unique_lock<std::mutex> guard(m_lock);
  if (m_cancelled || !m_ui) return false;
  const std::uint64_t request = ++m_request;
  m_ui->Post([this, request, box, text] { ShowOnUi(request, box, text); });
  // A task dropped because the window went is answered by the Cancel that follows.
  m_changed.wait(guard, [&] { return m_cancelled || m_answered == request; });
  return !m_cancelled && m_ok;
}

void CUpdateUserOnUi::ShowOnUi(std::uint64_t request, UpdateBox box, const std::wstring& text) {
  HWND owner = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_cancelled) return;
    owner = m_owner;
  }
  const bool notice = box == UpdateBox::Notice;
  const int chosen = MessageBoxW(notice ? nullptr : owner, text.c_str(), kProductTitle,
                                 MB_ICONINFORMATION | (notice ? MB_OKCANCEL : MB_OK));
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_answered = request;
    m_ok = chosen == IDOK;
  }
  m_changed.notify_all();
}

void CUpdateUserOnUi::OpenPage(const std::wstring& url) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_cancelled || !m_ui) return;
  // On the UI thread, whose COM apartment the shell's handlers may need.
  HWND owner = m_owner;
  m_ui->Post([owner, url] { ShellExecuteW(owner, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL); });
}

CUpdateService::CUpdateService(const SiteSettings& site)
    : m_updater(m_fetcher, m_user, site.root, site.updateWaitMs) {}

CUpdateService::~CUpdateService() { Stop(); }

void CUpdateService::Start(HWND mainWindow, IUiQueue& ui, std::function<bool()> wanted) {
  m_user.Attach(mainWindow, ui);
  m_updater.SetWanted(std::move(wanted));
  m_updater.Start();
}

void CUpdateService::Stop() {
  // In this order: a box that returns because of the cancel must find the check stopped,
  // or the thread would go on to the notice request.
  m_updater.RequestStop();
  m_user.Cancel();
  m_updater.Stop();
}

}  // namespace tovik
