// Paints the history list from the model and reports clicks on its row icons.
#include "history/win32/TreeCtrlBT.h"

#include <windowsx.h>

#include "pictures.h"
#include "ui/win32/Skin.h"

namespace tovik {
namespace {

constexpr COLORREF FromRgb(unsigned v) { return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF); }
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
constexpr int kTimeFromRight = 250, kDurationFromRight = 150, kIconsFromRight = 46;

CFont MakeFont(int weight) {
  return CFont(CreateFontW(-15, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Arial"));
}

void Text(HDC dc, const std::wstring& text, RECT r, UINT extra = 0) {
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS | extra);
}

}  // namespace

bool CTreeCtrlBT::Attach(HWND tree, HINSTANCE instance, const CHistoryTreeModel* model,
                         std::function<std::int64_t()> now) {
  m_model = model;
  m_now = std::move(now);
  m_font = MakeFont(FW_NORMAL);
  m_bold = MakeFont(FW_BOLD);
  m_badgeFont = CFont(CreateFontW(-12, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                  CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Arial"));
  const int dirIds[8] = {IDB_DIR_IN_NEW,     IDB_DIR_IN_SEEN,     IDB_DIR_OUT_NEW,     IDB_DIR_OUT_SEEN,
                         IDB_DIR_IN_NEW_SEL, IDB_DIR_IN_SEEN_SEL, IDB_DIR_OUT_NEW_SEL, IDB_DIR_OUT_SEEN_SEL};
  for (int i = 0; i < 8; ++i) m_dir[i] = LoadPicture(instance, dirIds[i]);
  m_delete = LoadPicture(instance, IDB_ROW_DELETE);
  m_deleteAlt = LoadPicture(instance, IDB_ROW_DELETE_ALT);
  m_folder = LoadPicture(instance, IDB_ROW_FOLDER);
  m_folderAlt = LoadPicture(instance, IDB_ROW_FOLDER_ALT);
  if (!CSubclassedControl::Attach(tree)) return false;
  SendMessageW(tree, TVM_SETITEMHEIGHT, kRowHeight, 0);
  SendMessageW(tree, TVM_SETBKCOLOR, 0, static_cast<LPARAM>(kBack));
  SendMessageW(tree, WM_SETFONT, reinterpret_cast<WPARAM>(m_font.Get()), FALSE);
  return true;
}

CHistoryTreeModel::ItemId CTreeCtrlBT::IdOf(HTREEITEM item) const {
  if (!item) return 0;
  TVITEMW tv{};
  tv.mask = TVIF_PARAM | TVIF_HANDLE;
  tv.hItem = item;
  if (!SendMessageW(Hwnd(), TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv))) return 0;
  return static_cast<CHistoryTreeModel::ItemId>(tv.lParam);
}

void CTreeCtrlBT::InvalidateItem(HTREEITEM item) const {
  if (!item || !Hwnd()) return;
  RECT r{};
  if (!TreeView_GetItemRect(Hwnd(), item, &r, FALSE)) return;
  RECT client{};
  GetClientRect(Hwnd(), &client);
  r.left = client.left;
  r.right = client.right;
  InvalidateRect(Hwnd(), &r, FALSE);
}

CTreeCtrlBT::Icon CTreeCtrlBT::IconAt(int x, int width) {
  if (x >= width - kDeleteFar && x < width - kDeleteNear) return DeleteIcon;
  if (x >= width - kFolderFar && x < width - kFolderNear) return FolderIcon;
  return NoIcon;
}

HTREEITEM CTreeCtrlBT::RowAt(POINT p) const {
  TVHITTESTINFO hit{};
  hit.pt = p;
  HTREEITEM item = TreeView_HitTest(Hwnd(), &hit);
  if (!item || (hit.flags & (TVHT_NOWHERE | TVHT_ABOVE | TVHT_BELOW | TVHT_TOLEFT | TVHT_TORIGHT))) return nullptr;
  return item;
}

void CTreeCtrlBT::Paint(HDC dc, const RECT& client) {
  CBrush back(CreateSolidBrush(kBack));
  FillRect(dc, &client, back.Get());
  if (!m_model) return;
  SetBkMode(dc, TRANSPARENT);
  const HTREEITEM selected = TreeView_GetSelection(Hwnd());
  for (HTREEITEM item = TreeView_GetFirstVisible(Hwnd()); item; item = TreeView_GetNextVisible(Hwnd(), item)) {
    RECT row{};
    if (!TreeView_GetItemRect(Hwnd(), item, &row, FALSE)) break;
    if (row.top >= client.bottom) break;
    row.left = client.left;
    row.right = client.right;
    PaintRow(dc, item, row, item == selected);
  }
}

void CTreeCtrlBT::PaintRow(HDC dc, HTREEITEM item, const RECT& row, bool selected) {
  const CHistoryTreeModel::ItemId id = IdOf(item);
  const auto kind = m_model->KindOf(id);
  if (!kind) return;
  SetTextColor(dc, kText);
  if (*kind == CHistoryTreeModel::Kind::Top) {
    CSelect font(dc, m_font.Get());
    Text(dc, m_model->TopText(), RECT{row.left + kTopX, row.top, row.right - 80, row.bottom});
    const std::wstring badge = m_model->BadgeText();
    if (badge.empty()) return;
    CSelect small(dc, m_badgeFont.Get());
    SIZE size{};
    GetTextExtentPoint32W(dc, badge.c_str(), static_cast<int>(badge.size()), &size);
    RECT b{row.right - 8 - (size.cx + 14), row.top + 2, row.right - 8, row.bottom - 2};
    CBrush fill(CreateSolidBrush(kBadge));
    CPen edge(CreatePen(PS_SOLID, 1, kBadge));
    CSelect f(dc, fill.Get()), e(dc, edge.Get());
    RoundRect(dc, b.left, b.top, b.right, b.bottom, kBadgeCorner * 2, kBadgeCorner * 2);
    SetTextColor(dc, RGB(255, 255, 255));
    Text(dc, badge, b, DT_CENTER);
    return;
  }
  if (*kind == CHistoryTreeModel::Kind::Day) {
    CSelect font(dc, m_bold.Get());
    Text(dc, m_model->DayText(id, m_now ? m_now() : 0), RECT{row.left + kDayX, row.top, row.right - 8, row.bottom});
    return;
  }
  const CRecordItem* rec = m_model->Record(id);
  if (!rec) return;
  if (selected) {
    CBrush fill(CreateSolidBrush(kSelection));
    CPen edge(CreatePen(PS_SOLID, 1, kSelectionEdge));
    CSelect f(dc, fill.Get()), e(dc, edge.Get());
    RoundRect(dc, row.left + kRecordingX - 4, row.top + 1, row.right - 2, row.bottom - 1, kSelectionCorner * 2,
              kSelectionCorner * 2);
  }
  if (rec->type == 1 || rec->type == 2) {
    const int picture = (rec->type == 1 ? 0 : 2) + (rec->isNew ? 0 : 1) + (selected ? 4 : 0);
    DrawPicture(dc, m_dir[picture].Get(), row.left + kRecordingX, row.top + 2);
  }
  CSelect font(dc, m_font.Get());
  const int x = row.left + kRecordingX + 22;
  Text(dc, m_model->PartnerText(*rec), RECT{x, row.top, row.right - kTimeFromRight - 6, row.bottom});
  SetTextColor(dc, kDimText);
  Text(dc, m_model->StartTimeText(*rec), RECT{row.right - kTimeFromRight, row.top, row.right - kDurationFromRight, row.bottom});
  Text(dc, CHistoryTreeModel::DurationText(rec->duration),
       RECT{row.right - kDurationFromRight, row.top, row.right - kIconsFromRight, row.bottom}, DT_RIGHT);
  if (selected) {
    PaintRowIcon(dc, row, DeleteIcon, true);
    PaintRowIcon(dc, row, FolderIcon, true);
  } else if (item == m_hoverItem && m_hoverIcon != NoIcon) {
    PaintRowIcon(dc, row, m_hoverIcon, false);
  }
}

void CTreeCtrlBT::PaintRowIcon(HDC dc, const RECT& row, Icon icon, bool usual) const {
  const bool del = icon == DeleteIcon;
  const HBITMAP picture = del ? (usual ? m_delete.Get() : m_deleteAlt.Get()) : (usual ? m_folder.Get() : m_folderAlt.Get());
  const int left = row.right - (del ? kDeleteFar : kFolderFar);
  DrawPicture(dc, picture, left, row.top + (kRowHeight - kIconSize) / 2);
}

void CTreeCtrlBT::OnMouseMove(POINT p) {
  HTREEITEM item = RowAt(p);
  Icon icon = NoIcon;
  if (item && m_model && m_model->KindOf(IdOf(item)) == CHistoryTreeModel::Kind::Recording) {
    RECT client{};
    GetClientRect(Hwnd(), &client);
    icon = IconAt(p.x, client.right);
  }
  if (icon == NoIcon) item = nullptr;
  if (!m_tracking) {
    TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, Hwnd(), 0};
    m_tracking = TrackMouseEvent(&t) != FALSE;
  }
  if (item == m_hoverItem && icon == m_hoverIcon) return;
  InvalidateItem(m_hoverItem);
  m_hoverItem = item;
  m_hoverIcon = icon;
  InvalidateItem(m_hoverItem);
}

void CTreeCtrlBT::OnMouseLeave() {
  m_tracking = false;
  InvalidateItem(m_hoverItem);
  m_hoverItem = nullptr;
  m_hoverIcon = NoIcon;
}

bool CTreeCtrlBT::OnLeftDown(POINT p) {
  HTREEITEM item = RowAt(p);
  if (!item) return false;
  const CHistoryTreeModel::ItemId id = IdOf(item);
  if (!m_model || m_model->KindOf(id) != CHistoryTreeModel::Kind::Recording) return false;
  RECT client{};
  GetClientRect(Hwnd(), &client);
  const Icon icon = IconAt(p.x, client.right);
  // Only where the mouse was seen over that very icon: a click that arrives without the
  // hover (a press moved in from elsewhere) selects the row as any other click does.
  if (icon == NoIcon || item != m_hoverItem || icon != m_hoverIcon) return false;
  TreeView_SelectItem(Hwnd(), item);
  PostMessageW(GetParent(Hwnd()), icon == DeleteIcon ? WM_HISTORY_DELETE : WM_HISTORY_REVEAL,
               reinterpret_cast<WPARAM>(item), static_cast<LPARAM>(id));
  return true;
}

bool CTreeCtrlBT::OnRightDown(POINT p) {
  HTREEITEM item = RowAt(p);
  if (!item) return false;
  const CHistoryTreeModel::ItemId id = IdOf(item);
  if (!m_model || m_model->KindOf(id) != CHistoryTreeModel::Kind::Recording) return false;
  SetFocus(Hwnd());
  TreeView_SelectItem(Hwnd(), item);
  PostMessageW(GetParent(Hwnd()), WM_HISTORY_MENU, reinterpret_cast<WPARAM>(item), static_cast<LPARAM>(id));
  return true;
}

LRESULT CTreeCtrlBT::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_ERASEBKGND:
      return TRUE;
    case WM_PAINT: {
      CPaintDC pdc(Hwnd());
      RECT r{};
      GetClientRect(Hwnd(), &r);
      CMemoryDC mem(pdc.Get(), r);
      Paint(mem.Get(), r);
      return 0;
    }
    case WM_PRINTCLIENT: {
      RECT r{};
      GetClientRect(Hwnd(), &r);
      Paint(reinterpret_cast<HDC>(wParam), r);
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The selection looks the same with and without the focus.
      InvalidateRect(Hwnd(), nullptr, FALSE);
      break;
    case WM_MOUSEMOVE:
      OnMouseMove(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      break;
    case WM_MOUSELEAVE:
      OnMouseLeave();
      break;
    case WM_LBUTTONDOWN:
      if (OnLeftDown(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)})) return 0;
      break;
    case WM_RBUTTONDOWN:
      if (OnRightDown(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)})) return 0;
      break;
    default:
      break;
  }
  return CallDefault(msg, wParam, lParam);
}

}  // namespace tovik
