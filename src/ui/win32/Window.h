#pragma once
// The window toolkit's base classes: a C++ object per HWND, linked by one window
// procedure when the window is created (CWindowBase), when a dialog starts
// (CDialogBase) or when an existing control is taken over (CSubclassedControl).
// Handlers are members; none of these can be copied.
#include <windows.h>

namespace tovik {

class CWindowBase {
 public:
  struct CreateArgs {
    const wchar_t* className = nullptr;  // registered once per process on first use
    const wchar_t* title = L"";
    DWORD style = WS_POPUP;
    DWORD exStyle = 0;
    RECT rect{0, 0, 0, 0};
    HWND parent = nullptr;
    HINSTANCE instance = nullptr;
  };

  CWindowBase() = default;
  virtual ~CWindowBase();
  CWindowBase(const CWindowBase&) = delete;
  CWindowBase& operator=(const CWindowBase&) = delete;

  bool Create(const CreateArgs& args);
  void Destroy();
  HWND Hwnd() const { return m_hwnd; }

 protected:
  // Messages not handled here go to DefWindowProc.
  virtual LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  HWND m_hwnd = nullptr;
};

class CDialogBase {
 public:
  CDialogBase() = default;
  virtual ~CDialogBase();
  CDialogBase(const CDialogBase&) = delete;
  CDialogBase& operator=(const CDialogBase&) = delete;

  INT_PTR RunModal(HINSTANCE instance, int templateId, HWND owner);
  bool CreateModeless(HINSTANCE instance, int templateId, HWND owner);
  HWND Hwnd() const { return m_hwnd; }

 protected:
  // FALSE lets the dialog manager handle the message.
  virtual INT_PTR OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  HWND m_hwnd = nullptr;
  bool m_modeless = false;
};

// Takes over a control that a dialog template made: its messages reach OnMessage first.
class CSubclassedControl {
 public:
  CSubclassedControl() = default;
  virtual ~CSubclassedControl();
  CSubclassedControl(const CSubclassedControl&) = delete;
  CSubclassedControl& operator=(const CSubclassedControl&) = delete;

  bool Attach(HWND control);
  void Detach();
  HWND Hwnd() const { return m_hwnd; }
  int Id() const { return m_hwnd ? GetDlgCtrlID(m_hwnd) : 0; }

 protected:
  virtual LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) { return CallDefault(msg, wParam, lParam); }
  LRESULT CallDefault(UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                       DWORD_PTR self);
  HWND m_hwnd = nullptr;
};

// A control that paints a hover look: the first mouse move asks for WM_MOUSELEAVE and
// repaints; the leave repaints again.
inline void EnterHover(HWND window, bool& hover) {
  if (hover) return;
  hover = true;
  TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, window, 0};
  TrackMouseEvent(&t);
  InvalidateRect(window, nullptr, FALSE);
}
inline void LeaveHover(HWND window, bool& hover) {
  hover = false;
  InvalidateRect(window, nullptr, FALSE);
}

}  // namespace tovik
