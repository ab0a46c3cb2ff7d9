// The history window: shows the history tree model in its list, runs the player, and
// carries out the row actions through the store, the shell and the Skype source's port.
#include "history/win32/DlgRecHistory.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <algorithm>
#include <cwchar>

#include "base/UiPort.h"
#include "base/win32/Handle.h"
#include "history/HistoryEdits.h"
#include "pictures.h"
#include "resource.h"
#include "skype/SkypeActions.h"
// The search, the note and the copy.
#include "base/SystemError.h"
#include "history/HistoryNotes.h"
#include "history/win32/DlgNote.h"
#include "audio/format/RecordingFormat.h"
#include "history/Conversion.h"
#include "history/win32/DlgConvert.h"
#include "ui/DpiScale.h"
#include "ui/win32/Dpi.h"
#include "ui/win32/Skin.h"

namespace tovik {
namespace {

constexpr COLORREF FromRgb(unsigned v) { return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF); }
constexpr COLORREF kBody = FromRgb(SKIN_BODY_RGB);
constexpr COLORREF kHeader = FromRgb(SKIN_HEADER_RGB);
constexpr int kBottomRow = 27;   // the player's row, this far above the bottom edge
constexpr int kBelowTree = 30;   // the tree ends this far above the bottom edge
constexpr int kSpeakerFromRight = 110;
constexpr int kButton = 24;

// Only an existing regular file, named by a full path, goes to the recycle bin: never a
// folder, a device or a name the shell would read as a pattern or relative to wherever
// the program happens to run. No confirmation, progress or error display.
// True when the file went (it is no longer there afterwards).
bool RecycleFile(HWND owner, const std::wstring& path) {
  if (path.empty() || PathIsRelativeW(path.c_str())) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
    return false;
  const std::wstring list = RecyclePathList(path);
  if (list.empty()) return false;
  SHFILEOPSTRUCTW op{};
  op.hwnd = owner;
  op.wFunc = FO_DELETE;
  op.pFrom = list.c_str();
  op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI | FOF_FILESONLY;
  return SHFileOperationW(&op) == 0 && !op.fAnyOperationsAborted &&
         GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
}

}  // namespace

CDlgRecHistory::CDlgRecHistory(HINSTANCE instance, Services services)
    : m_instance(instance), m_services(std::move(services)) {
  if (!m_services.now) m_services.now = [] { return static_cast<std::int64_t>(time(nullptr)); };
  m_model = std::make_unique<CHistoryTreeModel>(m_services.now(), SystemLocalTime, m_services.formatNames);
}

CDlgRecHistory::~CDlgRecHistory() {
  // Destroyed here, while the handlers still belong to this object.
  if (Hwnd()) DestroyWindow(Hwnd());
}

bool CDlgRecHistory::Create(HWND owner) { return CreateModeless(m_instance, IDD_HISTORY, owner); }

