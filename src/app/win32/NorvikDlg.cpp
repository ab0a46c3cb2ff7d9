// Main window: its start-up and shutdown steps (taken in the application's order), the
// recording controller's window side, status line, duration display, About box.
#include "app/win32/NorvikDlg.h"

#include <shellapi.h>

#include <cstring>
#include <ctime>

#include "resource.h"
#include "app/DiskSpace.h"
#include "app/StartupRules.h"
#include "app/WebAddresses.h"
#include "app/WindowPlacement.h"
#include "base/Messages.h"
#include "base/UiPort.h"
#include "diagnostics/win32/ReportCommand.h"
#include "history/Retention.h"
#include "settings/win32/DlgOptions.h"

namespace tovik {

namespace {
constexpr UINT_PTR kDurationTimer = kDurationTimerId;

std::tm LocalTm(std::int64_t t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm out{};
  localtime_s(&out, &tt);
  return out;
}
}  // namespace

CWindowHandlePublication::CWindowHandlePublication(HWND window) {
  m_mapping.Reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, L"CNMessage"));
  if (!m_mapping) return;  // the handle is then simply not published
  m_view = MapViewOfFile(m_mapping.Get(), FILE_MAP_ALL_ACCESS, 0, 0, 4);
  if (m_view) {
    const auto h = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(window));
    std::memcpy(m_view, &h, 4);  // window handles are 32-bit values, even in 64-bit processes
  }
}

CWindowHandlePublication::~CWindowHandlePublication() {
  if (m_view) {
    FlushViewOfFile(m_view, 0);
    UnmapViewOfFile(m_view);
  }
}

CNorvikDlg::CNorvikDlg(HINSTANCE instance, CAppServices& services)
    : m_instance(instance), m_services(services), m_core(services.Core()) {
  AppPorts ports;
  ports.ui = &m_tasks;
  ports.view = this;
  // The wall clock names a recording's start; the steady one times it.
  ports.clock = ControllerClock{[] { return static_cast<std::int64_t>(std::time(nullptr)); }, LocalTm, SteadyClockMs};
  ports.skypeRefused = [this] { OnSkypeRefused(); };
  ports.endWindow = [this] { EndDialog(m_hwnd, m_result); };
  ports.start = StartPorts();
  ports.stop = StopPorts();
  ConnectServices(m_core, [this] { m_services.AttachWindow(m_hwnd); }, ports);
  m_app = std::make_unique<CApplication>(std::move(ports));
  m_icon = LoadIconW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME));
}

CNorvikDlg::~CNorvikDlg() {
  // The engines' threads end before the application they report to goes, and the
  // services hold no pointer to this window's history rows.
  m_services.StopThreads();
  m_core.SetHistoryRows(nullptr);
}

