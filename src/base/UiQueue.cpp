/*
 * A task queue that any thread may post to and only the thread that called Open drains. Each post
 * asks the wake function for a message only when none is pending. RunPending runs the tasks one at
 * a time outside the lock.
 */
#include "base/UiQueue.h"

namespace tovik {

void CPostedTasks::Open(Wake wake) {
  m_ui.Bind();
  std::lock_guard<std::mutex> guard(m_lock);
  m_wake = std::move(wake);
  m_wakePending = false;
  if (!m_posted.empty()) WakeLocked();
}

void CPostedTasks::Close() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_wake = nullptr;
  m_posted.clear();
  m_wakePending = false;
}

void CPostedTasks::WakeLocked() {
  // The flag takes the wake's own result, so a wake that fails leaves it clear and the next post
  // tries again.
  if (!m_wakePending && m_wake) m_wakePending = m_wake();
}

void CPostedTasks::Post(std::function<void()> task) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_wake) return;
  m_posted.push_back(std::move(task));
  WakeLocked();
}

void CPostedTasks::RunOrPost(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_wake) return;
    // A task runs at once only on the owner thread with nothing queued, since otherwise it would
    // overtake earlier tasks.
    if (!m_ui.OnOwner() || !m_posted.empty()) {
      m_posted.push_back(std::move(task));
      WakeLocked();
      return;
    }
  }
  task();
}

void CPostedTasks::RunPending() {
  m_ui.Check("CPostedTasks::RunPending: UI thread only");
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_wakePending = false;
  }
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_posted.empty()) break;
      task = std::move(m_posted.front());
      m_posted.pop_front();
      if (!m_posted.empty()) WakeLocked();
    }
    // The task runs without the lock, so it can post again without blocking on the non-recursive
    // mutex.
    task();
  }
}

}  // namespace tovik