INT_PTR CDlgRecHistory::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      const BOOL focusSet = OnInitDialog();
      InitFindAndKeys();
      return focusSet;
    }
    case WM_DESTROY:
      OnDestroy();
      return TRUE;
    case WM_CLOSE:
      ShowWindow(Hwnd(), SW_HIDE);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDC_HIS_SEARCH) {
        if (HIWORD(wParam) == EN_CHANGE) OnSearchChanged();
        return TRUE;
      }
      OnCommand(LOWORD(wParam));
      return TRUE;
    case WM_SIZE:
      Layout();
      return TRUE;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      info->ptMinTrackSize.x = S(kMinWidth);
      info->ptMinTrackSize.y = S(kMinHeight);
      return TRUE;
    }
    case WM_DPICHANGED: {
      // A window the user sizes: it takes the rectangle Windows suggests as it is.
      SetScale(SkinScaleForDpi(LOWORD(wParam)));
      const Rect r = WindowRectOnDpiChange(SuggestedRect(lParam), 0, 0);
      SetWindowPos(Hwnd(), nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
      Layout();
      return TRUE;
    }
    case WM_LBUTTONDOWN:
      // The window's own background moves it, as a caption would.
      SendMessageW(Hwnd(), WM_NCLBUTTONDOWN, HTCAPTION, lParam);
      return TRUE;
    case WM_ERASEBKGND:
      SetWindowLongPtrW(Hwnd(), DWLP_MSGRESULT, TRUE);
      return TRUE;
    case WM_PAINT:
      PaintBackground();
      return TRUE;
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
      SetBkColor(reinterpret_cast<HDC>(wParam), kBody);
      return reinterpret_cast<INT_PTR>(m_bodyBrush.Get());
    case WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      for (CBitmapButton* b : {&m_close, &m_play, &m_stop, &m_speaker})
        if (b->Hwnd() == item.hwndItem) b->Draw(item);
      return TRUE;
    }
    case WM_NOTIFY:
      OnNotify(reinterpret_cast<const NMHDR*>(lParam));
      return TRUE;
    case WM_HSCROLL: {
      const HWND from = reinterpret_cast<HWND>(lParam);
      if (from == GetDlgItem(Hwnd(), IDC_HIS_POSITION)) OnPositionTrack(LOWORD(wParam));
      else if (from == GetDlgItem(Hwnd(), IDC_HIS_VOLUME))
        m_player.SetVolume(static_cast<int>(SendMessageW(from, TBM_GETPOS, 0, 0)) * 100);
      return TRUE;
    }
    case WM_TIMER:
      if (wParam == kPositionTimer) OnPositionTimer();
      return TRUE;
    case WM_HISTORY_DELETE:
      OnDelete(static_cast<ItemId>(wParam), static_cast<ItemId>(lParam));
      return TRUE;
    case WM_HISTORY_REVEAL:
      OnReveal(static_cast<ItemId>(wParam), static_cast<ItemId>(lParam));
      return TRUE;
    case WM_HISTORY_MENU:
      OnMenu(static_cast<ItemId>(wParam), static_cast<ItemId>(lParam));
      return TRUE;
    case WM_HISTORY_MENU_KEYS: {
      const ItemId item = static_cast<ItemId>(wParam), id = static_cast<ItemId>(lParam);
      RECT row{};
      if (StillThere(item, id) && m_tree.RowRect(id, row)) ShowRowMenu(item, id, POINT{row.left + 60, row.bottom});
      return TRUE;
    }
    case WM_HISTORY_NOTE:
      OnEditNote(static_cast<ItemId>(wParam), static_cast<ItemId>(lParam));
      return TRUE;
    case WM_HISTORY_PLAYROW:
      OnPlayRow(static_cast<ItemId>(wParam), static_cast<ItemId>(lParam));
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL CDlgRecHistory::OnInitDialog() {
  const HWND w = Hwnd();
  LONG style = GetWindowLongW(w, GWL_STYLE);
  style = (style & ~WS_CAPTION) | WS_MINIMIZEBOX;
  SetWindowLongW(w, GWL_STYLE, style);
  m_scale = WindowSkinScale(w);
  SetWindowPos(w, nullptr, 0, 0, S(470), S(340), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);

  m_bodyBrush = CBrush(CreateSolidBrush(kBody));
  LoadScaled();
  m_tips.Create(w);
  const struct {
    CBitmapButton* button;
    int id;
    const CPictureSet* pictures;
  } buttons[] = {{&m_close, IDC_HIS_CLOSE, &m_closePictures},
                 {&m_play, IDC_HIS_PLAY, &m_playPictures},
                 {&m_stop, IDC_HIS_STOP, &m_stopPictures},
                 {&m_speaker, IDC_HIS_SPEAKER, &m_speakerPictures}};
  for (const auto& b : buttons) {
    b.button->Attach(GetDlgItem(w, b.id));
    b.button->SetPictures(b.pictures);
    if (b.id != IDC_HIS_SPEAKER) m_tips.Add(b.button->Hwnd());
  }
  EnableWindow(m_play.Hwnd(), FALSE);
  EnableWindow(m_stop.Hwnd(), FALSE);

  m_player.SetVolume(1000);
  const HWND volume = GetDlgItem(w, IDC_HIS_VOLUME);
  SendMessageW(volume, TBM_SETRANGE, FALSE, MAKELPARAM(0, 10));
  SendMessageW(volume, TBM_SETPOS, TRUE, 10);

  m_tree.Create(w, IDC_HIS_TREE, m_instance, m_model.get(), m_services.now, [this] { UpdatePlayEnabled(); });
  m_tree.SetScale(m_scale);

  // Its place follows the main window's (below it, or above the docked strip); it keeps
  // none of its own, so "hispos" stays the main window's alone.
  Layout();
  return TRUE;
}

