// Lays out the history model as rows, paints them, scrolls, and reports clicks on them.
#include "history/win32/TreeCtrlBT.h"

#include <windowsx.h>

#include <algorithm>

#include "pictures.h"
#include "ui/DpiScale.h"
#include "ui/win32/Dpi.h"
#include "ui/win32/Skin.h"

namespace tovik {
namespace {

// Turns the model's filtered rows into a self-painted list that scrolls by whole rows, and turns
// mouse, keyboard and screen-reader requests into selection changes or messages posted to the
// parent. Rebuild copies the model's order into m_rows and builds m_rowOf, the index from item id
// to row, which painting, invalidation, hit tests and the accessibility rows all use. m_first, the
// top row, changes only through ScrollTo, which clamps it and keeps the scroll bar in step. Mouse
// moves set the hover fields, and they decide which icon clicks count. Each length passes through
// S, and fonts and pictures are reloaded when the scale changes.
constexpr COLORREF FromRgb(unsigned v) { return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF); }
// FromRgb reads a 0xRRGGBB value, whose byte order is the reverse of COLORREF's: 0x102030 becomes
// RGB(0x10, 0x20, 0x30).
constexpr COLORREF kBack = FromRgb(TREE_BACK_RGB);
constexpr COLORREF kSelection = FromRgb(TREE_SEL_RGB);
constexpr COLORREF kSelectionEdge = FromRgb(TREE_SEL_EDGE_RGB);
constexpr COLORREF kText = FromRgb(TREE_TEXT_RGB);
constexpr COLORREF kDimText = RGB(96, 108, 124);
constexpr COLORREF kBadge = RGB(252, 140, 5);
constexpr int kBadgeCorner = 5;
constexpr int kSelectionCorner = 3;
// Left edges of the three levels, and the columns of a recording row from the right.
constexpr int kTopX = 6, kDayX = 22, kRecordingX = 38;
// At 100%, the time column runs from width-250 to width-150 and the duration from width-150 to
// width-46, drawn right-aligned. The last 46 pixels hold the two row icons.
constexpr int kTimeFromRight = 250, kDurationFromRight = 150, kIconsFromRight = 46;
// Rows moved per wheel notch of WHEEL_DELTA.
constexpr int kWheelRows = 3;

// A negative height asks GDI for the character height rather than the cell height.
CFont MakeFont(int height, int weight) {
  return CFont(CreateFontW(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Arial"));
}

// One line, centred vertically. An ampersand is drawn as itself, and text too wide ends in an
// ellipsis; `extra` adds alignment such as DT_CENTER or DT_RIGHT.
void Text(HDC dc, const std::wstring& text, RECT r, UINT extra = 0) {
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS | extra);
}

}  // namespace

int CTreeCtrlBT::S(int length) const { return ScaleLength(length, m_scale); }

// Called by Create before the window exists and by SetScale on each change, so fonts and pictures
// match m_scale.
void CTreeCtrlBT::LoadScaled() {
  m_font = MakeFont(S(15), FW_NORMAL);
  m_bold = MakeFont(S(15), FW_BOLD);
  m_badgeFont = MakeFont(S(12), FW_BOLD);
  // The order makes the index PaintRow computes: 0 for in or 2 for out, plus 1 when seen, plus 4
  // when selected.
  const int dirIds[8] = {IDB_DIR_IN_NEW,     IDB_DIR_IN_SEEN,     IDB_DIR_OUT_NEW,     IDB_DIR_OUT_SEEN,
                         IDB_DIR_IN_NEW_SEL, IDB_DIR_IN_SEEN_SEL, IDB_DIR_OUT_NEW_SEL, IDB_DIR_OUT_SEEN_SEL};
  for (int i = 0; i < 8; ++i) m_dir[i] = LoadScaledPicture(m_instance, dirIds[i], m_scale);
  m_delete = LoadScaledPicture(m_instance, IDB_ROW_DELETE, m_scale);
  m_deleteAlt = LoadScaledPicture(m_instance, IDB_ROW_DELETE_ALT, m_scale);
  m_folder = LoadScaledPicture(m_instance, IDB_ROW_FOLDER, m_scale);
  m_folderAlt = LoadScaledPicture(m_instance, IDB_ROW_FOLDER_ALT, m_scale);
}

void CTreeCtrlBT::SetScale(int scalePercent) {
  if (scalePercent == m_scale) return;
  m_scale = scalePercent;
  LoadScaled();
  // Before Create there is no window to scroll or repaint; the reloaded resources are simply used
  // at the first paint.
  if (Hwnd()) {
    ScrollTo(m_first);  // as many rows fit as before only by chance
    InvalidateRect(Hwnd(), nullptr, TRUE);
  }
}

// Everything the message handlers read is stored before the window is created.
bool CTreeCtrlBT::Create(HWND parent, int id, HINSTANCE instance, const CHistoryTreeModel* model,
                         std::function<std::int64_t()> now, std::function<void()> selected) {
  m_model = model;
  m_now = std::move(now);
  m_onSelect = std::move(selected);
  m_instance = instance;
  LoadScaled();
  CreateArgs args;
  args.className = L"TovikHistoryList";
  args.style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP;
  args.parent = parent;
  args.instance = instance;
  if (!CWindowBase::Create(args)) return false;
  // The control id the parent sees in GetDlgItem and notifications.
  SetWindowLongPtrW(Hwnd(), GWLP_ID, id);
  // The rows are filled only once the window exists, so ScrollTo can measure the client area.
  Rebuild();
  return true;
}

void CTreeCtrlBT::Rebuild() {
  if (!m_model) return;
  // Only what the search lets through.
  m_rows = m_model->Rows();
  ItemId largest = 0;
  for (const ItemId id : m_rows) largest = std::max(largest, id);
  // m_rowOf is indexed directly by item id, so it needs largest + 1 slots: with ids 3 and 7 shown
  // it has 8 slots, six of them -1. No rows leave one slot.
  m_rowOf.assign(static_cast<size_t>(largest) + 1, -1);
  for (size_t i = 0; i < m_rows.size(); ++i) m_rowOf[m_rows[i]] = static_cast<int>(i);
  // A selection the filter hid is dropped, and the parent is told through m_onSelect, so the
  // selection never names a row that is not drawn.
  if (m_selected && RowOf(m_selected) < 0) {
    m_selected = 0;
    if (m_onSelect) m_onSelect();
  }
  // A hovered item that vanished loses its icon state too, or a later click could match it.
  if (m_hoverItem && RowOf(m_hoverItem) < 0) {
    m_hoverItem = 0;
    m_hoverIcon = NoIcon;
  }
  // Clamps m_first again for the new row count and repaints.
  ScrollTo(m_first);
}

// Ids beyond the index count as not shown, like those whose slot holds -1.
int CTreeCtrlBT::RowOf(ItemId item) const {
  return item < m_rowOf.size() ? m_rowOf[item] : -1;
}

// Id 0 means no item. KindOf gives an optional, so an unknown id compares unequal to Recording.
bool CTreeCtrlBT::IsRecording(ItemId item) const {
  return item && m_model && m_model->KindOf(item) == CHistoryTreeModel::Kind::Recording;
}

// Only whole rows count: a 50-pixel client with 20-pixel rows gives 2. The result is never below
// 1, so paging always moves and the scroll page is never 0.
int CTreeCtrlBT::VisibleRows() const {
  RECT c{};
  GetClientRect(Hwnd(), &c);
  return std::max(1, static_cast<int>(c.bottom / RowHeight()));
}

void CTreeCtrlBT::ScrollTo(int firstRow) {
  // The last top row that still fills the window: 30 rows with 8 visible allow m_first up to 22.
  // Fewer rows than fit allow only 0.
  const int last = std::max(0, static_cast<int>(m_rows.size()) - VisibleRows());
  m_first = std::clamp(firstRow, 0, last);
  UpdateScrollBar();
  InvalidateRect(Hwnd(), nullptr, FALSE);
}

void CTreeCtrlBT::UpdateScrollBar() {
  SCROLLINFO si{sizeof si};
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  // nMax is the last row index and nPage the whole rows that fit, so the thumb's range in rows
  // agrees with ScrollTo's clamp.
  si.nMax = std::max(0, static_cast<int>(m_rows.size()) - 1);
  si.nPage = static_cast<UINT>(VisibleRows());
  si.nPos = m_first;
  SetScrollInfo(Hwnd(), SB_VERT, &si, TRUE);
}

// Selecting the item already selected does nothing, not even the callback. Otherwise both rows are
// repainted and m_onSelect always runs; item 0 clears the selection.
void CTreeCtrlBT::Select(ItemId item) {
  if (item == m_selected) return;
  InvalidateItem(m_selected);
  m_selected = item;
  InvalidateItem(m_selected);
  // Accessibility events go out only for a shown row in an existing window; child ids are row + 1.
  // Focus is reported only while the list holds it, matching AccFocus.
  if (const int row = RowOf(item); row >= 0 && Hwnd()) {
    NotifyWinEvent(EVENT_OBJECT_SELECTION, Hwnd(), OBJID_CLIENT, row + 1);
    if (GetFocus() == Hwnd()) NotifyWinEvent(EVENT_OBJECT_FOCUS, Hwnd(), OBJID_CLIENT, row + 1);
  }
  if (m_onSelect) m_onSelect();
}

// Measured from m_first, so a row scrolled above the window gets a negative top and one below lies
// past the client bottom; both still return true.
bool CTreeCtrlBT::RowRect(ItemId item, RECT& screen) const {
  const int row = RowOf(item);
  if (row < 0 || !Hwnd()) return false;
  RECT c{};
  GetClientRect(Hwnd(), &c);
  screen = RECT{c.left, (row - m_first) * RowHeight(), c.right, (row - m_first + 1) * RowHeight()};
  // The RECT is treated as two POINTs, its corners, and both are mapped to screen coordinates.
  MapWindowPoints(Hwnd(), nullptr, reinterpret_cast<POINT*>(&screen), 2);
  return true;
}

// Scrolls the least needed: a row above the window goes to the top, a row below it to the bottom
// line. With m_first 10 and 8 visible, row 20 makes m_first 13.
void CTreeCtrlBT::EnsureVisible(int row) {
  if (row < m_first) ScrollTo(row);
  else if (row >= m_first + VisibleRows()) ScrollTo(row - VisibleRows() + 1);
}

// Only recordings have actions, so with a day or totals row selected, Enter, F2, Delete and the
// menu key do nothing. Posting lets the parent act after this handler has returned.
void CTreeCtrlBT::PostForSelected(UINT msg) const {
  if (!IsRecording(m_selected)) return;
  PostMessageW(GetParent(Hwnd()), msg, static_cast<WPARAM>(m_selected), static_cast<LPARAM>(m_selected));
}

// ---- screen reader ---------------------------------------------------------------------

CTreeCtrlBT::ItemId CTreeCtrlBT::CRows::Item(long child) const {
  // Child 0 is CHILDID_SELF and child n is m_rows[n-1]; any other number gives item 0.
  const auto& rows = m_list.m_rows;
  return child >= 1 && static_cast<size_t>(child) <= rows.size() ? rows[static_cast<size_t>(child - 1)] : 0;
}

long CTreeCtrlBT::CRows::AccChildCount() { return static_cast<long>(m_list.m_rows.size()); }

std::wstring CTreeCtrlBT::CRows::AccName(long child) {
  if (child == CHILDID_SELF) return L"Recordings";
  // The current time is passed so day names read like the painted ones.
  return m_list.m_model ? m_list.m_model->RowName(Item(child), m_list.m_now ? m_list.m_now() : 0) : std::wstring();
}

long CTreeCtrlBT::CRows::AccRole(long child) { return child == CHILDID_SELF ? ROLE_SYSTEM_LIST : ROLE_SYSTEM_LISTITEM; }

long CTreeCtrlBT::CRows::AccState(long child) {
  const bool focused = GetFocus() == m_list.Hwnd();
  if (child == CHILDID_SELF) return STATE_SYSTEM_FOCUSABLE | (focused ? STATE_SYSTEM_FOCUSED : 0);
  const ItemId item = Item(child);
  long state = STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_READONLY;
  // Only the selected row can be focused, and only while the window has the keyboard focus.
  if (item == m_list.m_selected) state |= STATE_SYSTEM_SELECTED | (focused ? STATE_SYSTEM_FOCUSED : 0);
  const int row = child - 1;
  // A row outside [m_first, m_first + visible) is offscreen: with m_first 5 and 8 visible, rows 5
  // to 12 are on screen.
  if (row < m_list.m_first || row >= m_list.m_first + m_list.VisibleRows()) state |= STATE_SYSTEM_OFFSCREEN;
  return state;
}

bool CTreeCtrlBT::CRows::AccLocation(long child, RECT& screen) {
  if (child == CHILDID_SELF) return GetWindowRect(m_list.Hwnd(), &screen) != FALSE;
  return m_list.RowRect(Item(child), screen);
}

long CTreeCtrlBT::CRows::AccFocus() {
  const int row = m_list.RowOf(m_list.m_selected);
  return row >= 0 ? row + 1 : CHILDID_SELF;
}

// Answers -1 rather than CHILDID_SELF when no shown row is selected.
long CTreeCtrlBT::CRows::AccSelection() {
  const int row = m_list.RowOf(m_list.m_selected);
  return row >= 0 ? row + 1 : -1;
}

// Needs a real row and at least one of the take-selection or take-focus flags. The focus is taken
// first, so Select also reports EVENT_OBJECT_FOCUS; the row is then scrolled into view.
bool CTreeCtrlBT::CRows::AccSelect(long child, long flags) {
  const ItemId item = Item(child);
  if (!item || !(flags & (SELFLAG_TAKESELECTION | SELFLAG_TAKEFOCUS))) return false;
  if (flags & SELFLAG_TAKEFOCUS) SetFocus(m_list.Hwnd());
  m_list.Select(item);
  m_list.EnsureVisible(m_list.RowOf(item));
  return true;
}

std::wstring CTreeCtrlBT::CRows::AccDefaultAction(long child) {
  return m_list.IsRecording(Item(child)) ? L"Play" : std::wstring();
}

// Selects the row first because PostForSelected acts on m_selected.
bool CTreeCtrlBT::CRows::AccDoDefaultAction(long child) {
  const ItemId item = Item(child);
  if (!m_list.IsRecording(item)) return false;
  m_list.Select(item);
  m_list.PostForSelected(WM_HISTORY_PLAYROW);
  return true;
}

// Points above the list or below its last row answer with the list itself.
long CTreeCtrlBT::CRows::AccHitTest(POINT screen) {
  POINT p = screen;
  ScreenToClient(m_list.Hwnd(), &p);
  const int row = m_list.RowOf(m_list.ItemAt(p));
  return row >= 0 ? row + 1 : CHILDID_SELF;
}

// Repaints one row's band without erasing; items not shown are skipped.
void CTreeCtrlBT::InvalidateItem(ItemId item) const {
  const int row = RowOf(item);
  if (row < 0 || !Hwnd()) return;
  RECT c{};
  GetClientRect(Hwnd(), &c);
  const RECT r{c.left, (row - m_first) * RowHeight(), c.right, (row - m_first + 1) * RowHeight()};
  InvalidateRect(Hwnd(), &r, FALSE);
}

// Tests x against [width - far, width - near) at the given scale. At 100% in a 400-pixel client, x
// 381 to 394 is the delete icon, 361 to 374 the folder icon, and the gap between them is none.
CTreeCtrlBT::Icon CTreeCtrlBT::IconAt(int x, int width, int scale) {
  const auto at = [scale](int length) { return ScaleLength(length, scale); };
  if (x >= width - at(kDeleteFar) && x < width - at(kDeleteNear)) return DeleteIcon;
  if (x >= width - at(kFolderFar) && x < width - at(kFolderNear)) return FolderIcon;
  return NoIcon;
}

// Negative y is above the list. Otherwise row = m_first + y / row height, so y 45 with 20-pixel
// rows and m_first 10 hits row 12; past the last row gives 0.
CTreeCtrlBT::ItemId CTreeCtrlBT::ItemAt(POINT p) const {
  if (p.y < 0) return 0;
  const size_t row = static_cast<size_t>(m_first + p.y / RowHeight());
  return row < m_rows.size() ? m_rows[row] : 0;
}

// Fills the whole client, then paints from m_first down until a row would start below the bottom,
// so the cost follows the visible rows rather than the history's size.
void CTreeCtrlBT::Paint(HDC dc, const RECT& client) {
  CBrush back(CreateSolidBrush(kBack));
  FillRect(dc, &client, back.Get());
  if (!m_model) return;
  SetBkMode(dc, TRANSPARENT);
  for (size_t row = static_cast<size_t>(m_first); row < m_rows.size(); ++row) {
    const int top = static_cast<int>(row - static_cast<size_t>(m_first)) * RowHeight();
    if (top >= client.bottom) break;
    const RECT r{client.left, top, client.right, top + RowHeight()};
    PaintRow(dc, m_rows[row], r, m_rows[row] == m_selected);
  }
  // The keyboard's place, on any kind of row, while the list has the focus.
  if (const int row = RowOf(m_selected); row >= m_first && GetFocus() == Hwnd()) {
    RECT r{client.left + 1, (row - m_first) * RowHeight(), client.right - 1, (row - m_first + 1) * RowHeight()};
    SetTextColor(dc, kText);
    SetBkColor(dc, kBack);
    DrawFocusRect(dc, &r);
  }
}

// Each kind of row has its own layout; an id the model does not know paints nothing.
void CTreeCtrlBT::PaintRow(HDC dc, ItemId id, const RECT& row, bool selected) {
  const auto kind = m_model->KindOf(id);
  if (!kind) return;
  SetTextColor(dc, kText);
  if (*kind == CHistoryTreeModel::Kind::Top) {
    CSelect font(dc, m_font.Get());
    // The count line stops 80 pixels short of the right edge, leaving room for the badge.
    Text(dc, m_model->CountLine(), RECT{row.left + S(kTopX), row.top, row.right - S(80), row.bottom});
    const std::wstring badge = m_model->BadgeText();
    if (badge.empty()) return;
    CSelect small(dc, m_badgeFont.Get());
    SIZE size{};
    GetTextExtentPoint32W(dc, badge.c_str(), static_cast<int>(badge.size()), &size);
    // The badge sits 8 pixels in from the right edge, as wide as its text plus 14 (7 each side),
    // and 2 pixels inside the row at the top and bottom.
    RECT b{row.right - S(8) - (size.cx + S(14)), row.top + S(2), row.right - S(8), row.bottom - S(2)};
    CBrush fill(CreateSolidBrush(kBadge));
    CPen edge(CreatePen(PS_SOLID, 1, kBadge));
    CSelect f(dc, fill.Get()), e(dc, edge.Get());
    RoundRect(dc, b.left, b.top, b.right, b.bottom, S(kBadgeCorner * 2), S(kBadgeCorner * 2));
    SetTextColor(dc, RGB(255, 255, 255));
    Text(dc, badge, b, DT_CENTER);
    return;
  }
  if (*kind == CHistoryTreeModel::Kind::Day) {
    CSelect font(dc, m_bold.Get());
    Text(dc, m_model->DayText(id, m_now ? m_now() : 0), RECT{row.left + S(kDayX), row.top, row.right - S(8), row.bottom});
    return;
  }
  const CRecordItem* rec = m_model->Record(id);
  // A recording id without a record paints nothing.
  if (!rec) return;
  if (selected) {
    // Shown alike with and without the focus.
    CBrush fill(CreateSolidBrush(kSelection));
    CPen edge(CreatePen(PS_SOLID, 1, kSelectionEdge));
    CSelect f(dc, fill.Get()), e(dc, edge.Get());
    // The selection starts 4 pixels left of the direction picture and ends 2 pixels from the right
    // edge.
    RoundRect(dc, row.left + S(kRecordingX - 4), row.top + 1, row.right - 2, row.bottom - 1, S(kSelectionCorner * 2),
              S(kSelectionCorner * 2));
  }
  // Only types 1 and 2 get a picture. The m_dir index is 0 or 2 by type, plus 1 when seen, plus 4
  // when selected, so a selected, seen type-2 recording uses picture 7.
  if (rec->type == 1 || rec->type == 2) {
    const int picture = (rec->type == 1 ? 0 : 2) + (rec->isNew ? 0 : 1) + (selected ? 4 : 0);
    DrawPicture(dc, m_dir[picture].Get(), row.left + S(kRecordingX), row.top + S(2));
  }
  CSelect font(dc, m_font.Get());
  // Text starts 22 pixels after the picture's left edge, and the partner column ends 6 pixels
  // before the time column.
  const int x = row.left + S(kRecordingX + 22);
  const RECT partnerColumn{x, row.top, row.right - S(kTimeFromRight + 6), row.bottom};
  const std::wstring partner = m_model->PartnerText(*rec);
  Text(dc, partner, partnerColumn);
  // From here on all text is grey: the note, the time and the duration.
  SetTextColor(dc, kDimText);
  // The note, in grey, in what the partner leaves of the column.
  if (const std::wstring note = CHistoryTreeModel::NoteLine(rec->note); !note.empty()) {
    SIZE used{};
    GetTextExtentPoint32W(dc, partner.c_str(), static_cast<int>(partner.size()), &used);
    // The note starts 10 pixels past the partner's measured width and is drawn only if more than
    // 12 pixels remain before the column ends.
    const int left = x + used.cx + S(10);
    if (left < partnerColumn.right - S(12)) Text(dc, note, RECT{left, row.top, partnerColumn.right, row.bottom});
  }
  Text(dc, m_model->StartTimeText(*rec),
       RECT{row.right - S(kTimeFromRight), row.top, row.right - S(kDurationFromRight), row.bottom});
  Text(dc, CHistoryTreeModel::DurationText(rec->duration),
       RECT{row.right - S(kDurationFromRight), row.top, row.right - S(kIconsFromRight), row.bottom}, DT_RIGHT);
  // A selected row shows both icons in their usual pictures. Another row shows only the icon under
  // the mouse, in the alternate picture.
  if (selected) {
    PaintRowIcon(dc, row, DeleteIcon, true);
    PaintRowIcon(dc, row, FolderIcon, true);
  } else if (id == m_hoverItem && m_hoverIcon != NoIcon) {
    PaintRowIcon(dc, row, m_hoverIcon, false);
  }
}

// The icon's left edge is its far distance from the right edge, and it is centred vertically: (20
// - 14) / 2 = 3 pixels down at 100%.
void CTreeCtrlBT::PaintRowIcon(HDC dc, const RECT& row, Icon icon, bool usual) const {
  const bool del = icon == DeleteIcon;
  const HBITMAP picture = del ? (usual ? m_delete.Get() : m_deleteAlt.Get()) : (usual ? m_folder.Get() : m_folderAlt.Get());
  const int left = row.right - S(del ? kDeleteFar : kFolderFar);
  DrawPicture(dc, picture, left, row.top + (RowHeight() - S(kIconSize)) / 2);
}

// Hover counts only over an icon position of a recording row; anywhere else both hover fields
// become empty.
void CTreeCtrlBT::OnMouseMove(POINT p) {
  ItemId item = ItemAt(p);
  Icon icon = NoIcon;
  if (IsRecording(item)) {
    RECT client{};
    GetClientRect(Hwnd(), &client);
    icon = IconAt(p.x, client.right, m_scale);
  }
  if (icon == NoIcon) item = 0;
  // Asks once for WM_MOUSELEAVE so the hover is cleared when the mouse leaves. OnMouseLeave resets
  // the flag, so the next move asks again.
  if (!m_tracking) {
    TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, Hwnd(), 0};
    m_tracking = TrackMouseEvent(&t) != FALSE;
  }
  // Repaints only when the hovered item or icon changes, first the old row and then the new one.
  if (item == m_hoverItem && icon == m_hoverIcon) return;
  InvalidateItem(m_hoverItem);
  m_hoverItem = item;
  m_hoverIcon = icon;
  InvalidateItem(m_hoverItem);
}

