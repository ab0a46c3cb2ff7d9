#include "app/win32/UiTasks.h"

#include <utility>

namespace tovik {

void CUiTasks::Attach(HWND window) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_window = window;
}

void CUiTasks::Detach() {
  HWND window = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    window = m_window;
    m_window = nullptr;
    m_posted.clear();
    m_wakePending = false;
  }
  for (const auto& entry : m_timed) KillTimer(window, entry.first);
  m_timed.clear();
}

void CUiTasks::Post(std::function<void()> task) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_window == nullptr) return;
  m_posted.push_back(std::move(task));
  // One message drains every task queued before it runs.
  if (!m_wakePending) m_wakePending = PostMessageW(m_window, kTaskMessage, 0, 0) != FALSE;
}

bool CUiTasks::RunAfter(unsigned ms, std::function<void()> task) {
  if (m_window == nullptr) return false;
  const UINT_PTR id = m_nextTimer++;
  if (m_nextTimer < kFirstTimer) m_nextTimer = kFirstTimer;
  if (SetTimer(m_window, id, ms, nullptr) == 0) return false;
  m_timed[id] = std::move(task);
  return true;
}

bool CUiTasks::OnMessage(UINT msg, WPARAM wParam, LPARAM) {
  if (msg == kTaskMessage) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_wakePending = false;
    }
    // One task at a time off the shared queue: a task that opens a modal loop leaves the
    // ones behind it queued, and a message posted before it runs lets that loop go on with
    // them in order (never with a later task first).
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_posted.empty()) break;
        task = std::move(m_posted.front());
        m_posted.pop_front();
        if (!m_posted.empty() && !m_wakePending && m_window)
          m_wakePending = PostMessageW(m_window, kTaskMessage, 0, 0) != FALSE;
      }
      task();
    }
    return true;
  }
  if (msg == WM_TIMER) {
    auto it = m_timed.find(static_cast<UINT_PTR>(wParam));
    if (it == m_timed.end()) return false;
    KillTimer(m_window, it->first);  // one-shot
    auto task = std::move(it->second);
    m_timed.erase(it);
    task();
    return true;
  }
  return false;
}

}  // namespace tovik
