// A WH_GETMESSAGE hook per thread, shared by every modeless dialog of that thread.
#include "ui/win32/DialogKeys.h"

#include <algorithm>
#include <vector>

namespace tovik {
namespace {

struct ThreadHook {
  HHOOK hook = nullptr;
  std::vector<CDialogKeys*> dialogs;
};

thread_local ThreadHook t_hook;

}  // namespace

bool CDialogKeys::Install(HWND dialog, ShortcutFn shortcut) {
  Remove();
  if (!t_hook.hook) {
    t_hook.hook = SetWindowsHookExW(WH_GETMESSAGE, Hook, nullptr, GetCurrentThreadId());
    if (!t_hook.hook) return false;
  }
  m_dialog = dialog;
  m_shortcut = std::move(shortcut);
  t_hook.dialogs.push_back(this);
  m_installed = true;
  return true;
}

void CDialogKeys::Remove() {
  if (!m_installed) return;
  m_installed = false;
  auto& list = t_hook.dialogs;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  if (list.empty() && t_hook.hook) {
    UnhookWindowsHookEx(t_hook.hook);
    t_hook.hook = nullptr;
  }
}

bool CDialogKeys::Take(MSG& msg) {
  if (!IsWindow(m_dialog) || !IsWindowVisible(m_dialog)) return false;
  if (msg.hwnd != m_dialog && !IsChild(m_dialog, msg.hwnd)) return false;
  if (m_shortcut && m_shortcut(msg)) return true;
  return IsDialogMessageW(m_dialog, &msg) != FALSE;
}

LRESULT CALLBACK CDialogKeys::Hook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION && wParam == PM_REMOVE) {
    MSG* msg = reinterpret_cast<MSG*>(lParam);
    if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) {
      // A copy: handlers run from here may install or remove dialogs.
      const std::vector<CDialogKeys*> dialogs = t_hook.dialogs;
      for (CDialogKeys* d : dialogs) {
        if (!d->Take(*msg)) continue;
        // Handled: the loop that fetched it dispatches nothing.
        msg->message = WM_NULL;
        msg->wParam = 0;
        msg->lParam = 0;
        break;
      }
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace tovik
