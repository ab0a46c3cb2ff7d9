// The main window's skin and controls over GDI and the toolkit.
#include "app/win32/MainControls.h"

#include <span>

#include "app/DockGeometry.h"
#include "pictures.h"
#include "resource.h"
#include "ui/DpiScale.h"
#include "ui/win32/Dpi.h"
#include "ui/win32/Skin.h"

namespace tovik {

namespace {
// A control's id and its rectangle in pixels of the 100% skin; ScalePlace scales it to the
// pictures' scale.
struct Place { int id, x, y, w, h; };
// Normal-mode places on the skin, as the pictures were drawn.
constexpr Place kPlaces[] = {
    {IDC_HIDE, LAYOUT_HIDE_X, LAYOUT_HIDE_Y, LAYOUT_HIDE_W, LAYOUT_HIDE_H},
    {IDC_TOPMOST, LAYOUT_TOPMOST_X, LAYOUT_TOPMOST_Y, LAYOUT_TOPMOST_W, LAYOUT_TOPMOST_H},
    {IDC_STICK, LAYOUT_STICK_X, LAYOUT_STICK_Y, LAYOUT_STICK_W, LAYOUT_STICK_H},
    {IDC_CLOSEAD, LAYOUT_CLOSEAD_X, LAYOUT_CLOSEAD_Y, LAYOUT_CLOSEAD_W, LAYOUT_CLOSEAD_H},
    {IDC_ADSTRIP, LAYOUT_ADSTRIP_X, LAYOUT_ADSTRIP_Y, LAYOUT_ADSTRIP_W, LAYOUT_ADSTRIP_H},
    {IDC_DURATION, LAYOUT_DURATION_X, LAYOUT_DURATION_Y, LAYOUT_DURATION_W, LAYOUT_DURATION_H},
    {IDC_RECORD, LAYOUT_RECORD_X, LAYOUT_RECORD_Y, LAYOUT_RECORD_W, LAYOUT_RECORD_H},
    {IDC_PAUSE, LAYOUT_PAUSE_X, LAYOUT_PAUSE_Y, LAYOUT_PAUSE_W, LAYOUT_PAUSE_H},
    {IDC_MICICON, LAYOUT_MICICON_X, LAYOUT_MICICON_Y, LAYOUT_MICICON_W, LAYOUT_MICICON_H},
    {IDC_MICLEVEL, LAYOUT_MICLEVEL_X, LAYOUT_MICLEVEL_Y, LAYOUT_MICLEVEL_W, LAYOUT_MICLEVEL_H},
    {IDC_SPKICON, LAYOUT_SPKICON_X, LAYOUT_SPKICON_Y, LAYOUT_SPKICON_W, LAYOUT_SPKICON_H},
    {IDC_SPKLEVEL, LAYOUT_SPKLEVEL_X, LAYOUT_SPKLEVEL_Y, LAYOUT_SPKLEVEL_W, LAYOUT_SPKLEVEL_H},
    {IDC_STATUS, LAYOUT_STATUS_X, LAYOUT_STATUS_Y, LAYOUT_STATUS_W, LAYOUT_STATUS_H},
    {IDC_ADLABEL, LAYOUT_ADLABEL_X, LAYOUT_ADLABEL_Y, LAYOUT_ADLABEL_W, LAYOUT_ADLABEL_H},
    {IDC_HISTORY, LAYOUT_HISTORY_X, LAYOUT_HISTORY_Y, LAYOUT_HISTORY_W, LAYOUT_HISTORY_H},
    {IDC_OPTIONS, LAYOUT_OPTIONS_X, LAYOUT_OPTIONS_Y, LAYOUT_OPTIONS_W, LAYOUT_OPTIONS_H},
    {IDC_HELPBTN, LAYOUT_HELP_X, LAYOUT_HELP_Y, LAYOUT_HELP_W, LAYOUT_HELP_H},
};

// Places on the docked strip's middle piece; every other control is hidden there.
constexpr Place kDockedPlaces[] = {
    {IDC_RECORD, DOCK_LAYOUT_RECORD_X, DOCK_LAYOUT_RECORD_Y, DOCK_LAYOUT_RECORD_W, DOCK_LAYOUT_RECORD_H},
    {IDC_PAUSE, DOCK_LAYOUT_PAUSE_X, DOCK_LAYOUT_PAUSE_Y, DOCK_LAYOUT_PAUSE_W, DOCK_LAYOUT_PAUSE_H},
    {IDC_MICICON, DOCK_LAYOUT_MICICON_X, DOCK_LAYOUT_MICICON_Y, DOCK_LAYOUT_MICICON_W, DOCK_LAYOUT_MICICON_H},
    {IDC_MICLEVEL, DOCK_LAYOUT_MICLEVEL_X, DOCK_LAYOUT_MICLEVEL_Y, DOCK_LAYOUT_MICLEVEL_W, DOCK_LAYOUT_MICLEVEL_H},
    {IDC_SPKICON, DOCK_LAYOUT_SPKICON_X, DOCK_LAYOUT_SPKICON_Y, DOCK_LAYOUT_SPKICON_W, DOCK_LAYOUT_SPKICON_H},
    {IDC_SPKLEVEL, DOCK_LAYOUT_SPKLEVEL_X, DOCK_LAYOUT_SPKLEVEL_Y, DOCK_LAYOUT_SPKLEVEL_W, DOCK_LAYOUT_SPKLEVEL_H},
    {IDC_DURATION, DOCK_LAYOUT_DURATION_X, DOCK_LAYOUT_DURATION_Y, DOCK_LAYOUT_DURATION_W, DOCK_LAYOUT_DURATION_H},
    {IDC_HISTORY, DOCK_LAYOUT_HISTORY_X, DOCK_LAYOUT_HISTORY_Y, DOCK_LAYOUT_HISTORY_W, DOCK_LAYOUT_HISTORY_H},
    {IDC_OPTIONS, DOCK_LAYOUT_OPTIONS_X, DOCK_LAYOUT_OPTIONS_Y, DOCK_LAYOUT_OPTIONS_W, DOCK_LAYOUT_OPTIONS_H},
    {IDC_HELPBTN, DOCK_LAYOUT_HELP_X, DOCK_LAYOUT_HELP_Y, DOCK_LAYOUT_HELP_W, DOCK_LAYOUT_HELP_H},
};

// Slots index both kButtonIds and m_buttons, and the picture sets in Attach follow the same order,
// so all three must change together.
enum ButtonSlot { B_HIDE, B_STICK, B_TOPMOST, B_CLOSEAD, B_RECORD, B_PAUSE, B_HISTORY, B_OPTIONS, B_HELP, B_MIC, B_SPK };
constexpr int kButtonIds[] = {IDC_HIDE,   IDC_STICK,   IDC_TOPMOST, IDC_CLOSEAD, IDC_RECORD, IDC_PAUSE,
                              IDC_HISTORY, IDC_OPTIONS, IDC_HELPBTN, IDC_MICICON, IDC_SPKICON};

COLORREF ToColorRef(const Rgb& c) { return RGB(c.r, c.g, c.b); }

// A negative height asks GDI for a character height in pixels rather than a cell height.
CFont MakeFont(int pixels, int weight, const wchar_t* face) {
  return CFont(CreateFontW(-pixels, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, face));
}
}  // namespace

// The strip's pieces and the docked duration font are loaded once, at 100%, and LoadPictures never
// replaces them, because the docked strip is always drawn at the tracker's 100% geometry.
CMainControls::CMainControls(HINSTANCE instance, Links links) : m_instance(instance), m_links(std::move(links)) {
  m_icon = LoadIconW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME));
  LoadPictures(100);
  // The docked strip is placed by the docking tracker in pixels of the 100% skin.
  m_dockLeft = LoadPicture(instance, IDB_DOCK_LEFT);
  m_dockRight = LoadPicture(instance, IDB_DOCK_RIGHT);
  m_dockMiddle = LoadPicture(instance, IDB_DOCK_MIDDLE);
  m_dockFiller = LoadPicture(instance, IDB_DOCK_FILLER);
  m_dockDurationFont = MakeFont(20, FW_BOLD, L"Tahoma");
}

