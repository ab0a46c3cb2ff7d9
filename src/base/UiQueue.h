#pragma once
// The one way to the UI thread for work that is not a message of Skype's or a device's
// contract: a function to run at the loop's next turn, or once after a delay. Waits that
// would otherwise pump messages ("go on after 200 ms") are written as RunAfter.
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include "base/ThreadCheck.h"

namespace tovik {

class IUiQueue {
 public:
  virtual ~IUiQueue() = default;
  // Any thread: `task` runs on the UI thread at its next turn, after every task posted
  // before it.
  virtual void Post(std::function<void()> task) = 0;
  // As Post, except that on the UI thread with nothing posted still waiting `task` runs
  // now, inside this call (as SumatraPDF's PostOptimized: no message, and the stack shows
  // who asked). Order is kept either way. Only for a caller ready for that: no lock held,
  // nothing half changed, nobody up the stack surprised by what the task does. A queue
  // that cannot tell posts.
  virtual void RunOrPost(std::function<void()> task) { Post(std::move(task)); }
  // UI thread: `task` runs once, `ms` milliseconds from now, on the loop's own turn.
  // False when it could not be scheduled (the caller then decides; nothing runs).
  virtual bool RunAfter(unsigned ms, std::function<void()> task) = 0;
};

// The posted half of a UI queue, apart from the window that wakes it: tasks in order, at
// most one wake-up message on its way, run on the thread that opened it.
class CPostedTasks {
 public:
  // Posts the one wake-up message to the UI thread; false when it could not.
  using Wake = std::function<bool()>;

  // UI thread: from now on tasks are taken and run on this thread, woken by `wake`.
  void Open(Wake wake);
  // Drops what is still pending; nothing is taken until the next Open.
  void Close();

  void Post(std::function<void()> task);
  void RunOrPost(std::function<void()> task);
  // UI thread, on the wake-up message: the tasks posted so far, one at a time. A task that
  // opens a modal loop leaves the ones behind it queued with a wake-up on its way, so that
  // loop goes on with them in order (never with a later task first).
  void RunPending();

 private:
  void WakeLocked();

  std::mutex m_lock;
  Wake m_wake;  // empty while closed
  std::deque<std::function<void()>> m_posted;
  bool m_wakePending = false;  // a wake-up message is on its way
  CThreadCheck m_ui;
};

}  // namespace tovik
