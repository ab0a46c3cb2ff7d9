// The options dialog's Win32 half: the pages' controls, the device lists, the folder
// buttons and the tab strip. What each control means lives in settings/OptionsPages.
#include "settings/win32/DlgOptions.h"

#include <commctrl.h>
#include <shlobj.h>
#include <shellapi.h>

#include <algorithm>

#include "base/UiPort.h"
#include "base/win32/CoTaskMem.h"
#include "history/Retention.h"
#include "resource.h"

namespace tovik {

// The build fails if the shared control table's ids and the resource ids stop naming the same
// controls.
static_assert(options_id::kMicList == IDC_OPT_MIC && options_id::kSpeakerList == IDC_OPT_SPK &&
                  options_id::kFolderEdit == IDC_OPT_FOLDER && options_id::kBrowseFolder == IDC_OPT_BROWSE &&
                  options_id::kOpenFolder == IDC_OPT_OPEN && options_id::kAutoRecord == IDC_OPT_AUTOREC &&
                  options_id::kGeneralPage == IDD_GENERAL_SETTINGS &&
                  options_id::kRecordingPage == IDD_RECORDING_SETTINGS &&
                  options_id::kQualityPage == IDD_ADVANCE_SETTINGS && options_id::kModeFirst == IDC_OPT_MONO &&
                  options_id::kBitRateFirst == IDC_OPT_BITRATE32 && options_id::kSampleRateFirst == IDC_OPT_RATE16000 &&
                  options_id::kDeleteOld == IDC_OPT_DELETEOLD && options_id::kKeepDays == IDC_OPT_KEEPDAYS &&
                  options_id::kFormatFirst == IDC_OPT_FORMAT_MP3 && options_id::kOpusBitRateFirst == IDC_OPT_OPUS24 &&
                  options_id::kUpdateCheck == IDC_OPT_UPDATECHECK,
              "the page templates and the control table name the same controls");

namespace {

constexpr const wchar_t* kFolderPickerTitle = L"Select recording folder";

// Allocates room for the terminator, then shrinks to the count GetWindowTextW copied, so the
// result holds no trailing null. An empty control gives an empty string.
std::wstring ItemText(HWND dialog, int id) {
  HWND c = GetDlgItem(dialog, id);
  std::wstring s(static_cast<std::size_t>(GetWindowTextLengthW(c)) + 1, L'\0');
  s.resize(static_cast<std::size_t>(GetWindowTextW(c, s.data(), static_cast<int>(s.size()))));
  return s;
}

// The folder picker opens at the folder the page shows.
int CALLBACK PickerStarts(HWND picker, UINT msg, LPARAM, LPARAM start) {
  // start is the folder text pointer BrowseFolder passes as lParam. TRUE tells the picker it is a
  // path rather than an id list. A null start leaves the picker's own starting place.
  if (msg == BFFM_INITIALIZED && start) SendMessageW(picker, BFFM_SETSELECTIONW, TRUE, start);
  return 0;
}

}  // namespace

// ---- pages ----------------------------------------------------------------------------

INT_PTR CDlgSettingsPage::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  // On WM_INITDIALOG the table's checks are set before OnInit, so page setup that reads them, such
  // as EnableKeepDays reading the delete-old box, sees the profile's state.
  switch (msg) {
    case WM_INITDIALOG:
      ShowProfile();
      OnInit();
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      // A table control writes the profile first and is then touched so Cancel can put it back.
      // OnOtherCommand still runs for it, for example so a delete-old click enables or disables
      // the days box.
      if (code == BN_CLICKED && FindOptionControl(id)) {
        WriteClick(m_profile, id, IsDlgButtonChecked(Hwnd(), id) == BST_CHECKED);
        Touch(FindOptionControl(id)->setting);
        OnOtherCommand(id, code);  // what else the page shows for it
        return TRUE;
      }
      return OnOtherCommand(id, code) ? TRUE : FALSE;
    }
    case WM_NOTIFY:
      OnNotify(*reinterpret_cast<const NMHDR*>(lParam));
      return FALSE;
    default:
      return FALSE;
  }
}

// Sets every table control of this page from the profile. Controls outside the table are left to
// the page's OnInit.
void CDlgSettingsPage::ShowProfile() {
  for (const OptionControl& c : OptionControlsOfPage(m_template))
    CheckDlgButton(Hwnd(), c.id, ShowsChecked(m_profile, c) ? BST_CHECKED : BST_UNCHECKED);
}