void CTreeCtrlBT::OnMouseLeave() {
  m_tracking = false;
  InvalidateItem(m_hoverItem);
  m_hoverItem = 0;
  m_hoverIcon = NoIcon;
}

// Every left click focuses the list and selects the row under it, even a day row; only a
// recording's icon goes further.
void CTreeCtrlBT::OnLeftDown(POINT p) {
  SetFocus(Hwnd());
  const ItemId item = ItemAt(p);
  if (!item) return;
  Select(item);
  if (!IsRecording(item)) return;
  RECT client{};
  GetClientRect(Hwnd(), &client);
  const Icon icon = IconAt(p.x, client.right, m_scale);
  // Only where the mouse was seen over that very icon of that row.
  if (icon == NoIcon || item != m_hoverItem || icon != m_hoverIcon) return;
  PostMessageW(GetParent(Hwnd()), icon == DeleteIcon ? WM_HISTORY_DELETE : WM_HISTORY_REVEAL,
               static_cast<WPARAM>(item), static_cast<LPARAM>(item));
}

// A right click on anything but a recording is ignored and does not take the focus.
void CTreeCtrlBT::OnRightDown(POINT p) {
  const ItemId item = ItemAt(p);
  if (!IsRecording(item)) return;
  SetFocus(Hwnd());
  Select(item);
  PostMessageW(GetParent(Hwnd()), WM_HISTORY_MENU, static_cast<WPARAM>(item), static_cast<LPARAM>(item));
}

