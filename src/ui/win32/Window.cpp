// The window procedures of the toolkit: each finds its object through the HWND.
#include "ui/win32/Window.h"

#include <commctrl.h>

namespace tovik {

// Destroy runs here while the object still exists, so WM_NCDESTROY can clear the link. During the
// destructor, virtual calls reach only CWindowBase::OnMessage, so a derived class's handlers do
// not see these last messages.
CWindowBase::~CWindowBase() { Destroy(); }

bool CWindowBase::Create(const CreateArgs& a) {
  WNDCLASSEXW wc{sizeof wc};
  // The class is registered only when this instance has none by that name. The first registration
  // fixes its procedure and cursor.
  if (!GetClassInfoExW(a.instance, a.className, &wc)) {
    wc = WNDCLASSEXW{sizeof wc};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = a.instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = a.className;
    if (!RegisterClassExW(&wc)) return false;
  }
  // Passing this as the create parameter lets WindowProc find the object at WM_NCCREATE. Width and
  // height come from the rectangle: left 10 and right 110 give a width of 100.
  return CreateWindowExW(a.exStyle, a.className, a.title, a.style, a.rect.left, a.rect.top,
                         a.rect.right - a.rect.left, a.rect.bottom - a.rect.top, a.parent, nullptr, a.instance,
                         this) != nullptr;
}

void CWindowBase::Destroy() {
  if (m_hwnd) DestroyWindow(m_hwnd);  // WM_NCDESTROY clears m_hwnd
}

LRESULT CWindowBase::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(m_hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK CWindowBase::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CWindowBase* self = nullptr;
  // Only WM_NCCREATE carries the CREATESTRUCTW with the object pointer. Messages sent before it
  // find no user data and go straight to DefWindowProcW.
  if (msg == WM_NCCREATE) {
    self = static_cast<CWindowBase*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->m_hwnd = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<CWindowBase*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
  const LRESULT r = self->OnMessage(msg, wParam, lParam);
  // The link is cut only after the handler has seen WM_NCDESTROY. Later messages then fall to
  // DefWindowProcW, and Destroy sees a null handle.
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->m_hwnd = nullptr;
  }
  return r;
}

CDialogBase::~CDialogBase() {
  // Only a modeless dialog is destroyed here. A modal one lives inside its DialogBoxParamW call.
  if (m_hwnd && m_modeless) DestroyWindow(m_hwnd);
}

INT_PTR CDialogBase::RunModal(HINSTANCE instance, int templateId, HWND owner) {
  m_modeless = false;
  return DialogBoxParamW(instance, MAKEINTRESOURCEW(templateId), owner, DialogProc, reinterpret_cast<LPARAM>(this));
}

bool CDialogBase::CreateModeless(HINSTANCE instance, int templateId, HWND owner) {
  m_modeless = true;
  return CreateDialogParamW(instance, MAKEINTRESOURCEW(templateId), owner, DialogProc,
                            reinterpret_cast<LPARAM>(this)) != nullptr;
}

INT_PTR CALLBACK CDialogBase::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CDialogBase* self = nullptr;
  // WM_INITDIALOG's lParam is the pointer given to DialogBoxParamW or CreateDialogParamW. Messages
  // before it return FALSE to the dialog manager.
  if (msg == WM_INITDIALOG) {
    self = reinterpret_cast<CDialogBase*>(lParam);
    self->m_hwnd = hwnd;
    SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
  } else {
    self = reinterpret_cast<CDialogBase*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  }
  if (!self) return FALSE;
  const INT_PTR r = self->OnMessage(msg, wParam, lParam);
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, DWLP_USER, 0);
    self->m_hwnd = nullptr;
  }
  return r;
}

CSubclassedControl::~CSubclassedControl() { Detach(); }

bool CSubclassedControl::Attach(HWND control) {
  Detach();
  // Detaching first keeps one object on at most one control. Subclass id 1 together with
  // SubclassProc names this subclass for removal.
  if (!control || !SetWindowSubclass(control, SubclassProc, 1, reinterpret_cast<DWORD_PTR>(this))) return false;
  m_hwnd = control;
  return true;
}

void CSubclassedControl::Detach() {
  if (m_hwnd) RemoveWindowSubclass(m_hwnd, SubclassProc, 1);
  m_hwnd = nullptr;
}

LRESULT CSubclassedControl::CallDefault(UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefSubclassProc(m_hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK CSubclassedControl::SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                                   DWORD_PTR ref) {
  auto* self = reinterpret_cast<CSubclassedControl*>(ref);
  // The subclass is removed on WM_NCDESTROY and the default runs directly, so OnMessage never sees
  // this message.
  if (msg == WM_NCDESTROY) {
    RemoveWindowSubclass(hwnd, SubclassProc, 1);
    self->m_hwnd = nullptr;
    return DefSubclassProc(hwnd, msg, wParam, lParam);
  }
  return self->OnMessage(msg, wParam, lParam);
}

}  // namespace tovik