CDlgGeneralSettings::CDlgGeneralSettings(CGeneralProfile& profile)
    : CDlgSettingsPage(IDD_GENERAL_SETTINGS, profile) {}

CDlgAdvanceSettings::CDlgAdvanceSettings(CGeneralProfile& profile)
    : CDlgSettingsPage(IDD_ADVANCE_SETTINGS, profile) {}

CDlgRecordingSettings::CDlgRecordingSettings(CGeneralProfile& profile, CEndpointList& endpoints,
                                             CCaptureRestart& restart)
    : CDlgSettingsPage(IDD_RECORDING_SETTINGS, profile), m_endpoints(endpoints), m_restart(restart) {}

// Fills the folder box, the device lists, the program list and the days box from the profile and
// endpoint list as they stand when the page is created.
void CDlgRecordingSettings::OnInit() {
  SetDlgItemTextW(Hwnd(), IDC_OPT_FOLDER, m_profile.sfolder.Get().c_str());
  FillDeviceLists();
  FillProgramList();
  ShowKeepDays();
}

// The text limit of 4 matches the four-digit limit in KeepDaysEntered.
void CDlgRecordingSettings::ShowKeepDays() {
  SendDlgItemMessageW(Hwnd(), IDC_OPT_KEEPDAYS_SPIN, UDM_SETRANGE32, kKeepDaysMin, kKeepDaysMax);
  SendDlgItemMessageW(Hwnd(), IDC_OPT_KEEPDAYS, EM_LIMITTEXT, 4, 0);
  // The flag makes OnOtherCommand ignore the EN_CHANGE this SetDlgItemInt raises, so showing a
  // value is not taken as the user entering it.
  m_showingDays = true;
  SetDlgItemInt(Hwnd(), IDC_OPT_KEEPDAYS, static_cast<UINT>(KeepDaysFrom(m_profile.keepdays)), FALSE);
  m_showingDays = false;
  EnableKeepDays();
}

void CDlgRecordingSettings::EnableKeepDays() {
  // The number means something only while deleting is on.
  const bool on = IsDlgButtonChecked(Hwnd(), IDC_OPT_DELETEOLD) == BST_CHECKED;
  EnableWindow(GetDlgItem(Hwnd(), IDC_OPT_KEEPDAYS), on);
  EnableWindow(GetDlgItem(Hwnd(), IDC_OPT_KEEPDAYS_SPIN), on);
}

// The other-calls box is enabled only when call programs exist, and the list only while that box
// is on. Without call programs the list is left empty.
void CDlgRecordingSettings::FillProgramList() {
  HWND list = GetDlgItem(Hwnd(), IDC_OPT_PROGRAMS);
  const bool on = m_callPrograms && m_callPrograms->otherCalls;
  CheckDlgButton(Hwnd(), IDC_OPT_OTHERCALLS, on ? BST_CHECKED : BST_UNCHECKED);
  EnableWindow(GetDlgItem(Hwnd(), IDC_OPT_OTHERCALLS), m_callPrograms != nullptr);
  EnableWindow(list, on);
  if (!m_callPrograms) return;
  // Inserting items and setting their checks raise LVN_ITEMCHANGED. This flag makes OnNotify
  // ignore those notifications while filling.
  m_fillingPrograms = true;
  ListView_SetExtendedListViewStyle(list, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  RECT client{};
  GetClientRect(list, &client);
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  // The column spans the client width less a vertical scroll bar, so a scroll bar appearing does
  // not also need a horizontal one.
  column.cx = client.right - GetSystemMetrics(SM_CXVSCROLL);
  ListView_InsertColumn(list, 0, &column);
  for (std::size_t i = 0; i < m_programList.size(); ++i) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = static_cast<int>(i);
    item.pszText = const_cast<wchar_t*>(m_programList[i].label.c_str());
    // The item keeps its index into m_programList, which OnNotify uses to find the entry whatever
    // position the item has.
    item.lParam = static_cast<LPARAM>(i);
    const int at = ListView_InsertItem(list, &item);
    // The check is set at the position the insert returned, which is not assumed to equal i.
    if (at >= 0) ListView_SetCheckState(list, at, m_programList[i].on);
  }
  m_fillingPrograms = false;
}