// Each set is assigned into the same member object, so pointers the buttons already hold keep
// working after a rescale.
void CMainControls::LoadPictures(int scale) {
  // Replaced in place: the buttons keep pointing at the same sets.
  const HINSTANCE instance = m_instance;
  m_pictureScale = scale;
  m_skin = LoadScaledPicture(instance, IDB_SKIN, scale);
  m_hide = CPictureSet::LoadScaled(instance, scale, IDB_SET_HIDE);
  m_stick = CPictureSet::LoadScaled(instance, scale, IDB_SET_STICK);
  m_closeAd = CPictureSet::LoadScaled(instance, scale, IDB_SET_CLOSEAD);
  m_start = CPictureSet::LoadScaled(instance, scale, IDB_SET_START);
  m_stop = CPictureSet::LoadScaled(instance, scale, IDB_SET_STOP);
  m_pause = CPictureSet::LoadScaled(instance, scale, IDB_SET_PAUSE);
  m_history = CPictureSet::LoadScaled(instance, scale, IDB_SET_HISTORY);
  m_options = CPictureSet::LoadScaled(instance, scale, IDB_SET_OPTIONS);
  m_help = CPictureSet::LoadScaled(instance, scale, IDB_SET_HELP);
  m_dockHistory = CPictureSet::LoadScaled(instance, scale, IDB_SET_DOCK_HISTORY);
  m_dockOptions = CPictureSet::LoadScaled(instance, scale, IDB_SET_DOCK_OPTIONS);
  m_dockHelp = CPictureSet::LoadScaled(instance, scale, IDB_SET_DOCK_HELP);
  m_unpinned = CPictureSet::LoadScaled(instance, scale, IDB_PIN_NORMAL, IDB_PIN_HOVER, IDB_PIN_PINNED, IDB_PIN_NORMAL);
  m_pinned = CPictureSet::LoadScaled(instance, scale, IDB_PIN_PINNED, IDB_PIN_PINNED, IDB_PIN_PINNED, IDB_PIN_PINNED);
  m_mic = CPictureSet::LoadScaled(instance, scale, IDB_MIC, IDB_MIC, IDB_MIC, IDB_MIC);
  m_speaker = CPictureSet::LoadScaled(instance, scale, IDB_SPEAKER, IDB_SPEAKER, IDB_SPEAKER, IDB_SPEAKER);
  // Tahoma is on every Windows and comes with Wine; sizes in pixels, as the skin is.
  m_textFont = MakeFont(ScaleLength(13, scale), FW_NORMAL, L"Tahoma");
  m_stripFont = MakeFont(ScaleLength(12, scale), FW_BOLD, L"Tahoma");
  m_durationFont = MakeFont(ScaleLength(36, scale), FW_BOLD, L"Tahoma");
  // Before Attach there are no controls to refresh; afterwards the background, the fonts of the
  // labels and every button's picture are brought up to the new scale.
  if (m_dialog) {
    m_background.SetPicture(m_dockedWidth ? m_docked.Get() : m_skin.Get());
    m_status.SetFont(m_textFont.Get());
    m_adLabel.SetFont(m_textFont.Get());
    m_strip.SetFont(m_stripFont.Get());
    for (const CBitmapButton& b : m_buttons) InvalidateRect(b.Hwnd(), nullptr, FALSE);
  }
}