int CDlgRecHistory::S(int length) const { return ScaleLength(length, m_scale); }

void CDlgRecHistory::LoadScaled() {
  // Replaced in place: the buttons keep pointing at the same sets.
  m_titleFont = CFont(CreateFontW(-S(13), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                  CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Arial"));
  m_closePictures = CPictureSet::LoadScaled(m_instance, m_scale, IDB_SET_CLOSEAD);
  m_playPictures = CPictureSet::LoadScaled(m_instance, m_scale, IDB_SET_HPLAY);
  m_pausePictures = CPictureSet::LoadScaled(m_instance, m_scale, IDB_SET_HPAUSE);
  m_stopPictures = CPictureSet::LoadScaled(m_instance, m_scale, IDB_SET_HSTOP);
  m_speakerPictures =
      CPictureSet::LoadScaled(m_instance, m_scale, IDB_HIS_SPEAKER, IDB_HIS_SPEAKER, IDB_HIS_SPEAKER, IDB_HIS_SPEAKER);
}

void CDlgRecHistory::SetScale(int scalePercent) {
  if (scalePercent == m_scale) return;
  m_scale = scalePercent;
  LoadScaled();
  m_tree.SetScale(scalePercent);
  for (CBitmapButton* b : {&m_close, &m_play, &m_stop, &m_speaker}) InvalidateRect(b->Hwnd(), nullptr, FALSE);
}

void CDlgRecHistory::OnDestroy() {
  KillTimer(Hwnd(), kPositionTimer);
  m_player.Close();
  m_close.Detach();
  m_play.Detach();
  m_stop.Detach();
  m_speaker.Detach();
}

void CDlgRecHistory::Layout() {
  const HWND w = Hwnd();
  RECT c{};
  GetClientRect(w, &c);
  const int width = c.right, height = c.bottom;
  const int row = height - S(kBottomRow);
  const auto place = [w](int id, int x, int y, int cx, int cy) {
    SetWindowPos(GetDlgItem(w, id), nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
  };
  const int title = S(kTitleHeight), button = S(kButton), speaker = S(kSpeakerFromRight);
  place(IDC_HIS_CLOSE, width - title, 0, title, title);
  // The search box in the title bar, right of "History".
  place(IDC_HIS_SEARCH, S(70), S(2), std::max(S(60), width - title - S(6 + 70)), title - S(4));
  place(IDC_HIS_TREE, 0, title, width, height - title - S(kBelowTree));
  place(IDC_HIS_PLAY, S(6), row, button, button);
  place(IDC_HIS_STOP, S(34), row, button, button);
  place(IDC_HIS_POSITION, S(62), row, width - speaker - S(8 + 62), button);
  place(IDC_HIS_SPEAKER, width - speaker, row + S(2), S(20), S(20));
  place(IDC_HIS_VOLUME, width - speaker + S(24), row, speaker - S(30), button);
  InvalidateRect(w, nullptr, TRUE);
}

void CDlgRecHistory::PaintBackground() {
  PaintBuffered(Hwnd(), [&](HDC dc) {
    RECT c{};
    GetClientRect(Hwnd(), &c);
    FillRect(dc, &c, m_bodyBrush.Get());
    RECT bar{0, 0, c.right, S(kTitleHeight)};
    CBrush header(CreateSolidBrush(kHeader));
    FillRect(dc, &bar, header.Get());
    CSelect font(dc, m_titleFont.Get());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(250, 251, 252));
    RECT text{S(10), 0, c.right - S(kTitleHeight), S(kTitleHeight)};
    DrawTextW(dc, L"History", -1, &text, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  });
}

void CDlgRecHistory::OnCommand(UINT id) {
  switch (id) {
    case IDC_HIS_CLOSE:
    case IDOK:
    case IDCANCEL:
      ShowWindow(Hwnd(), SW_HIDE);
      break;
    case IDC_HIS_PLAY:
      OnPlay();
      break;
    case IDC_HIS_STOP:
      OnStop();
      break;
    default:
      break;
  }
}

void CDlgRecHistory::OnNotify(const NMHDR* header) { m_tips.OnNotify(header); }

// ---- rows ----------------------------------------------------------------------------

void CDlgRecHistory::BeginFill() {
  m_filling = true;
  m_model->BeginFill();
}

void CDlgRecHistory::EndFill() {
  m_filling = false;
  m_model->EndFill();
  m_tree.Rebuild();
}

void CDlgRecHistory::InsertRecord(const CRecordItem& record) {
  m_model->InsertRecord(record);
  // The rows are laid out once at the end of a fill, else after each record.
  if (!m_filling) m_tree.Rebuild();
}

void CDlgRecHistory::RefreshTotals() {
  // The model keeps the counts as records come and go; the top row shows them.
  m_tree.InvalidateTop();
}

bool CDlgRecHistory::StillThere(ItemId item, ItemId id) const {
  return item && item == id && m_model->KindOf(id) == CHistoryTreeModel::Kind::Recording;
}

CDlgRecHistory::ItemId CDlgRecHistory::SelectedRecording() const {
  const ItemId id = m_tree.Selected();
  return StillThere(id, id) ? id : 0;
}

void CDlgRecHistory::UpdatePlayEnabled() {
  // While something plays or is paused, Play is the Pause / Resume button and stays.
  if (!m_playback.PlayEnabledForSelection()) return;
  EnableWindow(m_play.Hwnd(), SelectedRecording() != 0);
}

// ---- row actions -----------------------------------------------------------------------

void CDlgRecHistory::OnMenu(ItemId item, ItemId id) {
  if (!StillThere(item, id)) return;
  POINT p{};
  GetCursorPos(&p);
  ShowRowMenu(item, id, p);
}

void CDlgRecHistory::ShowRowMenu(ItemId item, ItemId id, POINT p) {
  if (!StillThere(item, id)) return;
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  AppendMenuW(menu, MF_STRING, ID_HIS_PLAYSTOP, m_playback.ShowsStop() ? L"Stop" : L"Play");
  AppendMenuW(menu, MF_STRING, ID_HIS_CALL, L"Call");
  AppendMenuW(menu, MF_STRING, ID_HIS_SENDIM, L"Send IM");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, ID_HIS_OPEN, L"Open");
  AppendMenuW(menu, MF_STRING, ID_HIS_DELETE, L"Delete");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, ID_HIS_NOTE, L"&Edit note...\tF2");
  AppendMenuW(menu, MF_STRING, ID_HIS_SAVECOPY, L"Save a &copy...");
  // Converting: this recording, or every recording of its day not yet in Opus.
  const std::vector<ItemId> day = ToConvert(m_model->RecordingsOf(m_model->DayOf(id)));
  const bool convertible = !ToConvert({id}).empty();
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING | (convertible ? 0 : MF_GRAYED), ID_HIS_CONVERT, L"Convert to &Opus...");
  if (day.size() > 1)
    AppendMenuW(menu, MF_STRING, ID_HIS_CONVERT_DAY,
                (L"Convert the day's " + std::to_wstring(day.size()) + L" recordings to Opus...").c_str());
  SetForegroundWindow(Hwnd());
  const UINT cmd = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, p.x, p.y, 0, Hwnd(), nullptr));
  DestroyMenu(menu);
  // The menu's own loop ran: the row may have gone meanwhile.
  if (!StillThere(item, id)) return;
  switch (cmd) {
    case ID_HIS_PLAYSTOP:
      if (m_playback.ShowsStop()) OnStop();
      else OnPlay();
      break;
    case ID_HIS_CALL:
      OnCall(id);
      break;
    case ID_HIS_SENDIM:
      OnSendIm(id);
      break;
    case ID_HIS_OPEN:
      PostMessageW(Hwnd(), WM_HISTORY_REVEAL, static_cast<WPARAM>(item), static_cast<LPARAM>(id));
      break;
    case ID_HIS_DELETE:
      PostMessageW(Hwnd(), WM_HISTORY_DELETE, static_cast<WPARAM>(item), static_cast<LPARAM>(id));
      break;
    case ID_HIS_NOTE:
      PostMessageW(Hwnd(), WM_HISTORY_NOTE, static_cast<WPARAM>(item), static_cast<LPARAM>(id));
      break;
    case ID_HIS_SAVECOPY:
      OnSaveCopy(id);
      break;
    case ID_HIS_CONVERT:
      OnConvert(ToConvert({id}));
      break;
    case ID_HIS_CONVERT_DAY:
      OnConvert(day);
      break;
    default:
      break;
  }
}