void CDlgRecordingSettings::OnNotify(const NMHDR& header) {
  if (header.idFrom != IDC_OPT_PROGRAMS || header.code != LVN_ITEMCHANGED || m_fillingPrograms || !m_callPrograms)
    return;
  const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
  // Only a change of the check box (the state image) is a choice.
  if (!(change.uChanged & LVIF_STATE) || ((change.uNewState ^ change.uOldState) & LVIS_STATEIMAGEMASK) == 0) return;
  // An index outside m_programList is ignored rather than used.
  if (change.lParam < 0 || static_cast<std::size_t>(change.lParam) >= m_programList.size()) return;
  ProgramListEntry& entry = m_programList[static_cast<std::size_t>(change.lParam)];
  entry.on = ListView_GetCheckState(header.hwndFrom, change.iItem) != FALSE;
  // The choice goes straight to m_callPrograms. Cancel puts back the choices copied when the
  // dialog opened.
  m_callPrograms->Choose(entry.key, entry.on);
}

// Only entries EntryAt yields are copied, so positions in m_entries can differ from the endpoint
// list's. The combo item data and BuildDeviceLists both use m_entries positions.
void CDlgRecordingSettings::FillDeviceLists() {
  m_entries.clear();
  for (std::size_t i = 0; i < m_endpoints.Count(); ++i) {
    EndpointEntry e;
    if (m_endpoints.EntryAt(i, e)) m_entries.push_back(std::move(e));
  }
  const DeviceLists lists = BuildDeviceLists(m_entries, m_endpoints.GetMicName(), m_endpoints.GetSpeakerName());
  // A matching endpoint becomes the one in use, in memory only: no capture restarts here.
  if (lists.mic.matched) m_endpoints.SetMicId(m_entries[lists.mic.endpoints[*lists.mic.matched]].id);
  if (lists.speaker.matched) m_endpoints.SetSpeakerId(m_entries[lists.speaker.endpoints[*lists.speaker.matched]].id);
  FillList(IDC_OPT_MIC, lists.mic);
  FillList(IDC_OPT_SPK, lists.speaker);
}

void CDlgRecordingSettings::FillList(int listId, const DeviceListSide& side) {
  HWND list = GetDlgItem(Hwnd(), listId);
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  HDC dc = GetDC(list);
  // Text is measured with the combo's own font. The previous font is put back before the DC is
  // released.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)));
  std::vector<int> widths;
  for (std::size_t endpoint : side.endpoints) {
    const std::wstring& name = m_entries[endpoint].name;
    const LRESULT item = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    if (item < 0) continue;
    // The item data ties the combo item to its m_entries index, which OnDeviceChosen reads back.
    SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(item), static_cast<LPARAM>(endpoint));
    SIZE size{};
    GetTextExtentPoint32W(dc, name.c_str(), static_cast<int>(name.size()), &size);
    // The name plus the list's own margins, so the widest is not clipped.
    widths.push_back(size.cx + 2 * GetSystemMetrics(SM_CXEDGE) + 8);
  }
  SelectObject(dc, old);
  ReleaseDC(list, dc);
  if (!side.endpoints.empty()) SendMessageW(list, CB_SETCURSEL, side.selected, 0);
  // With no entries, the drop-down width falls back to the minimum.
  SendMessageW(list, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(DropDownWidth(widths)), 0);
}

bool CDlgRecordingSettings::OnOtherCommand(int id, int code) {
  switch (id) {
    case IDC_OPT_DELETEOLD:
      EnableKeepDays();
      return true;
    case IDC_OPT_KEEPDAYS:
      // Each accepted edit writes keepdays at once. For example, typing "3" then "36" writes 3 and
      // then 36, while EN_CHANGE raised by ShowKeepDays is skipped.
      if (code == EN_CHANGE && !m_showingDays) {
        // A box left empty or out of range changes nothing; leaving it shows the value kept.
        if (const auto days = KeepDaysEntered(ItemText(Hwnd(), IDC_OPT_KEEPDAYS))) {
          m_profile.keepdays = *days;
          Touch(L"keepdays");
        }
      } else if (code == EN_KILLFOCUS) {
        ShowKeepDays();
      }
      return true;
    case IDC_OPT_MIC:
    case IDC_OPT_SPK:
      if (code == CBN_SELCHANGE) OnDeviceChosen(id);
      return true;
    case IDC_OPT_OPEN:
      if (code == BN_CLICKED) OpenFolder();
      return true;
    case IDC_OPT_BROWSE:
      if (code == BN_CLICKED) BrowseFolder();
      return true;
    case IDC_OPT_OTHERCALLS:
      if (code == BN_CLICKED && m_callPrograms) {
        // Written straight to m_callPrograms, not through the snapshot. Cancel restores it from
        // m_otherCallsAtOpen.
        m_callPrograms->otherCalls = IsDlgButtonChecked(Hwnd(), IDC_OPT_OTHERCALLS) == BST_CHECKED;
        EnableWindow(GetDlgItem(Hwnd(), IDC_OPT_PROGRAMS), m_callPrograms->otherCalls);
      }
      return true;
    default:
      return false;
  }
}

