// The main window's own commands and its tray, notifier and history-window handling.
#include "app/win32/MainWindowParts.h"

#include "app/RecordingController.h"
#include "app/WebAddresses.h"
#include "base/Messages.h"
#include "base/UiPort.h"
#include "pictures.h"
#include "resource.h"
#include "ui/win32/Dpi.h"

namespace tovik {

namespace {

// Converts a Win32 RECT to the program's own Rect with the same four edges, so the placement
// helpers (HistoryPlacement, CHistoryFollower, the docking controller) never see Win32 types.
Rect ToRect(const RECT& r) { return Rect{r.left, r.top, r.right, r.bottom}; }
// Screen rectangle of a window; if GetWindowRect fails, the zero-initialised RECT comes back with
// all four edges at 0.
RECT WindowRectOf(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return r;
}
}  // namespace

// Members are built in their declared order, and m_controls comes before m_tray, so the tray can
// take the icon from controls that already exist. The link callback holds `host` by reference, so
// the host must outlive this object. m_startHidden keeps "starthide" as it stood at construction.
CMainWindowParts::CMainWindowParts(HINSTANCE instance, HWND dialog, CGeneralProfile& profile, IMainWindowHost& host,
                                   IUiQueue& ui)
    : m_instance(instance), m_dialog(dialog), m_profile(profile), m_host(host), m_ui(ui),
      m_startHidden(profile.starthide != 0),
      m_controls(instance, CMainControls::Links{kCompanionPage,
                                                [&host](const std::wstring& a) { host.OpenAddress(a); }}),
      m_tray(instance, dialog, m_controls.Icon(), *this) {
  // The tray icon is added and the skinned controls attach before the notifier is made; the font,
  // colours and margins are applied to the notifier only after Create.
  m_tray.Add();
  m_controls.Attach(dialog);
  m_notifier.Create(instance, dialog, IDB_NOTIFIER, RGB(255, 0, 255));
  m_notifier.SetTextFont(L"Arial", 10, true);
  m_notifier.SetTextColours(RGB(0, 0, 0), RGB(0, 0, 200));
  m_notifier.SetTextMargins(10, 30, 10, 10);
}

CMainWindowParts::~CMainWindowParts() = default;

// m_docking exists only from here on. Until then Docked() is false, MayStorePosition() is true,
// WM_TIMER is left to the dialog and the Stick commands do nothing. The window's current rectangle
// is handed over as the place where docking ends.
void CMainWindowParts::StartDocking(bool windows8OrLater) {
  IDockingHost& host = *this;
  m_docking = std::make_unique<CDockingController>(m_dialog, host, m_profile, windows8OrLater);
  const RECT r = WindowRectOf(m_dialog);
  m_docking->Start(ToRect(r));
}

// Called by the docking controller through IDockingHost: docked gives the narrow strip of the
// given width, otherwise the normal layout.
void CMainWindowParts::SetDockedShape(bool docked, int width) {
  if (docked) m_controls.SetDocked(width);
  else m_controls.SetNormal();
}

void CMainWindowParts::PlaceHistoryWhileDocked(bool docked) {
  m_host.PlaceHistoryWhileDocked(docked);
}

// Only ever turns Top-most on. With the setting off, the z-order is left as it is. SWP_NOACTIVATE
// keeps start-up from taking the focus.
void CMainWindowParts::ApplyTopMost() {
  if (!m_profile.topmost) return;
  m_controls.SetPinned(true);
  SetWindowPos(m_dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Snapshot of the three profile fields that the tray menu reads.
TraySettings CMainWindowParts::CurrentTraySettings() const {
  return TraySettings{m_profile.recside, m_profile.rectype, m_profile.sticksky};
}

// result is preset to TRUE, so every handled case reports TRUE except WM_QUERYDRAGICON. A false
// return lets the dialog handle the message too: after a move or a show, the dialog still gets its
// own turn.
bool CMainWindowParts::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
  result = TRUE;
  if (m_tray.OnMessage(msg, wParam, lParam)) return true;
  switch (msg) {
    case WM_COMMAND:
      // HIWORD 0 is a menu and 1 an accelerator; other notification codes are not taken as
      // commands. Unknown ids return false and go on to the dialog.
      return HIWORD(wParam) <= 1 && OnCommand(LOWORD(wParam));
    case WM_DRAWITEM:
      return m_controls.OnDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    case WM_NOTIFY:
      return m_controls.OnNotify(reinterpret_cast<const NMHDR*>(lParam));
    case WM_ERASEBKGND:
      return true;  // the skin covers everything
    case WM_PAINT:
      m_controls.Paint();
      return true;
    case WM_QUERYDRAGICON:
      result = reinterpret_cast<INT_PTR>(m_controls.Icon());
      return true;
    // Stream levels always reach the meters, whichever path "capf" picks.
    case WM_STREAM_LEVEL_MIC:
      m_controls.SetLevel(IDC_MICLEVEL, static_cast<std::int64_t>(wParam));
      return true;
    case WM_STREAM_LEVEL_SPK:
      m_controls.SetLevel(IDC_SPKLEVEL, static_cast<std::int64_t>(wParam));
      return true;
    case WM_DEVICE_LEVEL_MIC:
      // The meters show the path that records: the one the controller chose by "capf".
      if (AudioPathFor(m_profile.capf) == AudioPath::Devices) m_controls.SetLevel(IDC_MICLEVEL, static_cast<std::int64_t>(wParam));
      return true;
    case WM_DEVICE_LEVEL_SPK:
      if (AudioPathFor(m_profile.capf) == AudioPath::Devices) m_controls.SetLevel(IDC_SPKLEVEL, static_cast<std::int64_t>(wParam));
      return true;
    // While dragging, lParam points at the proposed rectangle, so the history window follows where
    // the main window is going; WM_MOVE instead reads where it now stands.
    case WM_MOVING:
      OnMoved(true, *reinterpret_cast<const RECT*>(lParam));
      return false;
    case WM_MOVE:
      OnMoved(false, WindowRectOf(m_dialog));
      return false;
    case WM_WINDOWPOSCHANGING:
      return OnWindowPosChanging(*reinterpret_cast<WINDOWPOS*>(lParam));
    case WM_SHOWWINDOW:
      m_controls.StripShown(wParam != FALSE);
      return false;
    // Only the docking controller's timers are handled here; it decides which ids are its own, and
    // every other tick falls through to the dialog.
    case WM_TIMER:
      return m_docking && m_docking->OnTimer(wParam);
    case WM_SKYPE_WINDOW:
      OnSkypeWindow(static_cast<int>(wParam));
      return true;
    // LOWORD of wParam is the new DPI; the suggested rectangle comes from lParam.
    case WM_DPICHANGED:
      m_controls.OnDpiChanged(LOWORD(wParam), SuggestedRect(lParam));
      return true;
    default:
      return false;
  }
}

bool CMainWindowParts::OnCommand(UINT id) {
  switch (id) {
    case IDC_HIDE:
      Hide();
      return true;
    case IDC_TOPMOST:
      ToggleTopMost();
      return true;
    case IDC_CLOSEAD:
      m_controls.CloseAd();
      return true;
    case IDC_HISTORY:
      ToggleHistory();
      return true;
    case IDC_OPTIONS:
      m_host.RunOptions();
      return true;
    case IDC_HELPBTN:
      ShowHelpMenu();
      return true;
    case ID_HELP_PAGE:
      m_host.OpenAddress(SitePage(L"help.htm"));
      return true;
    // Both the button and the tray item toggle docking; before StartDocking they are swallowed
    // without effect.
    case IDC_STICK:
    case TRAY_STICK:
      if (m_docking) m_docking->ToggleDocking();
      return true;
    case IDC_UNUSED:
      return true;
    // ApplyTraySetting returns new settings only when the choice changes something. Only recside
    // and rectype are written back, and the profile is saved only in that case.
    case TRAY_MY_SIDE:
    case TRAY_REMOTE_SIDE:
    case TRAY_BOTH_SIDES:
    case TRAY_AUTO_RECORDING:
      if (const auto s = ApplyTraySetting(CurrentTraySettings(), id)) {
        m_profile.recside = s->recside;
        m_profile.rectype = s->rectype;
        m_profile.Save();
      }
      return true;
    default:
      return false;
  }
}

// The help page and the diagnostics report, under the Help button.
void CMainWindowParts::ShowHelpMenu() {
  // The menu is loaded for each click and destroyed after. TPM_RETURNCMD makes TrackPopupMenu
  // return the chosen id instead of posting it, and 0 means nothing was chosen. The menu opens at
  // the button's bottom-left corner.
  HMENU menu = LoadMenuW(m_instance, MAKEINTRESOURCEW(IDR_HELPMENU));
  if (!menu) return;
  RECT button{};
  GetWindowRect(GetDlgItem(m_dialog, IDC_HELPBTN), &button);
  const UINT cmd = static_cast<UINT>(TrackPopupMenu(GetSubMenu(menu, 0), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD,
                                                    button.left, button.bottom, 0, m_dialog, nullptr));
  DestroyMenu(menu);
  // The report's command is the dialog's, as from the tray menu.
  if (cmd) PostMessageW(m_dialog, WM_COMMAND, cmd, 0);
}

// The history window hides along with the main window, so it is not left on screen alone.
void CMainWindowParts::Hide() {
  ShowWindow(m_dialog, SW_HIDE);
  if (HWND h = m_host.HistoryWindow()) ShowWindow(h, SW_HIDE);
}

// Restoring from the tray ends start-hidden first. The history window is shown and re-placed
// whenever it exists and the main window is not docked, even if it had been hidden before.
// SW_SHOWNA keeps activation on the main window.
void CMainWindowParts::Restore() {
  m_startHidden.OnShowAsked();  // the user asked for the window
  ShowWindow(m_dialog, IsIconic(m_dialog) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(m_dialog);
  const bool docked = Docked();
  HWND history = m_host.HistoryWindow();
  if (history && !docked) {
    PlaceHistory(history, WindowRectOf(m_dialog));
    ShowWindow(history, SW_SHOWNA);
  }
}

// Only a stored 1 counts as on. For example, with topmost 1 the pin is drawn off, the window gets
// HWND_NOTOPMOST, and 0 is saved.
void CMainWindowParts::ToggleTopMost() {
  const bool wasOn = m_profile.topmost == 1;
  m_controls.SetPinned(!wasOn);
  SetWindowPos(m_dialog, wasOn ? HWND_NOTOPMOST : HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  m_profile.topmost = wasOn ? 0 : 1;
  m_profile.Save();
}

// Does nothing without a history window; a visible one is hidden, and a hidden one goes through
// ShowHistory.
void CMainWindowParts::ToggleHistory() {
  HWND history = m_host.HistoryWindow();
  if (!history) return;  // the history window is not there (yet)
  if (IsWindowVisible(history)) {
    ShowWindow(history, SW_HIDE);
    return;
  }
  ShowHistory();
}

// An already visible history window is neither moved nor raised. Docked, it becomes top-most like
// the docked strip; otherwise it is taken out of the top-most band.
void CMainWindowParts::ShowHistory() {
  HWND history = m_host.HistoryWindow();
  if (!history || IsWindowVisible(history)) return;
  const bool docked = Docked();
  PlaceHistory(history, WindowRectOf(m_dialog));
  SetWindowPos(history, docked ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ShowWindow(history, SW_SHOW);
}

// HistoryPlacement picks only the top-left corner from the main rectangle, the history window's
// current one and the docking state; size and z-order stay.
void CMainWindowParts::PlaceHistory(HWND history, const RECT& main) {
  const bool docked = Docked();
  const Rect r = HistoryPlacement(ToRect(main), ToRect(WindowRectOf(history)), docked);
  SetWindowPos(history, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The follower returns a place only when the history window should move; otherwise nothing is
// touched.
void CMainWindowParts::OnMoved(bool dragging, const RECT& main) {
  HWND history = m_host.HistoryWindow();
  if (!history) return;
  const bool docked = Docked();
  if (const auto r = m_follower.OnMainMoved(ToRect(main), ToRect(WindowRectOf(history)), docked, dragging))
    SetWindowPos(history, nullptr, r->left, r->top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Only showings are considered. CStartHidden decides, given whether start-up has finished.
// Clearing SWP_SHOWWINDOW keeps the window hidden, and returning true stops the dialog from
// handling this change.
bool CMainWindowParts::OnWindowPosChanging(WINDOWPOS& pos) {
  if (!(pos.flags & SWP_SHOWWINDOW)) return false;
  const CStartHidden::Decision d = m_startHidden.OnShowing(m_host.Initialised());
  if (!d.suppress) return false;
  pos.flags &= ~SWP_SHOWWINDOW;
  // Not from inside the showing: the notifier's own window comes up once this one is done.
  if (d.notice) m_ui.Post([this] { m_notifier.Show(L"Tovik Skype Recorder is Running!"); });
  return true;
}

// Reached from the dialog's BringToFront and from docking's BeforeShowWithSkype, before they show
// the window, so the showing is not suppressed.
void CMainWindowParts::ShowAsked() { m_startHidden.OnShowAsked(); }

}  // namespace tovik
