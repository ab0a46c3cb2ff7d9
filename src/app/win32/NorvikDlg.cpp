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
#include "audio/format/RecordingFormat.h"
#include "history/Retention.h"
#include "history/win32/RecycleBin.h"
#include "settings/win32/DlgOptions.h"

namespace tovik {

namespace {
// The id that StartDurationTimer sets, StopDurationTimer kills and WM_TIMER matches for the
// once-a-second duration tick.
constexpr UINT_PTR kDurationTimer = kDurationTimerId;
}  // namespace

// Creates a 4-byte named mapping backed by the page file, so another process opening the same name
// can read this window's handle. If the mapping or the view fails, m_view stays null and nothing
// is written.
CWindowHandlePublication::CWindowHandlePublication(HWND window) {
  m_mapping.Reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, L"CNMessage"));
  if (!m_mapping) return;  // the handle is then simply not published
  m_view = MapViewOfFile(m_mapping.Get(), FILE_MAP_ALL_ACCESS, 0, 0, 4);
  if (m_view) {
    // The handle goes through uintptr_t and keeps its low 32 bits.
    const auto h = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(window));
    std::memcpy(m_view, &h, 4);  // window handles are 32-bit values, even in 64-bit processes
  }
}

// Flushes and unmaps the view; the mapping handle is released afterwards with m_mapping, since
// members are destroyed after the body runs.
CWindowHandlePublication::~CWindowHandlePublication() {
  if (m_view) {
    FlushViewOfFile(m_view, 0);
    UnmapViewOfFile(m_view);
  }
}

// Only the icon is loaded here; the window itself exists only once Run starts the modal dialog.
CNorvikDlg::CNorvikDlg(HINSTANCE instance, CAppServices& services, CUiTasks& tasks)
    : m_instance(instance), m_services(services), m_core(services.Core()), m_tasks(tasks) {
  m_icon = LoadIconW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME));
}

// The services hold no pointer to this window's history rows.
CNorvikDlg::~CNorvikDlg() {
  // After DestroyWindows m_history is already null, so only the row pointer is cleared again.
  m_core.SetHistoryRows(nullptr);
  if (m_history) m_core.RecordEvents().Unsubscribe(m_history.get());
}

// m_app is valid only while the modal loop runs; RunModal returns once EndWindow calls EndDialog,
// and the result it returns is m_result.
INT_PTR CNorvikDlg::Run(CApplication& app) {
  m_app = &app;
  const INT_PTR result = RunModal(m_instance, IDD_MAIN, nullptr);
  m_app = nullptr;
  return result;
}

// Order matters: queued UI tasks first, then the window parts, then this switch. The parts exist
// only from CreateWindows on, so earlier messages, WM_INITDIALOG included, come straight here.
INT_PTR CNorvikDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (m_tasks.OnMessage(msg, wParam, lParam)) return TRUE;
  if (INT_PTR handled = 0; m_parts && m_parts->OnMessage(msg, wParam, lParam, handled)) return handled;
  switch (msg) {
    case WM_INITDIALOG:
      return OnInitDialog();
    case WM_DESTROY:
      // Stopping the application happens while the window still exists.
      m_app->Stop();
      return TRUE;
    case WM_CLOSE:
      // Closing goes through Leave, like OK, Cancel and the tray's Exit.
      Leave(IDCANCEL);
      return TRUE;
    case WM_COMMAND:
      OnCommand(LOWORD(wParam));
      return TRUE;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are the system's own, so they are masked off before
      // comparing.
      if ((wParam & 0xFFF0) == IDM_ABOUTBOX) {
        ShowAbout();
        return TRUE;
      }
      return FALSE;
    case WM_LBUTTONDOWN:
      // The body of the window moves it, as a caption would.
      SendMessageW(Hwnd(), WM_NCLBUTTONDOWN, HTCAPTION, lParam);
      return TRUE;
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<INT_PTR>(OnCtlColorStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)));
    case WM_TIMER:
      // Both ids are checked on every tick. The hourly one runs retention only when RetentionDue,
      // given the last successful pass and the current time, says so.
      if (wParam == kDurationTimer) m_app->Controller().OnDurationTick();
      if (wParam == kRetentionTimerId && RetentionDue(m_lastRetention, std::time(nullptr))) RunRetentionPass();
      return TRUE;
    case WM_POWERBROADCAST:
      // Suspend and automatic resume go to the application; every other power event is left
      // unhandled.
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

