#pragma once
// Work handed to the UI thread without a nested message loop: a function posted from any
// thread, or run once after a delay by a one-shot timer on the main window's own loop.
// Waits that would otherwise pump messages ("go on after 200 ms") are written this way.
#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "app/UiQueue.h"
#include "base/Messages.h"

namespace tovik {

class CUiTasks final : public IUiQueue {
 public:
  static constexpr UINT kTaskMessage = WM_UI_TASKS;
  static constexpr UINT_PTR kFirstTimer = kFirstUiTaskTimerId;

  CUiTasks() = default;
  CUiTasks(const CUiTasks&) = delete;
  CUiTasks& operator=(const CUiTasks&) = delete;

  // The window whose procedure hands its messages to OnMessage. Detach drops what is
  // still pending: nothing runs after the window is gone.
  void Attach(HWND window);
  void Detach();

  // Any thread: `task` runs on the UI thread at its next turn, after every task posted
  // before it, also when one of those runs a modal loop (a message box): the tasks behind
  // it then run inside that loop, still in order.
  void Post(std::function<void()> task) override;
  // UI thread: `task` runs once, `ms` milliseconds from now. False when no timer could
  // be set (the task then does not run).
  bool RunAfter(unsigned ms, std::function<void()> task) override;

  // True when the message was one of ours (and has been acted on).
  bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  HWND m_window = nullptr;
  std::mutex m_lock;  // the posted queue is filled from other threads
  std::deque<std::function<void()>> m_posted;
  bool m_wakePending = false;  // a task message is on its way to the window
  std::map<UINT_PTR, std::function<void()>> m_timed;  // UI thread only
  UINT_PTR m_nextTimer = kFirstTimer;
};

}  // namespace tovik
