#pragma once
// Work handed to the UI thread without a nested message loop: a function posted from any
// thread, or run once after a delay by a one-shot timer on the main window's own loop.
// Waits that would otherwise pump messages ("go on after 200 ms") are written this way.
#include <windows.h>

#include <functional>
#include <map>

#include "base/Messages.h"
#include "base/ThreadCheck.h"
#include "base/UiQueue.h"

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
  void Post(std::function<void()> task) override { m_posted.Post(std::move(task)); }
  void RunOrPost(std::function<void()> task) override { m_posted.RunOrPost(std::move(task)); }
  // UI thread: `task` runs once, `ms` milliseconds from now. False when no timer could
  // be set (the task then does not run).
  bool RunAfter(unsigned ms, std::function<void()> task) override;

  // True when the message was one of ours (and has been acted on).
  bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  HWND m_window = nullptr;  // UI thread only, as the timers
  CPostedTasks m_posted;
  std::map<UINT_PTR, std::function<void()>> m_timed;
  CThreadCheck m_ui;
  UINT_PTR m_nextTimer = kFirstTimer;
};

}  // namespace tovik