// m_scale is updated even while docked, so SetNormal can load the right scale when docking ends.
void CMainControls::OnDpiChanged(int dpi, const Rect& suggested) {
  if (!m_dialog) return;
  m_scale = SkinScaleForDpi(dpi);
  // Docked, the strip keeps the tracker's 100% geometry; the new scale applies once
  // the window is back to its skin.
  if (m_dockedWidth) return;
  if (m_pictureScale != m_scale) LoadPictures(m_scale);
  const SIZE skin = PictureSize(m_skin.Get());
  // The window takes the skin's size at the corner of the suggested rectangle, not the suggested
  // size.
  const Rect r = WindowRectOnDpiChange(suggested, skin.cx, skin.cy);
  SetWindowPos(m_dialog, nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  Layout();
  // The shape is read again because the skin's size changed with the scale.
  SetShape(m_skin.Get(), RGB(0, 255, 0));
  InvalidateRect(m_dialog, nullptr, TRUE);
}

void CMainControls::Attach(HWND dialog) {
  m_dialog = dialog;
  KeepOwnLayoutOnDpiChange(dialog);  // the skin is redrawn for a new DPI, not stretched
  // The constructor loaded 100% pictures; they are loaded again only when the window's scale
  // differs.
  m_scale = WindowSkinScale(dialog);
  if (m_scale != m_pictureScale) LoadPictures(m_scale);
  m_background.SetParent(dialog);
  m_background.SetPicture(m_skin.Get());
  m_tips.Create(dialog);

  const CPictureSet* sets[] = {&m_hide, &m_stick, &m_unpinned, &m_closeAd, &m_start, &m_pause,
                               &m_history, &m_options, &m_help, &m_mic, &m_speaker};
  // m_buttons, kButtonIds and sets all hold 11 entries; the mic and speaker icons get no tooltip.
  for (std::size_t i = 0; i < m_buttons.size(); ++i) {
    HWND h = GetDlgItem(dialog, kButtonIds[i]);
    m_buttons[i].Attach(h);
    m_buttons[i].SetPictures(sets[i]);
    if (i != B_MIC && i != B_SPK) m_tips.Add(h);
  }

  m_micMeter.Attach(GetDlgItem(dialog, IDC_MICLEVEL));
  m_spkMeter.Attach(GetDlgItem(dialog, IDC_SPKLEVEL));
  m_micMeter.SetBackground(&m_background);
  m_spkMeter.SetBackground(&m_background);

  m_status.Attach(GetDlgItem(dialog, IDC_STATUS));
  m_status.SetBackground(&m_background);
  m_status.SetFont(m_textFont.Get());
  m_duration.Attach(GetDlgItem(dialog, IDC_DURATION));
  m_duration.SetBackground(&m_background);
  m_duration.SetFont(m_durationFont.Get());
  m_duration.SetAlignment(DT_CENTER);

  m_adLabel.Attach(GetDlgItem(dialog, IDC_ADLABEL));
  m_adLabel.SetBackground(&m_background);
  m_adLabel.SetFont(m_textFont.Get());
  m_adLabel.Set(L"Get Skype video recorder", RGB(26, 102, 214));
  m_adLabel.SetLink(m_links.companionPage, m_links.open);

  m_strip.Attach(GetDlgItem(dialog, IDC_ADSTRIP));
  m_strip.SetBackground(&m_background);
  m_strip.SetFont(m_stripFont.Get());
  m_strip.SetColours(RGB(143, 188, 255), RGB(250, 251, 252));
  // All three strip entries lead to the same companion page, opened through the shell's open
  // callback.
  m_strip.Start({{L"Recording Skype Video Calls", m_links.companionPage},
                 {L"Free Download", m_links.companionPage},
                 {L"Crisp HD video, every call", m_links.companionPage}},
                m_links.open);

  // Layout comes first so the window has the skin's size before the shape is taken from it.
  Layout();
  // The shape of the skin: its green corners are not part of the window.
  SetShape(m_skin.Get(), RGB(0, 255, 0));
}

// On success the window owns the region, so Release keeps CRegion from deleting it; if the region
// cannot be made or set, the window keeps its old shape.
void CMainControls::SetShape(HBITMAP picture, COLORREF transparent) {
  CRegion shape = RegionFromPicture(picture, transparent);
  if (shape && SetWindowRgn(m_dialog, shape.Get(), TRUE)) shape.Release();  // the window owns it now
}

// Docked places stay at 100% and are shifted right by the left edge of the middle piece. Controls
// missing from kDockedPlaces are not moved; showing or hiding them is the docking controller's.
void CMainControls::PlaceControls(bool docked) {
  const int middle = docked ? DockedMiddleLeft(m_dockedWidth) : 0;
  const int scale = docked ? 100 : m_pictureScale;
  for (const Place& p : docked ? std::span<const Place>(kDockedPlaces) : std::span<const Place>(kPlaces))
    if (HWND h = GetDlgItem(m_dialog, p.id)) {
      const Rect r = ScalePlace(p.x, p.y, p.w, p.h, scale);
      SetWindowPos(h, nullptr, middle + r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }
  // The docked History, Options and Help buttons use their own strip pictures.
  m_buttons[B_HISTORY].SetPictures(docked ? &m_dockHistory : &m_history);
  m_buttons[B_OPTIONS].SetPictures(docked ? &m_dockOptions : &m_options);
  m_buttons[B_HELP].SetPictures(docked ? &m_dockHelp : &m_help);
  m_duration.SetFont(docked ? m_dockDurationFont.Get() : m_durationFont.Get());
}

void CMainControls::SetDocked(int width) {
  if (!m_dialog || width <= 0) return;
  // A shape is read from a picture only as far as its width rounded down to a multiple
  // of 4; the strip's picture is made that much wider, in its transparent colour, so
  // the right end keeps its edge at every width.
  const int pictureWidth = (width + 3) / 4 * 4;
  // The screen's DC gives the bitmap the screen's format.
  CWindowDC screen(nullptr);
  CBitmap picture(CreateCompatibleBitmap(screen.Get(), pictureWidth, kStripHeight));
  if (!picture) return;  // the window keeps the look it has
  {
    CBitmapDC dc(screen.Get(), picture.Get());
    const RECT all{0, 0, pictureWidth, kStripHeight};
    // White is the transparent colour, so every column no piece covers, padding included, falls
    // outside the window.
    FillRect(dc.Get(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // Any piece that is not the left end, the right end or the middle is drawn with the filler
    // picture.
    for (const PiecePlace& p : DockedPictureLayout(width)) {
      const HBITMAP piece = p.piece == DockPiece::LeftEnd    ? m_dockLeft.Get()
                            : p.piece == DockPiece::RightEnd ? m_dockRight.Get()
                            : p.piece == DockPiece::Middle   ? m_dockMiddle.Get()
                                                             : m_dockFiller.Get();
      DrawPicture(dc.Get(), piece, p.x, 0);
    }
  }
  m_docked = std::move(picture);
  m_dockedWidth = width;
  // Pictures go back to 100% before PlaceControls, so the places and the button pictures agree
  // with the strip.
  if (m_pictureScale != 100) LoadPictures(100);  // the strip's buttons are drawn for it
  m_background.SetPicture(m_docked.Get());
  PlaceControls(true);
  // Pure white is the strip's transparent colour: the ends' outer corners.
  SetShape(m_docked.Get(), RGB(255, 255, 255));
  InvalidateRect(m_dialog, nullptr, FALSE);
}

// Does nothing when not docked, so a second call cannot reset the skin twice.
void CMainControls::SetNormal() {
  if (!m_dialog || m_dockedWidth == 0) return;
  m_dockedWidth = 0;
  // When the DPI changed while docked, the pictures for the new scale are loaded and Layout
  // resizes the window to that skin.
  if (m_pictureScale != m_scale) {
    LoadPictures(m_scale);
    Layout();  // the window takes the skin's size at its screen's scale again
  }
  m_background.SetPicture(m_skin.Get());
  PlaceControls(false);
  SetShape(m_skin.Get(), RGB(0, 255, 0));
  // The docked picture is freed only after the background has been switched to the skin, so the
  // background never points at a deleted bitmap.
  m_docked.Reset();
  InvalidateRect(m_dialog, nullptr, FALSE);
}

void CMainControls::Layout() {
  const SIZE skin = PictureSize(m_skin.Get());
  // The window is the skin, whatever size the template's dialog units came to.
  RECT client{};
  GetClientRect(m_dialog, &client);
  if (client.right != skin.cx || client.bottom != skin.cy) {
    RECT w{0, 0, skin.cx, skin.cy};
    // AdjustWindowRectEx turns the wanted client size into a window size for the dialog's styles,
    // with no menu; SWP_NOMOVE keeps the window where it is.
    AdjustWindowRectEx(&w, static_cast<DWORD>(GetWindowLongW(m_dialog, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongW(m_dialog, GWL_EXSTYLE)));
    SetWindowPos(m_dialog, nullptr, 0, 0, w.right - w.left, w.bottom - w.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  PlaceControls(false);
}

// The null check keeps a button that was never attached from matching an item whose window handle
// is null.
bool CMainControls::OnDrawItem(const DRAWITEMSTRUCT& item) const {
  for (const CBitmapButton& b : m_buttons) {
    if (b.Hwnd() && b.Hwnd() == item.hwndItem) {
      b.Draw(item);
      return true;
    }
  }
  return false;
}

void CMainControls::Paint() {
  CPaintDC pdc(m_dialog);
  if (IsIconic(m_dialog)) {
    // Minimised: the icon, centred.
    RECT r{};
    GetClientRect(m_dialog, &r);
    const int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
    // The + 1 rounds the centre up: a 40-pixel client and a 32-pixel icon give (40 - 32 + 1) / 2 =
    // 4.
    DrawIcon(pdc.Get(), (r.right - cx + 1) / 2, (r.bottom - cy + 1) / 2, m_icon);
    return;
  }
  // The docked strip is drawn whenever m_dockedWidth is nonzero, otherwise the skin, at the
  // client's origin.
  DrawPicture(pdc.Get(), m_dockedWidth ? m_docked.Get() : m_skin.Get(), 0, 0);
}

void CMainControls::SetStatus(StatusKind kind) {
  const StatusText t = StatusFor(kind);
  m_status.Set(t.text, ToColorRef(t.colour));
}

void CMainControls::SetDuration(std::int64_t seconds, StatusKind kind) {
  const StatusText t = DurationText(seconds, kind);
  m_duration.Set(t.text, ToColorRef(t.colour));
}

void CMainControls::SetRecordButton(bool recording) {
  CBitmapButton& b = m_buttons[B_RECORD];
  b.SetName(recording ? L"Stop Recording" : L"Start Recording");
  b.SetPictures(recording ? &m_stop : &m_start);
}

// A paused recording shows the Start pictures under the name Resume Recording; enabling is set
// separately from the pictures.
void CMainControls::SetPauseButton(bool enabled, bool paused) {
  CBitmapButton& b = m_buttons[B_PAUSE];
  b.SetName(paused ? L"Resume Recording" : L"Pause Recording");
  b.SetPictures(paused ? &m_start : &m_pause);  // Resume shows the Start pictures
  EnableWindow(b.Hwnd(), enabled);
}

// Ids other than the two meters are ignored.
void CMainControls::SetLevel(int meterId, std::int64_t level) {
  if (meterId == IDC_MICLEVEL) m_micMeter.SetLevel(level);
  else if (meterId == IDC_SPKLEVEL) m_spkMeter.SetLevel(level);
}

void CMainControls::ResetMeters() {
  m_micMeter.SetLevel(0);
  m_spkMeter.SetLevel(0);
}

void CMainControls::SetPinned(bool pinned) { m_buttons[B_TOPMOST].SetPictures(pinned ? &m_pinned : &m_unpinned); }

// m_adClosed is what AdClosed reports, so once set the docking controller's ShowTopRow no longer
// brings the advertisement controls back.
void CMainControls::CloseAd() {
  m_adClosed = true;
  m_strip.Stop();
  ShowWindow(m_strip.Hwnd(), SW_HIDE);
  ShowWindow(m_buttons[B_CLOSEAD].Hwnd(), SW_HIDE);
}

}  // namespace tovik
