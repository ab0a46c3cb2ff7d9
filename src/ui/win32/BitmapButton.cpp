// Owner-drawn buttons over the BUTTON class: hover tracking by TrackMouseEvent, drawing
// in WM_DRAWITEM, tooltips from comctl32.
#include "ui/win32/BitmapButton.h"

#include <commctrl.h>

#include "ui/win32/Dpi.h"
#include "ui/win32/Skin.h"

namespace tovik {

CPictureSet CPictureSet::Load(HINSTANCE instance, int firstId) {
  return Load(instance, firstId, firstId + 1, firstId + 2, firstId + 3);
}

CPictureSet CPictureSet::Load(HINSTANCE instance, int normal, int hover, int pressed, int disabled) {
  CPictureSet s;
  s.normal = LoadPicture(instance, normal);
  s.hover = LoadPicture(instance, hover);
  s.pressed = LoadPicture(instance, pressed);
  s.disabled = LoadPicture(instance, disabled);
  return s;
}

CPictureSet CPictureSet::LoadScaled(HINSTANCE instance, int scalePercent, int firstId) {
  return LoadScaled(instance, scalePercent, firstId, firstId + 1, firstId + 2, firstId + 3);
}

CPictureSet CPictureSet::LoadScaled(HINSTANCE instance, int scalePercent, int normal, int hover, int pressed,
                                    int disabled) {
  CPictureSet s;
  s.normal = LoadScaledPicture(instance, normal, scalePercent);
  s.hover = LoadScaledPicture(instance, hover, scalePercent);
  s.pressed = LoadScaledPicture(instance, pressed, scalePercent);
  s.disabled = LoadScaledPicture(instance, disabled, scalePercent);
  return s;
}

CToolTips::~CToolTips() {
  if (m_tips) DestroyWindow(m_tips);
}

bool CToolTips::Create(HWND parent) {
  m_tips = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent, nullptr,
                           reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)), nullptr);
  return m_tips != nullptr;
}

void CToolTips::Add(HWND control) {
  if (!m_tips || !control) return;
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = GetParent(control);
  ti.uId = reinterpret_cast<UINT_PTR>(control);
  ti.lpszText = LPSTR_TEXTCALLBACKW;
  SendMessageW(m_tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

bool CToolTips::OnNotify(const NMHDR* header) {
  if (!m_tips || header->hwndFrom != m_tips || header->code != TTN_GETDISPINFOW) return false;
  auto* info = reinterpret_cast<NMTTDISPINFOW*>(const_cast<NMHDR*>(header));
  GetWindowTextW(reinterpret_cast<HWND>(header->idFrom), m_text, 80);
  info->lpszText = m_text;
  return true;
}

void CBitmapButton::SetPictures(const CPictureSet* pictures) {
  m_pictures = pictures;
  if (Hwnd()) InvalidateRect(Hwnd(), nullptr, FALSE);
}

void CBitmapButton::SetName(const wchar_t* name) {
  if (Hwnd()) SetWindowTextW(Hwnd(), name);
}

void CBitmapButton::Draw(const DRAWITEMSTRUCT& item) const {
  if (!m_pictures) return;
  HBITMAP picture = m_pictures->normal.Get();
  if (item.itemState & ODS_DISABLED) {
    if (m_pictures->disabled) picture = m_pictures->disabled.Get();
  } else if (item.itemState & ODS_SELECTED) {
    if (m_pictures->pressed) picture = m_pictures->pressed.Get();
  } else if (m_hover && m_pictures->hover) {
    picture = m_pictures->hover.Get();
  }
  DrawPicture(item.hDC, picture, item.rcItem.left, item.rcItem.top);
  // Reached by Tab: a dotted frame shows where Enter or Space will act (Windows leaves it
  // out until the keyboard is used).
  if ((item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT)) {
    RECT r = item.rcItem;
    InflateRect(&r, -1, -1);
    SetTextColor(item.hDC, RGB(0, 0, 0));
    SetBkColor(item.hDC, RGB(255, 255, 255));
    DrawFocusRect(item.hDC, &r);
  }
}

LRESULT CBitmapButton::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_MOUSEMOVE:
      EnterHover(Hwnd(), m_hover);
      break;
    case WM_MOUSELEAVE:
      LeaveHover(Hwnd(), m_hover);
      break;
    case WM_ERASEBKGND:
      return TRUE;  // the picture covers the button
    case WM_GETDLGCODE:
      // The dialog manager clicks a focused default button on Enter; Space it clicks anyway.
      return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    case BM_SETSTYLE:
      // Sent as the focus moves between buttons, to make one the default: it would replace
      // the owner-drawn style and the picture with a plain button.
      return 0;
    case WM_LBUTTONDBLCLK:
      // A quick second click is a click, not a double click the owner would not see.
      return CallDefault(WM_LBUTTONDOWN, wParam, lParam);
    default:
      break;
  }
  return CallDefault(msg, wParam, lParam);
}

}  // namespace tovik