void CDlgRecordingSettings::OnDeviceChosen(int listId) {
  HWND list = GetDlgItem(Hwnd(), listId);
  const LRESULT item = SendMessageW(list, CB_GETCURSEL, 0, 0);
  if (item == CB_ERR) return;
  // The item data holds an m_entries index. An index beyond m_entries is ignored.
  const auto endpoint = static_cast<std::size_t>(SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(item), 0));
  if (endpoint >= m_entries.size()) return;
  // The entry's own endpoint: a render and a capture endpoint may share the name.
  const EndpointEntry chosen = m_entries[endpoint];
  const bool mic = listId == IDC_OPT_MIC;
  // Both the id and the name are touched before either is written, so Cancel puts back the pair
  // together.
  Touch(mic ? L"defmicID" : L"defspkID");
  Touch(mic ? L"defmic" : L"defspk");
  (mic ? m_profile.defmicID : m_profile.defspkID) = chosen.id;
  const bool changed = mic ? m_endpoints.SetMicId(chosen.id) : m_endpoints.SetSpeakerId(chosen.id);
  // The name is stored and the capture is moved only when the endpoint list reports the id as
  // changed. Choosing the same endpoint again writes only the id.
  if (!changed) return;
  (mic ? m_profile.defmic : m_profile.defspk) = chosen.name;

  // That side's open capture moves to the new endpoint now; nothing waits for a restart.
  m_restart.DeviceChanged(mic ? EndpointFlow::Capture : EndpointFlow::Render);
}

void CDlgRecordingSettings::OpenFolder() {
  // Opens the folder as typed in the box, which may differ from the saved sfolder.
  const std::wstring folder = ItemText(Hwnd(), IDC_OPT_FOLDER);
  // A missing folder is not reported, by us or by the shell.
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"explore";
  info.lpFile = folder.c_str();
  info.nShow = SW_SHOWNOACTIVATE;
  ShellExecuteExW(&info);
}

void CDlgRecordingSettings::BrowseFolder() {
  std::wstring folder = ItemText(Hwnd(), IDC_OPT_FOLDER);
  BROWSEINFOW bi{};
  bi.hwndOwner = Hwnd();
  bi.lpszTitle = kFolderPickerTitle;
  bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  bi.lpfn = PickerStarts;
  // The pointer refers to folder, which stays alive because SHBrowseForFolderW returns only after
  // the picker closes.
  bi.lParam = reinterpret_cast<LPARAM>(folder.c_str());
  if (const CCoTaskMem<ITEMIDLIST> chosen(SHBrowseForFolderW(&bi)); chosen) {
    wchar_t path[MAX_PATH] = {};
    if (SHGetPathFromIDListW(chosen.Get(), path)) folder = path;
  }
  // A cancelled picker, or a choice with no file system path, keeps the box's text. Even so,
  // sfolder is written and touched.
  m_profile.sfolder = folder;
  Touch(L"sfolder");
  SetDlgItemTextW(Hwnd(), IDC_OPT_FOLDER, folder.c_str());
}

// ---- the dialog -------------------------------------------------------------------------

CDlgOptions::CDlgOptions(HINSTANCE instance, CGeneralProfile& profile, CEndpointList& endpoints,
                         IRestartableCaptures& captures)
    : m_instance(instance), m_profile(profile), m_endpoints(endpoints), m_restart(captures) {}

CDlgOptions::~CDlgOptions() = default;

void CDlgOptions::Run(HWND owner) {
  m_owner = owner;
  RunModal(m_instance, IDD_OPTIONS, owner);
}

