#pragma once
// The dialog keys (Tab, Shift+Tab, Enter, Escape, arrows between buttons) for a modeless
// dialog whose messages run through a loop that does not know it: the main window's
// modal loop calls IsDialogMessage for the main window only. A message hook on the
// thread hands the keys meant for the dialog to IsDialogMessage, after the dialog's own
// shortcuts had their turn.
#include <windows.h>

#include <functional>

namespace tovik {

class CDialogKeys {
 public:
  // True when the shortcut took the key (it is then not handled further).
  using ShortcutFn = std::function<bool(const MSG& msg)>;

  CDialogKeys() = default;
  ~CDialogKeys() { Remove(); }
  CDialogKeys(const CDialogKeys&) = delete;
  CDialogKeys& operator=(const CDialogKeys&) = delete;

  bool Install(HWND dialog, ShortcutFn shortcut);
  void Remove();

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam);
  bool Take(MSG& msg);

  HWND m_dialog = nullptr;
  ShortcutFn m_shortcut;
  bool m_installed = false;
};

}  // namespace tovik