// The task queue attaches before m_app->Start, so work queued during start-up has a window to run
// on. The About item is added only when its string loads.
BOOL CNorvikDlg::OnInitDialog() {
  InstallDebugOutput();
  m_tasks.Attach(Hwnd());

  if (HMENU sys = GetSystemMenu(Hwnd(), FALSE)) {
    wchar_t about[128] = {};
    if (LoadStringW(m_instance, IDS_ABOUTBOX, about, 128) > 0) {
      AppendMenuW(sys, MF_SEPARATOR, 0, nullptr);
      AppendMenuW(sys, MF_STRING, IDM_ABOUTBOX, about);
    }
  }

  DWORD major = 0, minor = 0;
  OsVersion(major, minor);
  m_windows8OrLater = IsWindows8OrLater(major, minor);

  LONG style = GetWindowLongW(Hwnd(), GWL_STYLE);
  // The caption is removed but the minimise box is kept; SWP_FRAMECHANGED makes the new style take
  // effect at once.
  style = (style & ~WS_CAPTION) | WS_MINIMIZEBOX;
  SetWindowLongW(Hwnd(), GWL_STYLE, style);
  SetWindowPos(Hwnd(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);

  SendMessageW(Hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
  SendMessageW(Hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon));
  SetWindowTextW(Hwnd(), kProductTitle);

  // The services, the history and the windows below start in the application's order.
  m_app->Start();
  // One retention pass runs right after start-up; the timer then checks every hour.
  RunRetentionPass();
  // Hourly, so a day counts by the clock even across a sleep.
  SetTimer(Hwnd(), kRetentionTimerId, 3600 * 1000, nullptr);
  return TRUE;
}

// m_lastRetention moves only when RunRetention reports true, so a pass that does not complete is
// checked again on a later tick.
void CNorvikDlg::RunRetentionPass() {
  const std::int64_t now = std::time(nullptr);
  // The file being written, or still being closed, is never old.
  CRecordingController& c = m_app->Controller();
  // While idle, no file is protected: the empty string names none.
  const std::wstring running = c.CurrentPhase() != CRecordingController::Phase::Idle ? c.Info().file : std::wstring();
  if (m_core.RunRetention(now, running, DeletionPorts())) m_lastRetention = now;
}

// Recycling goes through the history window and reports false when there is none. The bin test and
// the program's own folders come from the recycle-bin helper and the core.
RetentionPorts CNorvikDlg::DeletionPorts() {
  RetentionPorts ports;
  ports.recycle = [this](const std::wstring& file) { return m_history && m_history->RecycleRecording(file); };
  ports.binTakes = RecycleBinTakes;
  ports.own.folders = m_core.OwnFolders();
  return ports;
}

// Copies every record the store yields, skipping indices whose GetRecord fails, and passes them
// together with the file in progress to FileToRecycle. The history window calls this through its
// services.
std::optional<std::wstring> CNorvikDlg::FileToRecycleWithRecord(const std::wstring& file) {
  std::vector<CRecordItem> remaining;
  CRecordStore& store = m_core.Store();
  for (int i = 0, n = store.GetCount(); i < n; ++i) {
    CRecordItem r;
    if (store.GetRecord(i, r)) remaining.push_back(std::move(r));
  }
  CRecordingController& c = m_app->Controller();
  const std::wstring running = c.CurrentPhase() != CRecordingController::Phase::Idle ? c.Info().file : std::wstring();
  return FileToRecycle(file, remaining, running, DeletionPorts());
}

// The handle is published before AttachWindow, so a listener that finds it already has a window to
// post to.
void CNorvikDlg::PublishWindow() {
  m_publication = std::make_unique<CWindowHandlePublication>(Hwnd());
  // Nothing posts yet (no thread runs); the listeners' and Skype's posts find the window.
  m_services.AttachWindow(Hwnd());
}

// The history window comes first because the parts ask the host for it; SetStatus then pushes the
// current state into the newly made parts.
void CNorvikDlg::CreateWindows() {
  CreateHistoryWindow();
  CreateParts();
  SetStatus(m_statusKind);
}

// Pause starts disabled until recording enables it; IDC_UNUSED is disabled and hidden. The saved
// place is applied last.
void CNorvikDlg::PlaceWindow() {
  EnableWindow(GetDlgItem(Hwnd(), IDC_PAUSE), FALSE);
  EnableWindow(GetDlgItem(Hwnd(), IDC_UNUSED), FALSE);
  ShowWindow(GetDlgItem(Hwnd(), IDC_UNUSED), SW_HIDE);
  RestorePosition();
}

void CNorvikDlg::StartBackground() {
  m_services.StartUpdateCheck(Hwnd(), m_tasks);
  m_services.StartDataFolderPolling(m_tasks);
}

// Top-most is applied before docking starts. StartDocking takes the current rectangle as docking's
// end place, so it must follow PlaceWindow.
void CNorvikDlg::Dock() {
  m_parts->ApplyTopMost();
  m_parts->StartDocking(m_windows8OrLater);
}

std::optional<std::uint64_t> CNorvikDlg::FreeBytes(const std::wstring& folder) { return FreeBytesAt(folder); }

// The result of DeleteFileW is not passed back.
void CNorvikDlg::RemoveFile(const std::wstring& file) { DeleteFileW(file.c_str()); }

// Constructing the parts adds the tray icon and attaches the skinned controls; from then on every
// message goes to the parts first.
void CNorvikDlg::CreateParts() {
  IMainWindowHost& host = *this;
  m_parts = std::make_unique<CMainWindowParts>(m_instance, Hwnd(), m_core.Profile(), host, m_tasks);
}

// Null before CreateHistoryWindow, when its Create failed, or after DestroyWindows.
HWND CNorvikDlg::HistoryWindow() { return m_history ? m_history->Hwnd() : nullptr; }

void CNorvikDlg::PlaceHistoryWhileDocked(bool docked) {
  // Docked, the history window stays above everything, Skype included.
  if (m_history && m_history->Hwnd())
    SetWindowPos(m_history->Hwnd(), docked ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// CStartHidden reads this to tell start-up showings from later ones; it is false whenever m_app is
// unset.
bool CNorvikDlg::Initialised() { return m_app && m_app->Started(); }

void CNorvikDlg::OpenAddress(const std::wstring& address) {
  ShellExecuteW(Hwnd(), L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// A notice sent before the parts exist is dropped.
void CNorvikDlg::Notice(const std::wstring& text) {
  if (m_parts) m_parts->Notifier().Show(text);
}

void CNorvikDlg::RunOptions() {
  // A changed device restarts the captures after a pause on this window's loop.
  CDlgOptions dialog(m_instance, m_core.Profile(), m_core.Endpoints(), *m_app);
  dialog.SetCallPrograms(&m_core.CallPrograms(), m_core.ProgramList());
  // The meters show the chosen devices while the dialog is open; they close with it.
  m_app->PreviewDevices(true);
  // The dialog is modal, so the device preview ends only once it has closed.
  dialog.Run(Hwnd());
  m_app->PreviewDevices(false);
}

// The first request wins: once the application is leaving, later requests neither change m_result
// nor call Leave again.
void CNorvikDlg::Leave(INT_PTR result) {
  if (m_app->Leaving()) return;
  m_result = result;
  m_app->Leave();
}

void CNorvikDlg::RemoveTrayIcon() {
  if (m_parts) m_parts->RemoveTrayIcon();
}

void CNorvikDlg::CloseQueue() { m_tasks.Detach(); }

// Gives no place while docking forbids storing it; before the parts exist, the current rectangle
// is always given.
std::optional<Rect> CNorvikDlg::WindowPlace() {
  if (m_parts && !m_parts->MayStorePosition()) return std::nullopt;
  RECT r{};
  GetWindowRect(Hwnd(), &r);
  return Rect{r.left, r.top, r.right, r.bottom};
}

void CNorvikDlg::StopThreads() { m_services.StopShellThreads(); }

// Destroying the publication unmaps the view, so the handle is no longer readable through it.
void CNorvikDlg::WithdrawWindow() { m_publication.reset(); }

// The core lets go of the history window before it is destroyed, and the parts go before the
// history window they place.
void CNorvikDlg::DestroyWindows() {
  m_core.SetHistoryRows(nullptr);
  if (m_history) m_core.RecordEvents().Unsubscribe(m_history.get());
  m_parts.reset();
  m_history.reset();
}

// Ends the modal loop; Run returns m_result.
void CNorvikDlg::EndWindow() { EndDialog(Hwnd(), m_result); }

// The history window gets the store, the call source (null without an application), a name
// formatter, a wall clock, the recycle decision and the Opus bitrate from the profile. If Create
// fails it is dropped, the core gets null rows, and no subscription is made.
void CNorvikDlg::CreateHistoryWindow() {
  CContactDirectory& contacts = m_core.Contacts();
  m_history = std::make_unique<CDlgRecHistory>(
      m_instance, CDlgRecHistory::Services{m_core.Store(),
                                           m_app ? &m_app->SkypeSource() : nullptr,
                                           [&contacts](const std::wstring& names) { return contacts.FormatNames(names); },
                                           [] { return static_cast<std::int64_t>(std::time(nullptr)); },
                                           [this](const std::wstring& file) { return FileToRecycleWithRecord(file); },
                                           [&profile = m_core.Profile()] {
                                             return BitrateOf(FormatOf(RecordingFormatId::Opus), profile.obitrate.Get());
                                           }});
  if (!m_history->Create(Hwnd())) m_history.reset();
  m_core.SetHistoryRows(m_history.get());
  if (m_history) m_core.RecordEvents().Subscribe(m_history.get());
}

void CNorvikDlg::SkypeWindowChanged(int state) {
  if (m_parts) m_parts->OnSkypeWindow(state);
}

// The page is built from the site root and shown in the message first; it opens once the box is
// dismissed.
void CNorvikDlg::SkypeRefused() {
  const std::wstring page = m_services.SiteRoot() + L"issue.htm";
  const std::wstring text = L"Your skype refused me to access it.\nPlease visit the page (" + page +
                            L") to resolve the issue!";
  MessageBoxW(Hwnd(), text.c_str(), kProductTitle, MB_OK | MB_ICONEXCLAMATION);
  ShellExecuteW(Hwnd(), L"open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// The parts have already had these commands and passed them on. Exit from the tray maps to
// IDCANCEL, so it ends the same way as closing.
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
      SaveDiagnosticsReport(Hwnd(), [this] { return m_services.DiagnosticFacts(); }, &m_services.Log());
      break;
    default:
      break;
  }
}

// Only the status and duration labels get a text colour, from the current status kind; both those
// and every other static are drawn on the button-face brush.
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

// The kind is stored first, because DrawDuration and the label colouring read m_statusKind.
void CNorvikDlg::SetStatus(StatusKind kind) {
  m_statusKind = kind;
  SetDlgItemTextW(Hwnd(), IDC_STATUS, StatusFor(kind).text.c_str());
  if (m_parts) m_parts->Controls().SetStatus(kind);
  DrawDuration();
}

// One duration value updates the plain label, the skinned display and the tray; the tray is told
// only when its picture or tip changes.
void CNorvikDlg::DrawDuration() {
  const std::int64_t seconds = m_app->Controller().Duration();
  SetDlgItemTextW(Hwnd(), IDC_DURATION, DurationText(seconds, m_statusKind).text.c_str());
  if (m_parts) {
    m_parts->SetDuration(seconds, m_statusKind);
    m_parts->ShowTrayState(m_statusKind, m_app->Controller().Info().name, seconds);
  }
}

void CNorvikDlg::SetRecordButton(bool recording) {
  SetDlgItemTextW(Hwnd(), IDC_RECORD, recording ? L"Stop Recording" : L"Start Recording");
  if (m_parts) m_parts->Controls().SetRecordButton(recording);
}

void CNorvikDlg::SetPauseButton(bool enabled, bool paused) {
  SetDlgItemTextW(Hwnd(), IDC_PAUSE, paused ? L"Resume Recording" : L"Pause Recording");
  EnableWindow(GetDlgItem(Hwnd(), IDC_PAUSE), enabled);
  if (m_parts) m_parts->Controls().SetPauseButton(enabled, paused);
}

void CNorvikDlg::EnableRecordButton() { EnableWindow(GetDlgItem(Hwnd(), IDC_RECORD), TRUE); }

void CNorvikDlg::ResetMeters() {
  if (m_parts) m_parts->Controls().ResetMeters();
}

// Ticks once a second; each tick calls the controller's OnDurationTick.
void CNorvikDlg::StartDurationTimer() { SetTimer(Hwnd(), kDurationTimer, 1000, nullptr); }

void CNorvikDlg::StopDurationTimer() { KillTimer(Hwnd(), kDurationTimer); }

// Start-hidden ends before the window is shown, so OnWindowPosChanging does not suppress this
// showing.
void CNorvikDlg::BringToFront() {
  if (m_parts) m_parts->ShowAsked();
  ShowWindow(Hwnd(), SW_RESTORE);
  SetForegroundWindow(Hwnd());
}

// "notifyhistory": the history window comes up beside the main window.
void CNorvikDlg::ShowHistoryWindow() {
  if (m_parts) m_parts->ShowHistory();
}

// A captureless lambda serves as the dialog procedure; OK or Cancel ends the box.
void CNorvikDlg::ShowAbout() {
  DialogBoxParamW(m_instance, MAKEINTRESOURCEW(IDD_ABOUTBOX), Hwnd(),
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

// RestoredPlacement weighs the saved "hispos" against the current rectangle and the work area;
// with no result the window stays where it is, and only its position ever changes.
void CNorvikDlg::RestorePosition() {
  RECT w{}, work{};
  GetWindowRect(Hwnd(), &w);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  if (auto r = RestoredPlacement(m_core.Profile().hispos, Rect{w.left, w.top, w.right, w.bottom},
                                 Rect{work.left, work.top, work.right, work.bottom}))
    SetWindowPos(Hwnd(), nullptr, r->left, r->top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace tovik