INT_PTR CDlgOptions::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      OnInitDialog();
      // The default button starts with the focus, not the tab strip.
      SetFocus(GetDlgItem(Hwnd(), IDOK));
      // Returning FALSE keeps the focus set above; TRUE would let the dialog manager move it.
      return FALSE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        Apply();
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        Cancel();
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      // Releases the tab strip's handle when the dialog window is destroyed.
      m_tabs.Detach();
      return FALSE;
    default:
      return FALSE;
  }
}

void CDlgOptions::OnInitDialog() {
  m_icon = static_cast<HICON>(LoadImageW(m_instance, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON, 0, 0, LR_SHARED));
  SendMessageW(Hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
  SendMessageW(Hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon));
  m_tabs.Attach(GetDlgItem(Hwnd(), IDC_OPT_TABS));
  m_tabs.SetTabs({L"General", L"Call Recording", L"Recording format"});
  m_tabs.OnSelect([this](int index) { ShowPage(index); });

  // Every opening starts from what the registry holds.
  m_profile.Load();

  m_pages[0] = std::make_unique<CDlgGeneralSettings>(m_profile);
  if (m_callPrograms) {
    m_callPrograms->Load();
    // The other-calls state and the choices are copied before the recording page gets them, and
    // Cancel copies them back.
    m_otherCallsAtOpen = m_callPrograms->otherCalls;
    m_choicesAtOpen = m_callPrograms->choices;
  }
  auto recording = std::make_unique<CDlgRecordingSettings>(m_profile, m_endpoints, m_restart);
  recording->SetCallPrograms(m_callPrograms, m_programList);
  m_pages[1] = std::move(recording);
  m_pages[2] = std::make_unique<CDlgAdvanceSettings>(m_profile);
  for (auto& page : m_pages) page->Create(m_instance, Hwnd());
  // Taken after the pages filled the device lists: those choices are part of the opening.
  m_snapshot.Take(m_profile);
  for (auto& page : m_pages) page->SetSnapshot(&m_snapshot);
  // Recorded after the device lists may have set a matched endpoint in use. Cancel returns to
  // these ids, not to those in use before the dialog opened.
  m_micInUse = m_endpoints.MicIdInUse();
  m_speakerInUse = m_endpoints.SpeakerIdInUse();
  ShowPage(0);
}

// Shows only the page at index and hides the others. Pages that are missing or have no window are
// skipped.
void CDlgOptions::ShowPage(int index) {
  m_tabs.Select(index);
  for (int i = 0; i < 3; ++i)
    if (m_pages[i] && m_pages[i]->Hwnd()) ShowWindow(m_pages[i]->Hwnd(), i == index ? SW_SHOW : SW_HIDE);
}

void CDlgOptions::Apply() {
  // Autostart is applied outside the profile before the profile is saved. The snapshot plays no
  // part in OK.
  if (m_profile.autostart) m_profile.EnableAutoStart();
  else m_profile.DisableAutoStart();
  m_profile.Save();
  if (m_callPrograms) m_callPrograms->Save();
  EndDialog(Hwnd(), IDOK);
}

void CDlgOptions::Cancel() {
  // A device chosen in the dialog goes back too; its capture takes the stored choice again
  // once it is restored. What the dialog did not touch stays as others left it.
  const bool micTouched = m_snapshot.Touched(L"defmicID");
  const bool speakerTouched = m_snapshot.Touched(L"defspkID");
  // A side is reset only when the dialog touched it and its endpoint differs from the one recorded
  // at opening.
  if (micTouched && m_endpoints.MicIdInUse() != m_micInUse) m_endpoints.SetMicId(m_micInUse);
  if (speakerTouched && m_endpoints.SpeakerIdInUse() != m_speakerInUse) m_endpoints.SetSpeakerId(m_speakerInUse);
  m_snapshot.Restore(m_profile);
  if (m_callPrograms) {
    m_callPrograms->otherCalls = m_otherCallsAtOpen;
    m_callPrograms->choices = m_choicesAtOpen;
  }
  // The restart side is told which device sides the dialog touched, after the endpoints and the
  // profile are back.
  m_restart.Cancelled(micTouched, speakerTouched);
  EndDialog(Hwnd(), IDCANCEL);
}

}  // namespace tovik
