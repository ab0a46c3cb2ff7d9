// The tray icon over Shell_NotifyIconW and menu resource 146.
#include "app/win32/TrayIcon.h"

#include <shellapi.h>

#include <cwchar>

#include "base/Messages.h"
#include "base/UiPort.h"
#include "pictures.h"
#include "resource.h"

namespace tovik {

namespace {
// The picture drawn for the small icon's size at the screen's scale, not a larger one shrunk.
HICON SmallIcon(HINSTANCE instance, int id) {
  return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                       GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
}
}  // namespace

CTrayIcon::CTrayIcon(HINSTANCE instance, HWND owner, HICON icon, ITrayOwner& events)
    : m_instance(instance), m_owner(owner), m_icon(icon), m_events(events) {
  m_taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  m_idle = SmallIcon(instance, IDR_MAINFRAME);
  m_recording = SmallIcon(instance, IDI_TRAY_RECORDING);
  m_paused = SmallIcon(instance, IDI_TRAY_PAUSED);
}

CTrayIcon::~CTrayIcon() {
  Remove();
  for (HICON h : {m_idle, m_recording, m_paused})
    if (h) DestroyIcon(h);
}

HICON CTrayIcon::PictureFor(TrayPicture picture) const {
  HICON h = picture == TrayPicture::Recording ? m_recording : picture == TrayPicture::Paused ? m_paused : m_idle;
  return h ? h : m_icon;  // the window's own icon when a picture could not be loaded
}

namespace {
void Fill(NOTIFYICONDATAW& nid, HWND owner, HICON icon, const std::wstring& tip) {
  nid.cbSize = sizeof nid;
  nid.hWnd = owner;
  nid.uID = CTrayIcon::kIconId;
  nid.uFlags = NIF_ICON | NIF_TIP;
  nid.hIcon = icon;
  wcsncpy(nid.szTip, tip.c_str(), 127);
}
}  // namespace

bool CTrayIcon::Add() {
  m_removed = false;
  NOTIFYICONDATAW nid{};
  Fill(nid, m_owner, PictureFor(m_view.picture), m_view.tip);
  nid.uFlags |= NIF_MESSAGE;
  nid.uCallbackMessage = WM_TRAY_NOTIFY;
  m_added = Shell_NotifyIconW(NIM_ADD, &nid) != FALSE;
  return m_added;
}

void CTrayIcon::Show(const TrayView& view) {
  m_view = view;
  // Not there: without a shell yet Explorer's "TaskbarCreated" adds it with this view;
  // once the owner removed it (leaving), a last state change must not bring it back.
  if (!m_added) {
    if (!m_removed) Add();
    return;
  }
  NOTIFYICONDATAW nid{};
  Fill(nid, m_owner, PictureFor(view.picture), view.tip);
  // A shell that lost the icon without saying so gets it back.
  if (!Shell_NotifyIconW(NIM_MODIFY, &nid)) {
    m_added = false;
    Add();
  }
}

void CTrayIcon::Remove() {
  m_removed = true;
  if (!m_added) return;
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = m_owner;
  nid.uID = kIconId;
  Shell_NotifyIconW(NIM_DELETE, &nid);
  m_added = false;
}

bool CTrayIcon::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (m_taskbarCreated && msg == m_taskbarCreated) {
    // Explorer started again with an empty notification area.
    m_added = false;
    if (!m_removed) Add();
    return true;
  }
  if (msg != WM_TRAY_NOTIFY) return false;
  if (wParam != kIconId) return true;
  switch (static_cast<UINT>(lParam)) {
    case WM_LBUTTONUP:
      m_events.OnTrayRestore();
      break;
    case WM_RBUTTONUP:
      ShowMenu();
      break;
    default:
      break;
  }
  return true;
}

void CTrayIcon::ShowMenu() {
  HMENU menu = LoadMenuW(m_instance, MAKEINTRESOURCEW(IDR_TRAYMENU));
  if (!menu) return;
  HMENU popup = GetSubMenu(menu, 0);
  const TrayChecks c = TrayMenuChecks(m_events.TraySettingsNow());
  auto check = [popup](UINT id, bool on) { CheckMenuItem(popup, id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED)); };
  check(TRAY_STICK, c.stick);
  check(TRAY_MY_SIDE, c.mySide);
  check(TRAY_REMOTE_SIDE, c.remoteSide);
  check(TRAY_BOTH_SIDES, c.bothSides);
  check(TRAY_AUTO_RECORDING, c.autoRecording);
  POINT p{};
  GetCursorPos(&p);
  // The owner must be in front for the menu to close when the user clicks elsewhere;
  // a hidden owner stays hidden.
  SetForegroundWindow(m_owner);
  const UINT cmd = static_cast<UINT>(TrackPopupMenu(popup, TPM_RIGHTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, p.x, p.y,
                                                    0, m_owner, nullptr));
  PostMessageW(m_owner, WM_NULL, 0, 0);
  DestroyMenu(menu);
  if (cmd) m_events.OnTrayCommand(cmd);
}

}  // namespace tovik
