// Carries out the docking tracker's decisions with window calls: enumeration, rectangles,
// the work area of a window's monitor, moves, showing and hiding.
#include "app/win32/DockingController.h"

#include "base/win32/Handle.h"
#include "resource.h"

namespace tovik {
namespace {

// Window ids carry HWND values; H turns them back for the window calls, the reverse of the cast in
// CollectWindow.
HWND H(WindowId w) { return reinterpret_cast<HWND>(w); }
Rect FromRECT(const RECT& r) { return Rect{r.left, r.top, r.right, r.bottom}; }

// EnumWindows callback: lp is the vector TopLevelWindows passes in, every top-level window is
// appended with no filtering here, and returning TRUE keeps the enumeration going. If the process
// id cannot be read, it stays 0.
BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM lp) {
  auto* out = reinterpret_cast<std::vector<TopLevelWindow>*>(lp);
  TopLevelWindow w;
  w.id = reinterpret_cast<WindowId>(hwnd);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  w.processId = pid;
  w.visible = IsWindowVisible(hwnd) != FALSE;
  w.owned = GetWindow(hwnd, GW_OWNER) != nullptr;
  // Class names longer than 255 characters are cut to fit the buffer; a failed call leaves the
  // name empty.
  wchar_t cls[256] = {};
  GetClassNameW(hwnd, cls, 256);
  w.className = cls;
  out->push_back(std::move(w));
  return TRUE;
}

// Controls a strip has no room for; the first two only while the advertisement is up.
constexpr int kAdControls[] = {IDC_CLOSEAD, IDC_ADSTRIP};
constexpr int kTopRowControls[] = {IDC_HIDE, IDC_TOPMOST, IDC_STICK, IDC_ADLABEL, IDC_STATUS};

}  // namespace

std::vector<TopLevelWindow> CWin32SkypeWindows::TopLevelWindows() {
  std::vector<TopLevelWindow> out;
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&out));
  return out;
}

// Gives only the part after the last slash or backslash of the image path, so a path ending in
// \bin\app.exe gives app.exe; it gives an empty string when the process cannot be opened or
// queried.
std::wstring CWin32SkypeWindows::ProcessExeName(std::uint32_t processId) {
  // Limited access is enough for the image name and is granted for more processes.
  const CHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process) return {};
  wchar_t path[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  if (!QueryFullProcessImageNameW(process.Get(), 0, path, &size)) return {};
  // On success size holds the count of characters written, without the terminator, so the string
  // is exactly the path.
  const std::wstring full(path, size);
  const size_t slash = full.find_last_of(L"\\/");
  return slash == std::wstring::npos ? full : full.substr(slash + 1);
}

std::optional<Rect> CWin32SkypeWindows::WindowRect(WindowId window) {
  RECT r{};
  if (!IsWindow(H(window)) || !GetWindowRect(H(window), &r)) return std::nullopt;
  return FromRECT(r);
}

bool CWin32SkypeWindows::IsMinimized(WindowId window) { return IsIconic(H(window)) != FALSE; }

bool CWin32SkypeWindows::IsVisible(WindowId window) { return IsWindowVisible(H(window)) != FALSE; }

// The work area of the monitor nearest the window; when that cannot be read, the primary monitor's
// work area from SystemParametersInfo is used instead.
Rect CWin32SkypeWindows::WorkAreaOf(WindowId window) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (HMONITOR m = MonitorFromWindow(H(window), MONITOR_DEFAULTTONEAREST); m && GetMonitorInfoW(m, &info))
    return FromRECT(info.rcWork);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return FromRECT(work);
}

void CWin32SkypeWindows::RestoreAndActivate(WindowId window) {
  ShowWindow(H(window), SW_RESTORE);
  SetForegroundWindow(H(window));
}

void CWin32SkypeWindows::Resize(WindowId window, const Rect& r) {
  SetWindowPos(H(window), nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

// m_processes and m_windows are declared before m_tracker, so they are already built when the
// tracker is given references to them.
CDockingController::CDockingController(HWND mainWindow, IDockingHost& host, CGeneralProfile& profile,
                                       bool windows8OrLater)
    : m_window(mainWindow), m_host(host), m_tracker(m_windows, m_processes, *this, profile, windows8OrLater) {}

// Killing the timer here means no tick reaches a tracker that has gone; the call does no harm if
// the timer was never set.
CDockingController::~CDockingController() { KillTimer(m_window, CDockingTracker::kTimerId); }

void CDockingController::Start(std::optional<Rect> normalRect) {
  m_tracker.Start(normalRect);
  Rearm();
}

// SetTimer with the same id replaces the running timer. If it fails, m_periodMs becomes 0, so the
// next Rearm tries again; a period of 200 ms, once set, is left alone until the tracker asks for
// another.
void CDockingController::Rearm() {
  const unsigned period = m_tracker.PeriodMs();
  if (period == m_periodMs) return;
  m_periodMs = SetTimer(m_window, CDockingTracker::kTimerId, period, nullptr) ? period : 0;
}

bool CDockingController::OnTimer(UINT_PTR id) {
  if (id != CDockingTracker::kTimerId) return false;
  m_tracker.OnTick();
  Rearm();
  return true;
}

std::optional<Rect> CDockingController::CurrentRect() {
  RECT r{};
  if (IsIconic(m_window) || !GetWindowRect(m_window, &r)) return std::nullopt;
  return FromRECT(r);
}

void CDockingController::MoveTo(const Rect& r) {
  SetWindowPos(m_window, nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

// m_topRowShown is stored first so TopRowShown answers the tracker at once. Hiding always hides
// the advertisement controls; showing brings them back only while the host says the advertisement
// was not closed.
void CDockingController::ShowTopRow(bool show) {
  m_topRowShown = show;
  const int cmd = show ? SW_SHOW : SW_HIDE;
  if (!show || !m_host.AdClosed())
    for (int id : kAdControls)
      if (HWND c = GetDlgItem(m_window, id)) ShowWindow(c, cmd);
  for (int id : kTopRowControls)
    if (HWND c = GetDlgItem(m_window, id)) ShowWindow(c, cmd);
}

void CDockingController::SetHistoryAboveAll(bool above) { m_host.PlaceHistoryWhileDocked(above); }

void CDockingController::Redraw() { RedrawWindow(m_window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN); }

void CDockingController::HideWithSkype() { ShowWindow(m_window, SW_HIDE); }

// The host hears of the showing before the window appears, so it can treat it as a showing on
// purpose.
void CDockingController::ShowWithSkype() {
  m_host.BeforeShowWithSkype();
  ShowWindow(m_window, SW_RESTORE);
  SetForegroundWindow(m_window);
}

}  // namespace tovik