void CDlgRecHistory::OnDelete(ItemId item, ItemId id) {
  if (!StillThere(item, id)) return;
  if (MessageBoxW(Hwnd(), L"Are you sure you want to delete the selected item?", kProductTitle,
                  MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  // The box ran its own loop: a second request for the same row may have been served.
  if (!StillThere(item, id)) return;
  const DeletedRecording gone = DeleteRecording(m_services.store, *m_model, id);
  // Only a record that is gone from the store loses its row and its file.
  if (gone.result == StoreResult::Unchanged) return;
  const CRecordItem& record = gone.record;

  // The record goes as asked; its file only when it is one of our recordings that nothing
  // else names, and where the bin takes it.
  if (m_services.fileToRecycle) {
    if (const std::optional<std::wstring> target = m_services.fileToRecycle(record.file)) RecycleRecording(*target);
  }

  if (m_current == id) m_current = 0;
  m_tree.Rebuild();
  RefreshTotals();
  UpdatePlayEnabled();
  if (gone.result == StoreResult::Unsaved)
    MessageBoxW(Hwnd(),
                L"The history file could not be written. The deletion is kept and written with the next change "
                L"or when the program ends.",
                kProductTitle, MB_OK | MB_ICONWARNING);
}

bool CDlgRecHistory::RecycleRecording(const std::wstring& file) {
  if (m_player.HasMedia() && _wcsicmp(m_player.File().c_str(), file.c_str()) == 0) {
    // The player holds the file open; it lets go before the file moves.
    KillTimer(Hwnd(), kPositionTimer);
    m_playback.OnStop();
    m_player.Close();
    SendDlgItemMessageW(Hwnd(), IDC_HIS_POSITION, TBM_SETPOS, TRUE, 0);
    EnableWindow(m_stop.Hwnd(), FALSE);
    ShowPlayPicture(false);
  }
  return RecycleFile(Hwnd(), file);
}

void CDlgRecHistory::OnRecordAdded(const RecordEvent& event) {
  if (!FollowAdded(*m_model, event.record)) return;
  // Inside a fill the rows are laid out once at its end.
  if (!m_filling) m_tree.Rebuild();
  RefreshTotals();
  UpdatePlayEnabled();
}

void CDlgRecHistory::OnRecordChanged(const RecordEvent& event) {
  const ItemId id = FollowChanged(*m_model, event.record);
  if (!id) return;
  // A search may now find the row, or no longer find it.
  m_tree.Rebuild();
  m_tree.InvalidateItem(id);
  RefreshTotals();
  UpdatePlayEnabled();
}

void CDlgRecHistory::OnRecordRemoved(const RecordEvent& event) {
  const ItemId id = FollowRemoved(*m_model, event.record);
  if (!id) return;
  if (m_current == id) m_current = 0;
  m_tree.Rebuild();
  RefreshTotals();
  UpdatePlayEnabled();
}

void CDlgRecHistory::OnReveal(ItemId item, ItemId id) {
  if (!StillThere(item, id)) return;
  // Unicode all the way: a partner's name outside the ANSI code page stays intact.
  std::wstring line = RevealCommandLine(m_model->Record(id)->file);
  if (line.empty()) return;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION pi{};
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    // Nothing waits for Explorer: both handles go at once.
    CHandle thread(pi.hThread), process(pi.hProcess);
  }
}

void CDlgRecHistory::OnCall(ItemId id) {
  const CRecordItem* record = m_model->Record(id);
  if (m_services.skype && record) m_services.skype->CallBack(record->name);
}

void CDlgRecHistory::OnSendIm(ItemId id) {
  const CRecordItem* record = m_model->Record(id);
  // A second Send IM while the new chat is awaited does nothing.
  if (m_services.skype && record) m_services.skype->OpenChat(record->name);
}

// ---- player --------------------------------------------------------------------------

void CDlgRecHistory::ShowPlayPicture(bool pause) {
  m_play.SetPictures(pause ? &m_pausePictures : &m_playPictures);
  m_play.SetName(pause ? L"Pause" : L"Play");
  InvalidateRect(m_play.Hwnd(), nullptr, FALSE);
}

void CDlgRecHistory::OnPlay() {
  switch (m_playback.OnPlay()) {
    case CHistoryPlayback::PlayAction::Pause:
      m_player.Pause();
      ShowPlayPicture(false);
      KillTimer(Hwnd(), kPositionTimer);
      return;
    case CHistoryPlayback::PlayAction::Resume:
      m_player.Play();
      ShowPlayPicture(true);
      SetTimer(Hwnd(), kPositionTimer, kPositionPeriodMs, nullptr);
      return;
    case CHistoryPlayback::PlayAction::Open:
      break;
  }
  std::wstring path;
  if (const ItemId id = SelectedRecording()) {
    path = m_model->Record(id)->file;
    m_current = id;
  }
  if (path.empty()) {
    const std::wstring text = L"'" + path + L"' file not found!";
    MessageBoxW(Hwnd(), text.c_str(), kProductTitle, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  m_player.Close();
  m_player.SetVolume(static_cast<int>(SendDlgItemMessageW(Hwnd(), IDC_HIS_VOLUME, TBM_GETPOS, 0, 0)) * 100);
  std::wstring error;
  if (!m_player.Open(path, error)) {
    // Told, and nothing plays: never silence that reads as playing.
    const std::wstring text = L"'" + path + L"' cannot be played. " + error;
    MessageBoxW(Hwnd(), text.c_str(), kProductTitle, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  ShowPlayPicture(true);
  const long length = m_player.Length();
  const HWND position = GetDlgItem(Hwnd(), IDC_HIS_POSITION);
  SendMessageW(position, TBM_SETRANGEMIN, FALSE, 0);
  SendMessageW(position, TBM_SETRANGEMAX, TRUE, length > 0 ? length : 0);
  SendMessageW(position, TBM_SETPOS, TRUE, 0);
  SetTimer(Hwnd(), kPositionTimer, kPositionPeriodMs, nullptr);
  m_playback.Opened(length);
  m_player.Play();
  EnableWindow(m_stop.Hwnd(), TRUE);
  EnableWindow(m_play.Hwnd(), TRUE);
}

void CDlgRecHistory::OnStop() {
  if (m_playback.OnStop()) {
    KillTimer(Hwnd(), kPositionTimer);
    m_player.Pause();
    m_player.Home();
  }
  SendDlgItemMessageW(Hwnd(), IDC_HIS_POSITION, TBM_SETPOS, TRUE, 0);
  EnableWindow(m_stop.Hwnd(), FALSE);
  ShowPlayPicture(false);
  EnableWindow(m_play.Hwnd(), SelectedRecording() != 0);
}

void CDlgRecHistory::OnPositionTimer() {
  const long position = m_player.Position();
  SendDlgItemMessageW(Hwnd(), IDC_HIS_POSITION, TBM_SETPOS, TRUE, position);
  if (!m_playback.OnPosition(position, m_player.IsStopped())) return;
  // Played to its end.
  KillTimer(Hwnd(), kPositionTimer);
  m_player.Home();
  SendDlgItemMessageW(Hwnd(), IDC_HIS_POSITION, TBM_SETPOS, TRUE, 0);
  ShowPlayPicture(false);
  EnableWindow(m_stop.Hwnd(), FALSE);
  UpdatePlayEnabled();
  if (m_current && MarkPlayedToEnd(m_services.store, *m_model, m_current)) {
    m_tree.InvalidateItem(m_current);
    RefreshTotals();
  }
}

void CDlgRecHistory::OnPositionTrack(int code) {
  // When the user lets go of the slider.
  if (code != TB_ENDTRACK || !m_player.HasMedia()) return;
  const long position = static_cast<long>(SendDlgItemMessageW(Hwnd(), IDC_HIS_POSITION, TBM_GETPOS, 0, 0));
  m_player.Seek(position);
  if (m_playback.GetState() == CHistoryPlayback::Playing) m_player.Play();
}

// ---- converting to Opus ----------------------------------------------------------------

std::vector<CDlgRecHistory::ItemId> CDlgRecHistory::ToConvert(const std::vector<ItemId>& ids) const {
  const RecordingFormat& opus = FormatOf(RecordingFormatId::Opus);
  std::vector<ItemId> out;
  for (const ItemId id : ids) {
    const CRecordItem* r = m_model->Record(id);
    if (r && !r->file.empty() && FormatOfFile(r->file) != &opus) out.push_back(id);
  }
  return out;
}

void CDlgRecHistory::OnConvert(const std::vector<ItemId>& ids) {
  std::vector<CRecordItem> records;
  for (const ItemId id : ids)
    if (const CRecordItem* r = m_model->Record(id)) records.push_back(*r);
  if (records.empty()) return;
  // The player lets go of a file it holds: the file goes to the bin once converted.
  for (const CRecordItem& r : records) {
    if (m_player.HasMedia() && _wcsicmp(m_player.File().c_str(), r.file.c_str()) == 0) {
      OnStop();
      m_player.Close();
    }
  }
  const RecordingFormat& opus = FormatOf(RecordingFormatId::Opus);
  const int kbps = m_services.opusBitrateKbps ? m_services.opusBitrateKbps() : BitrateOf(opus, opus.defaultBitrateIndex);
  CDlgConvert box(m_services.store, records, kbps);
  const std::vector<ConversionOutcome> outcomes = box.Run(m_instance, Hwnd());

  std::wstring failures;
  bool unsaved = false;
  for (size_t i = 0; i < records.size() && i < outcomes.size(); ++i) {
    const CRecordItem& old = records[i];
    const ConversionOutcome& out = outcomes[i];
    if (out.end == ConversionEnd::Failed) failures += L"\n'" + old.file + L"': " + out.error;
    if (out.end != ConversionEnd::Converted) continue;
    unsaved = unsaved || out.stored == StoreResult::Unsaved;
    const ItemId id = m_model->Find(old.name, old.time);
    if (const CRecordItem* shown = m_model->Record(id); shown && SameFilePath(shown->file, old.file))
      m_model->SetFile(id, out.file);
    // The old file goes as a deleted recording's does: only ours, named by no record now.
    if (m_services.fileToRecycle) {
      if (const std::optional<std::wstring> target = m_services.fileToRecycle(old.file)) RecycleRecording(*target);
    }
  }
  m_tree.Rebuild();
  RefreshTotals();
  UpdatePlayEnabled();
  if (!failures.empty()) {
    const std::wstring text = L"Not converted:" + failures;
    MessageBoxW(Hwnd(), text.c_str(), kProductTitle, MB_OK | MB_ICONEXCLAMATION);
  }
  if (unsaved)
    MessageBoxW(Hwnd(),
                L"The history file could not be written. The new file names are kept and written with the next "
                L"change or when the program ends.",
                kProductTitle, MB_OK | MB_ICONWARNING);
}

// ---- search, note, copy, keyboard -----------------------------------------------------

void CDlgRecHistory::InitFindAndKeys() {
  const HWND search = GetDlgItem(Hwnd(), IDC_HIS_SEARCH);
  SendMessageW(search, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(L"Search recordings"));
  // Tab order: the search box, the list, then the player's row and the close button.
  SetWindowPos(m_tree.Hwnd(), search, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  m_keys.Install(Hwnd(), [this](const MSG& msg) { return OnShortcut(msg); });
  Layout();
}

void CDlgRecHistory::OnSearchChanged() {
  const HWND search = GetDlgItem(Hwnd(), IDC_HIS_SEARCH);
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(search)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(search, text.data(), static_cast<int>(text.size()))));
  const bool was = m_model->Filtered();
  m_model->SetFilter(text);
  if (!was && !m_model->Filtered()) return;  // blanks only: nothing changed
  m_tree.Rebuild();
  m_tree.ShowTop();
  RefreshTotals();
  UpdatePlayEnabled();
}

bool CDlgRecHistory::OnShortcut(const MSG& msg) {
  if (msg.message != WM_KEYDOWN) return false;
  const HWND search = GetDlgItem(Hwnd(), IDC_HIS_SEARCH);
  const bool control = GetKeyState(VK_CONTROL) < 0;
  if ((msg.wParam == 'F' && control) || msg.wParam == VK_F3) {
    SetFocus(search);
    SendMessageW(search, EM_SETSEL, 0, -1);
    return true;
  }
  if (msg.hwnd != search) return false;
  if (msg.wParam == VK_ESCAPE && GetWindowTextLengthW(search) > 0) {
    // Escape clears the search first; a second one closes the window as usual.
    SetWindowTextW(search, L"");
    return true;
  }
  if (msg.wParam == VK_RETURN || msg.wParam == VK_DOWN) {
    // On to the rows found.
    SetFocus(m_tree.Hwnd());
    return true;
  }
  return false;
}

void CDlgRecHistory::OnPlayRow(ItemId item, ItemId id) {
  if (!StillThere(item, id)) return;
  if (m_playback.ShowsStop()) OnStop();
  m_tree.Select(id);
  OnPlay();
}

void CDlgRecHistory::OnEditNote(ItemId item, ItemId id) {
  if (!StillThere(item, id)) return;
  std::wstring note = m_model->Record(id)->note;
  CDlgNote box;
  if (!box.Run(m_instance, Hwnd(), note)) return;
  // The box ran its own loop: the row may have gone meanwhile.
  if (!StillThere(item, id)) return;
  const NoteEdit result = EditNote(m_services.store, *m_model, id, note);
  if (result == NoteEdit::Same) return;
  if (result == NoteEdit::TooLong || result == NoteEdit::NotFound) {
    // The box lets a note through only when it fits, so this is a record gone meanwhile.
    MessageBoxW(Hwnd(), L"The note could not be saved: the recording is no longer in the history.", kProductTitle,
                MB_OK | MB_ICONWARNING);
    return;
  }
  // A search may now find the row, or no longer find it.
  m_tree.Rebuild();
  m_tree.InvalidateItem(id);
  RefreshTotals();
  UpdatePlayEnabled();
  if (result == NoteEdit::Unsaved)
    MessageBoxW(Hwnd(),
                L"The history file could not be written. The note is kept and written with the next change "
                L"or when the program ends.",
                kProductTitle, MB_OK | MB_ICONWARNING);
}

void CDlgRecHistory::OnSaveCopy(ItemId id) {
  const CRecordItem* found = m_model->Record(id);
  if (!found) return;
  const CRecordItem record = *found;
  if (record.file.empty() || GetFileAttributesW(record.file.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const std::wstring text = L"'" + record.file + L"' file not found!";
    MessageBoxW(Hwnd(), text.c_str(), kProductTitle, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  // Room for the longest path the shell can give back.
  std::wstring buffer(32768, L'\0');
  const std::wstring offered = CopyFileName(record.file, record.name, record.time);
  offered.copy(buffer.data(), std::min(offered.size(), buffer.size() - 1));
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = Hwnd();
  ofn.lpstrFilter = L"MP3 files (*.mp3)\0*.mp3\0All files (*.*)\0*.*\0";
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = static_cast<DWORD>(buffer.size());
  ofn.lpstrTitle = L"Save a copy";
  ofn.lpstrDefExt = L"mp3";
  ofn.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
  if (!GetSaveFileNameW(&ofn)) return;
  const std::wstring target(buffer.c_str());

  // The recording itself is never the target: copying a file onto itself empties it.
  const auto fullPath = [](const std::wstring& path) {
    std::wstring full(32768, L'\0');
    const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    full.resize(n < full.size() ? n : 0);
    return full.empty() ? path : full;
  };
  if (SameFilePath(fullPath(record.file), fullPath(target))) {
    MessageBoxW(Hwnd(), L"The copy would replace the recording itself. Choose another name or folder.",
                kProductTitle, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (!CopyFileW(record.file.c_str(), target.c_str(), FALSE)) {
    const DWORD error = GetLastError();
    const std::wstring text = L"The copy could not be written to '" + target + L"': " + SystemErrorText(error);
    MessageBoxW(Hwnd(), text.c_str(), kProductTitle, MB_OK | MB_ICONWARNING);
  }
}

}  // namespace tovik
