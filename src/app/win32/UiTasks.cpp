/*
 * Carries posted tasks and one-shot timers on the main window's message loop. Attach binds the UI
 * thread and opens the posted queue with a wake-up that posts kTaskMessage to the window.
 * OnMessage then either drains the posted tasks or runs the timed task whose timer fired. Detach
 * closes the queue and kills the outstanding timers, and RunAfter fails until Attach has set a
 * window.
 */
#include "app/win32/UiTasks.h"

#include <utility>

namespace tovik {

void CUiTasks::Attach(HWND window) {
  m_ui.Bind();
  m_window = window;
  m_posted.Open([window] { return PostMessageW(window, kTaskMessage, 0, 0) != FALSE; });
}

void CUiTasks::Detach() {
  m_ui.Check("CUiTasks::Detach: UI thread only");
  m_posted.Close();
  for (const auto& entry : m_timed) KillTimer(m_window, entry.first);
  m_timed.clear();
  m_window = nullptr;
}

bool CUiTasks::RunAfter(unsigned ms, std::function<void()> task) {
  m_ui.Check("CUiTasks::RunAfter: UI thread only");
  if (m_window == nullptr) return false;
  const UINT_PTR id = m_nextTimer++;
  // When the counter wraps past its maximum it lands below kFirstTimer, so it is moved back up.
  if (m_nextTimer < kFirstTimer) m_nextTimer = kFirstTimer;
  if (SetTimer(m_window, id, ms, nullptr) == 0) return false;
  m_timed[id] = std::move(task);
  return true;
}

bool CUiTasks::OnMessage(UINT msg, WPARAM wParam, LPARAM) {
  if (msg == kTaskMessage) {
    m_posted.RunPending();
    return true;
  }
  if (msg == WM_TIMER) {
    auto it = m_timed.find(static_cast<UINT_PTR>(wParam));
    if (it == m_timed.end()) return false;
    // Killed and erased before the call, so the task runs once and may call RunAfter or Detach
    // without touching this entry.
    KillTimer(m_window, it->first);  // one-shot
    auto task = std::move(it->second);
    m_timed.erase(it);
    task();
    return true;
  }
  return false;
}

}  // namespace tovik