// Works in row indices. With no shown selection (row -1), Up, Down and Page Up go to row 0, and
// Page Down goes to the row one page down. With 100 rows, 8 visible and row 95 selected, Page Down
// lands on 99. Enter, F2 and Delete act without moving.
void CTreeCtrlBT::OnKey(UINT key) {
  if (m_rows.empty()) return;
  const int count = static_cast<int>(m_rows.size());
  int row = RowOf(m_selected);
  switch (key) {
    case VK_UP: row = row < 0 ? 0 : std::max(0, row - 1); break;
    case VK_DOWN: row = row < 0 ? 0 : std::min(count - 1, row + 1); break;
    case VK_PRIOR: row = std::max(0, row - VisibleRows()); break;
    case VK_NEXT: row = std::min(count - 1, std::max(0, row) + VisibleRows()); break;
    case VK_HOME: row = 0; break;
    case VK_END: row = count - 1; break;
    case VK_RETURN: PostForSelected(WM_HISTORY_PLAYROW); return;
    case VK_F2: PostForSelected(WM_HISTORY_NOTE); return;
    case VK_DELETE: PostForSelected(WM_HISTORY_DELETE); return;
    default: return;
  }
  Select(m_rows[static_cast<size_t>(row)]);
  EnsureVisible(row);
}