INT_PTR CNorvikDlg::DoModal() {
  return DialogBoxParamW(m_instance, MAKEINTRESOURCEW(IDD_MAIN), nullptr, DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CNorvikDlg::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CNorvikDlg* self = nullptr;
  if (msg == WM_INITDIALOG) {
    self = reinterpret_cast<CNorvikDlg*>(lParam);
    self->m_hwnd = hwnd;
    SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<CNorvikDlg*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  }
  return self ? self->OnMessage(msg, wParam, lParam) : FALSE;
}

INT_PTR CNorvikDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (m_tasks.OnMessage(msg, wParam, lParam)) return TRUE;
  if (INT_PTR handled = 0; m_parts && m_parts->OnMessage(msg, wParam, lParam, handled)) return handled;
  if (m_app->OnPosted(msg, static_cast<std::uintptr_t>(wParam), static_cast<std::intptr_t>(lParam))) return TRUE;
  switch (msg) {
    case WM_INITDIALOG:
      return OnInitDialog();
    case WM_DESTROY:
      m_app->Stop();
      return TRUE;
    case WM_CLOSE:
      Leave(IDCANCEL);
      return TRUE;
    case WM_COMMAND:
      OnCommand(LOWORD(wParam));
      return TRUE;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == IDM_ABOUTBOX) {
        ShowAbout();
        return TRUE;
      }
      return FALSE;
    case WM_LBUTTONDOWN:
      // The body of the window moves it, as a caption would.
      SendMessageW(m_hwnd, WM_NCLBUTTONDOWN, HTCAPTION, lParam);
      return TRUE;
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<INT_PTR>(OnCtlColorStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)));
    case WM_TIMER:
      if (wParam == kDurationTimer) m_app->Controller().OnDurationTick();
      if (wParam == kRetentionTimerId && RetentionDue(m_lastRetention, std::time(nullptr))) RunRetentionPass();
      return TRUE;
    case WM_POWERBROADCAST:
      if (wParam == PBT_APMSUSPEND) {
        m_app->OnSuspend();
        return TRUE;
      }
      if (wParam == PBT_APMRESUMEAUTOMATIC) {
        m_app->OnResume();
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

BOOL CNorvikDlg::OnInitDialog() {
  InstallDebugOutput();
  m_tasks.Attach(m_hwnd);

  if (HMENU sys = GetSystemMenu(m_hwnd, FALSE)) {
    wchar_t about[128] = {};
    if (LoadStringW(m_instance, IDS_ABOUTBOX, about, 128) > 0) {
      AppendMenuW(sys, MF_SEPARATOR, 0, nullptr);
      AppendMenuW(sys, MF_STRING, IDM_ABOUTBOX, about);
    }
  }

  DWORD major = 0, minor = 0;
  OsVersion(major, minor);
  m_windows8OrLater = IsWindows8OrLater(major, minor);

  LONG style = GetWindowLongW(m_hwnd, GWL_STYLE);
  style = (style & ~WS_CAPTION) | WS_MINIMIZEBOX;
  SetWindowLongW(m_hwnd, GWL_STYLE, style);
  SetWindowPos(m_hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);

  SendMessageW(m_hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
  SendMessageW(m_hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon));
  SetWindowTextW(m_hwnd, kProductTitle);

  // The services, the history and the windows below start in the application's order.
  m_app->Start();
  RunRetentionPass();
  // Hourly, so a day counts by the clock even across a sleep.
  SetTimer(m_hwnd, kRetentionTimerId, 3600 * 1000, nullptr);
  return TRUE;
}

void CNorvikDlg::RunRetentionPass() {
  const CGeneralProfile& profile = m_core.Profile();
  if (!profile.deleteold) return;
  const std::int64_t now = std::time(nullptr);
  m_lastRetention = now;
  // The file being written, or still being closed, is never old.
  CRecordingController& c = m_app->Controller();
  const std::wstring running = c.CurrentPhase() != CRecordingController::Phase::Idle ? c.Info().file : std::wstring();
  RetentionPorts ports;
  ports.recycle = [this](const std::wstring& file) { return m_history && m_history->RecycleRecording(file); };
  const std::vector<CRecordItem> gone = RunRetention(m_core.Store(), profile.keepdays, now, running, ports);
  if (m_history) m_history->RemoveRows(gone);
}

AppStartPorts CNorvikDlg::StartPorts() {
  AppStartPorts start;
  start.folders = &m_folders;
  start.recordingFolder = m_services.RecordingFolder();
  start.dataFolder = m_services.DataFolder();
  start.publishWindow = [this] { m_publication = std::make_unique<CWindowHandlePublication>(m_hwnd); };
  start.freeBytes = FreeBytesAt;
  start.createWindows = [this] {
    CreateHistoryWindow();
    CreateParts();
    SetStatus(m_statusKind);
  };
  start.placeWindow = [this] {
    EnableWindow(GetDlgItem(m_hwnd, IDC_PAUSE), FALSE);
    EnableWindow(GetDlgItem(m_hwnd, IDC_UNUSED), FALSE);
    ShowWindow(GetDlgItem(m_hwnd, IDC_UNUSED), SW_HIDE);
    RestorePosition();
  };
  start.startBackground = [this] {
    auto post = [this](std::function<void()> task) { m_tasks.Post(std::move(task)); };
    m_services.StartUpdateCheck(m_hwnd, post);
    m_services.StartDataFolderPolling(post);
  };
  start.dock = [this] {
    m_parts->ApplyTopMost();
    m_parts->StartDocking(m_windows8OrLater);
  };
  start.removeFile = [](const std::wstring& file) { DeleteFileW(file.c_str()); };
  start.notice = [this](const std::wstring& text) { Notice(text); };
  return start;
}

void CNorvikDlg::CreateParts() {
  m_parts = std::make_unique<CMainWindowParts>(
      m_instance, m_hwnd, m_core.Profile(),
      CMainWindowParts::Hooks{[this] { RunOptions(); },
                              [this]() -> HWND { return m_history ? m_history->Hwnd() : nullptr; },
                              [this](bool docked) {
                                // Docked, the history window stays above everything, Skype included.
                                if (m_history && m_history->Hwnd())
                                  SetWindowPos(m_history->Hwnd(), docked ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                                               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                              },
                              [this] { return m_app->Started(); },
                              [this](const std::wstring& a) {
                                ShellExecuteW(m_hwnd, L"open", a.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
                              },
                              [this](std::function<void()> task) { m_tasks.Post(std::move(task)); }});
}

void CNorvikDlg::Notice(const std::wstring& text) {
  if (m_parts) m_parts->Notifier().Show(text);
}

void CNorvikDlg::RunOptions() {
  // A changed device restarts the captures after a pause on this window's loop.
  OptionsDevicePorts ports{
      [this] { m_app->StopCaptures(); },
      [this] { m_app->StartCaptures(); },
      [this](unsigned ms, std::function<void()> task) {
        if (!m_tasks.RunAfter(ms, task)) task();
      }};
  CDlgOptions dialog(m_instance, m_core.Profile(), m_core.Endpoints(), std::move(ports), m_hwnd);
  dialog.SetCallPrograms(&m_core.CallPrograms(), m_core.ProgramList());
  // The meters show the chosen devices while the dialog is open; they close with it.
  m_app->PreviewDevices(true);
  dialog.Run(m_hwnd);
  m_app->PreviewDevices(false);
}

void CNorvikDlg::Leave(INT_PTR result) {
  if (m_app->Leaving()) return;
  m_result = result;
  m_app->Leave();
}

AppStopPorts CNorvikDlg::StopPorts() {
  AppStopPorts stop;
  stop.removeTrayIcon = [this] {
    if (m_parts) m_parts->RemoveTrayIcon();
  };
  stop.closeQueue = [this] { m_tasks.Detach(); };
  stop.windowPlace = [this]() -> std::optional<Rect> {
    if (m_parts && !m_parts->MayStorePosition()) return std::nullopt;
    RECT r{};
    GetWindowRect(m_hwnd, &r);
    return Rect{r.left, r.top, r.right, r.bottom};
  };
  stop.stopThreads = [this] { m_services.StopThreads(); };
  stop.withdrawWindow = [this] { m_publication.reset(); };
  stop.destroyWindows = [this] {
    m_core.SetHistoryRows(nullptr);
    m_parts.reset();
    m_history.reset();
  };
  return stop;
}

void CNorvikDlg::CreateHistoryWindow() {
  CContactDirectory& contacts = m_core.Contacts();
  CSkypeClient& skype = m_core.Skype();
  m_history = std::make_unique<CDlgRecHistory>(
      m_instance, CDlgRecHistory::Services{m_core.Store(),
                                           [&skype] { return &skype; },
                                           [&contacts](const std::wstring& names) { return contacts.FormatNames(names); },
                                           [] { return static_cast<std::int64_t>(std::time(nullptr)); }});
  if (!m_history->Create(m_hwnd)) m_history.reset();
  m_core.SetHistoryRows(m_history.get());
}

void CNorvikDlg::OnSkypeRefused() {
  const std::wstring page = m_services.SiteRoot() + L"issue.htm";
  const std::wstring text = L"Your skype refused me to access it.\nPlease visit the page (" + page +
                            L") to resolve the issue!";
  MessageBoxW(m_hwnd, text.c_str(), kProductTitle, MB_OK | MB_ICONEXCLAMATION);
  ShellExecuteW(m_hwnd, L"open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CNorvikDlg::OnCommand(UINT id) {
  switch (id) {
    case IDOK:
    case IDCANCEL:
    case ID_TRAY_EXIT:
      Leave(id == ID_TRAY_EXIT ? IDCANCEL : id);
      break;
    case IDC_RECORD:
      m_app->Controller().OnRecordButton();
      break;
    case IDC_PAUSE:
      m_app->Controller().TogglePause();
      break;
    case ID_TRAY_ABOUT:
    case ID_APP_ABOUT_HIDDEN:
      ShowAbout();
      break;
    case ID_TRAY_REPORT:
      SaveDiagnosticsReport(m_hwnd, [this] { return m_services.DiagnosticFacts(); }, &m_services.Log());
      break;
    default:
      break;
  }
}

HBRUSH CNorvikDlg::OnCtlColorStatic(HDC dc, HWND control) {
  const int id = GetDlgCtrlID(control);
  StatusText t;
  if (id == IDC_STATUS) t = StatusFor(m_statusKind);
  else if (id == IDC_DURATION) t = DurationText(m_app->Controller().Duration(), m_statusKind);
  else return reinterpret_cast<HBRUSH>(GetSysColorBrush(COLOR_BTNFACE));
  SetTextColor(dc, RGB(t.colour.r, t.colour.g, t.colour.b));
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  return GetSysColorBrush(COLOR_BTNFACE);
}

void CNorvikDlg::SetStatus(StatusKind kind) {
  m_statusKind = kind;
  SetDlgItemTextW(m_hwnd, IDC_STATUS, StatusFor(kind).text.c_str());
  if (m_parts) m_parts->Controls().SetStatus(kind);
  DrawDuration();
}

void CNorvikDlg::DrawDuration() {
  const std::int64_t seconds = m_app->Controller().Duration();
  SetDlgItemTextW(m_hwnd, IDC_DURATION, DurationText(seconds, m_statusKind).text.c_str());
  if (m_parts) {
    m_parts->SetDuration(seconds, m_statusKind);
    m_parts->ShowTrayState(m_statusKind, m_app->Controller().Info().name, seconds);
  }
}

void CNorvikDlg::SetRecordButton(bool recording) {
  SetDlgItemTextW(m_hwnd, IDC_RECORD, recording ? L"Stop Recording" : L"Start Recording");
  if (m_parts) m_parts->Controls().SetRecordButton(recording);
}

void CNorvikDlg::SetPauseButton(bool enabled, bool paused) {
  SetDlgItemTextW(m_hwnd, IDC_PAUSE, paused ? L"Resume Recording" : L"Pause Recording");
  EnableWindow(GetDlgItem(m_hwnd, IDC_PAUSE), enabled);
  if (m_parts) m_parts->Controls().SetPauseButton(enabled, paused);
}

void CNorvikDlg::EnableRecordButton() { EnableWindow(GetDlgItem(m_hwnd, IDC_RECORD), TRUE); }

void CNorvikDlg::ResetMeters() {
  if (m_parts) m_parts->Controls().ResetMeters();
}

void CNorvikDlg::StartDurationTimer() { SetTimer(m_hwnd, kDurationTimer, 1000, nullptr); }

void CNorvikDlg::StopDurationTimer() { KillTimer(m_hwnd, kDurationTimer); }

void CNorvikDlg::BringToFront() {
  if (m_parts) m_parts->ShowAsked();
  ShowWindow(m_hwnd, SW_RESTORE);
  SetForegroundWindow(m_hwnd);
}

// "notifyhistory": the history window comes up beside the main window.
void CNorvikDlg::ShowHistoryWindow() {
  if (m_parts) m_parts->ShowHistory();
}

void CNorvikDlg::PostFinishRecording() { PostMessageW(m_hwnd, WM_FINISH_RECORDING, 0, 0); }

void CNorvikDlg::ShowAbout() {
  DialogBoxParamW(m_instance, MAKEINTRESOURCEW(IDD_ABOUTBOX), m_hwnd,
                  [](HWND dlg, UINT msg, WPARAM wParam, LPARAM) -> INT_PTR {
                    if (msg == WM_INITDIALOG) return TRUE;
                    if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
                      EndDialog(dlg, LOWORD(wParam));
                      return TRUE;
                    }
                    return FALSE;
                  },
                  0);
}

void CNorvikDlg::RestorePosition() {
  RECT w{}, work{};
  GetWindowRect(m_hwnd, &w);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  if (auto r = RestoredPlacement(m_core.Profile().hispos, Rect{w.left, w.top, w.right, w.bottom},
                                 Rect{work.left, work.top, work.right, work.bottom}))
    SetWindowPos(m_hwnd, nullptr, r->left, r->top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace tovik
