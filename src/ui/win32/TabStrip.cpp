// Painting and input of the tab strip.
#include "ui/win32/TabStrip.h"

#include <windowsx.h>

#include "ui/win32/Dpi.h"
#include "ui/win32/Gdi.h"

namespace tovik {

namespace {
// The dark look's colours; kHotBack fills a hovered tab that is not selected.
const COLORREF kBack = RGB(31, 42, 56), kHotBack = RGB(42, 56, 74), kAccent = RGB(47, 128, 237);
const COLORREF kText = RGB(160, 200, 255), kSelectedText = RGB(250, 251, 252);
}  // namespace

// Out-of-range indices are ignored, and the owner's callback is not called. The strip is not
// erased because Paint fills the whole client area.
void CTabStrip::Select(int index) {
  if (index < 0 || index >= static_cast<int>(m_names.size())) return;
  m_selected = index;
  if (Hwnd()) InvalidateRect(Hwnd(), nullptr, FALSE);
}

void CTabStrip::Choose(int index) {
  // Re-choosing the selected tab is ignored, so the owner is not told twice. The arrow keys pass
  // -1 or the tab count at the ends, so they stop there and do not wrap.
  if (index < 0 || index >= static_cast<int>(m_names.size()) || index == m_selected) return;
  Select(index);
  if (m_onSelect) m_onSelect(index);
}

RECT CTabStrip::TabRect(int index) const {
  RECT r{};
  GetClientRect(Hwnd(), &r);
  // With no tabs the divisor is 1, which avoids a division by zero.
  const int n = m_names.empty() ? 1 : static_cast<int>(m_names.size());
  const int width = r.right - r.left;
  // Each edge is rounded down separately, so the tabs leave no gaps and do not overlap. A width of
  // 301 with 3 tabs gives 0..100, 100..200 and 200..301.
  return RECT{r.left + width * index / n, r.top, r.left + width * (index + 1) / n, r.bottom};
}

int CTabStrip::TabAt(POINT p) const {
  for (int i = 0; i < static_cast<int>(m_names.size()); ++i) {
    RECT r = TabRect(i);
    if (PtInRect(&r, p)) return i;
  }
  // Outside every tab the result is -1, which Choose ignores.
  return -1;
}

void CTabStrip::Paint(HDC dc) const {
  RECT client{};
  GetClientRect(Hwnd(), &client);
  CBrush back(CreateSolidBrush(kBack));
  FillRect(dc, &client, back.Get());
  // The parent dialog's font; when it has none, the DC's default font stays selected.
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(GetParent(Hwnd()), WM_GETFONT, 0, 0));
  HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  // The accent bar at the DPI of the monitor the dialog is on (a DC gives the system's).
  const int bar = MulDiv(3, WindowDpi(Hwnd()), 96);
  const bool focused = GetFocus() == Hwnd();
  for (int i = 0; i < static_cast<int>(m_names.size()); ++i) {
    RECT r = TabRect(i);
    const bool selected = i == m_selected;
    if (i == m_hot && !selected) {
      CBrush hot(CreateSolidBrush(kHotBack));
      FillRect(dc, &r, hot.Get());
    }
    if (selected) {
      RECT line{r.left, r.bottom - bar, r.right, r.bottom};
      CBrush accent(CreateSolidBrush(kAccent));
      FillRect(dc, &line, accent.Get());
    }
    SetTextColor(dc, selected || i == m_hot ? kSelectedText : kText);
    RECT text = r;
    // The text is centred in the part above the accent bar.
    text.bottom -= bar;
    DrawTextW(dc, m_names[i].c_str(), -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (selected && focused) {
      RECT f = text;
      InflateRect(&f, -4, -3);
      SetTextColor(dc, kSelectedText);
      DrawFocusRect(dc, &f);
    }
  }
  if (oldFont) SelectObject(dc, oldFont);
}

std::wstring CTabStrip::AccName(long child) {
  // Child ids are 1-based: child 1 is tab 0, and CHILDID_SELF is the whole strip.
  if (child == CHILDID_SELF) return L"Pages";
  return m_names[static_cast<size_t>(child - 1)];
}

long CTabStrip::AccState(long child) {
  const bool focused = GetFocus() == Hwnd();
  if (child == CHILDID_SELF) return STATE_SYSTEM_FOCUSABLE | (focused ? STATE_SYSTEM_FOCUSED : 0);
  long state = STATE_SYSTEM_SELECTABLE;
  if (child - 1 == m_selected) state |= STATE_SYSTEM_SELECTED | (focused ? STATE_SYSTEM_FOCUSED : 0);
  return state;
}

bool CTabStrip::AccLocation(long child, RECT& screen) {
  if (child == CHILDID_SELF) return GetWindowRect(Hwnd(), &screen) != FALSE;
  screen = TabRect(static_cast<int>(child - 1));
  // The two corners of the RECT are mapped from client to screen coordinates as two POINTs.
  MapWindowPoints(Hwnd(), nullptr, reinterpret_cast<POINT*>(&screen), 2);
  return true;
}

bool CTabStrip::AccSelect(long child, long flags) {
  // The strip itself cannot be selected, and only taking the selection or the focus is supported.
  if (child < 1 || !(flags & (SELFLAG_TAKESELECTION | SELFLAG_TAKEFOCUS))) return false;
  if (flags & SELFLAG_TAKEFOCUS) SetFocus(Hwnd());
  Choose(static_cast<int>(child - 1));
  return true;
}

LRESULT CTabStrip::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_GETOBJECT:
      // A zero result falls through to the default handling.
      if (const LRESULT r = m_accessible.OnGetObject(Hwnd(), this, wParam, lParam)) return r;
      break;
    case WM_DESTROY:
      m_accessible.Disconnect();
      break;
    case WM_ERASEBKGND:
      return TRUE;
    case WM_PAINT:
      PaintBuffered(Hwnd(), [&](HDC dc) { Paint(dc); });
      return 0;
    case WM_GETDLGCODE:
      // Arrow keys come to WM_KEYDOWN here instead of moving the dialog's focus; Tab still moves
      // it.
      return DLGC_WANTARROWS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The focus mark depends on the focus, so a change repaints the strip.
      InvalidateRect(Hwnd(), nullptr, FALSE);
      return CallDefault(msg, wParam, lParam);
    case WM_LBUTTONDOWN:
      // No focus taken: the dotted focus mark shows only when the keyboard brought it here.
      Choose(TabAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}));
      return 0;
    case WM_MOUSEMOVE: {
      EnterHover(Hwnd(), m_hover);
      const int hot = TabAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      // The strip is repainted only when the cursor crosses into another tab, not on every move.
      if (hot != m_hot) {
        m_hot = hot;
        InvalidateRect(Hwnd(), nullptr, FALSE);
      }
      return 0;
    }
    case WM_MOUSELEAVE:
      m_hot = -1;
      LeaveHover(Hwnd(), m_hover);
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_LEFT) Choose(m_selected - 1);
      else if (wParam == VK_RIGHT) Choose(m_selected + 1);
      else break;
      return 0;
    default:
      break;
  }
  return CallDefault(msg, wParam, lParam);
}

}  // namespace tovik