LRESULT CTreeCtrlBT::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    // Paint fills the background itself, so an erase would only add flicker.
    case WM_ERASEBKGND:
      return TRUE;
    case WM_PAINT:
      PaintBuffered(Hwnd(), [&](HDC dc) {
        RECT r{};
        GetClientRect(Hwnd(), &r);
        Paint(dc, r);
      });
      return 0;
    // A new height changes how many rows fit, so m_first is clamped again.
    case WM_SIZE:
      ScrollTo(m_first);
      return 0;
    case WM_VSCROLL: {
      // The drag position is read here for the thumb cases; the other cases ignore it.
      SCROLLINFO si{sizeof si};
      si.fMask = SIF_TRACKPOS;
      GetScrollInfo(Hwnd(), SB_VERT, &si);
      switch (LOWORD(wParam)) {
        case SB_LINEUP: ScrollTo(m_first - 1); break;
        case SB_LINEDOWN: ScrollTo(m_first + 1); break;
        case SB_PAGEUP: ScrollTo(m_first - VisibleRows()); break;
        case SB_PAGEDOWN: ScrollTo(m_first + VisibleRows()); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: ScrollTo(si.nTrackPos); break;
        case SB_TOP: ScrollTo(0); break;
        // Asks for a row past the end; ScrollTo clamps it to the last full page.
        case SB_BOTTOM: ScrollTo(static_cast<int>(m_rows.size())); break;
        default: break;
      }
      return 0;
    }
    case WM_MOUSEWHEEL: {
      // Remainders from fine-grained wheels are kept: two deltas of 60 make one notch and scroll 3
      // rows. A positive delta scrolls toward the top, and -60 / 120 truncates to 0, keeping -60.
      m_wheel += GET_WHEEL_DELTA_WPARAM(wParam);
      const int notches = m_wheel / WHEEL_DELTA;
      m_wheel -= notches * WHEEL_DELTA;
      if (notches) ScrollTo(m_first - notches * kWheelRows);
      return 0;
    }
    case WM_GETDLGCODE: {
      // Enter plays the selected row rather than closing the window.
      const auto* m = reinterpret_cast<const MSG*>(lParam);
      // Arrow keys always reach the list; DLGC_WANTMESSAGE is added only for Enter's key-down.
      if (m && m->message == WM_KEYDOWN && m->wParam == VK_RETURN) return DLGC_WANTARROWS | DLGC_WANTMESSAGE;
      return DLGC_WANTARROWS;
    }
    case WM_CONTEXTMENU:
      // The menu key or Shift+F10 (a mouse's right click is handled on its press).
      if (lParam == -1) PostForSelected(WM_HISTORY_MENU_KEYS);
      return 0;
    case WM_GETOBJECT:
      // A zero result from the host falls back to the default handling.
      if (const LRESULT r = m_accessible.OnGetObject(Hwnd(), &m_rowsForReaders, wParam, lParam)) return r;
      return CWindowBase::OnMessage(msg, wParam, lParam);
    case WM_DESTROY:
      // Accessibility clients are cut off while the window still exists.
      m_accessible.Disconnect();
      return CWindowBase::OnMessage(msg, wParam, lParam);
    case WM_KEYDOWN:
      OnKey(static_cast<UINT>(wParam));
      return 0;
    case WM_SETFOCUS:
      // A list reached by Tab with nothing selected starts at its first row.
      if (!m_selected && !m_rows.empty()) Select(m_rows.front());
      // Reports the focused row to screen readers and repaints it so the focus rectangle appears.
      if (const int row = RowOf(m_selected); row >= 0) NotifyWinEvent(EVENT_OBJECT_FOCUS, Hwnd(), OBJID_CLIENT, row + 1);
      InvalidateItem(m_selected);
      return 0;
    case WM_KILLFOCUS:
      // Repaints the selected row so the focus rectangle goes; the selection fill stays.
      InvalidateItem(m_selected);
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return 0;
    case WM_MOUSELEAVE:
      OnMouseLeave();
      return 0;
    case WM_LBUTTONDOWN:
      OnLeftDown(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return 0;
    case WM_RBUTTONDOWN:
      OnRightDown(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return 0;
    default:
      return CWindowBase::OnMessage(msg, wParam, lParam);
  }
}

}  // namespace tovik
