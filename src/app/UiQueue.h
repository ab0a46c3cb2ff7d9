#pragma once
// The one way to the UI thread for work that is not a message of Skype's or a device's
// contract: a function to run at the loop's next turn, or once after a delay. Waits that
// would otherwise pump messages ("go on after 200 ms") are written as RunAfter.
#include <functional>

namespace tovik {

class IUiQueue {
 public:
  virtual ~IUiQueue() = default;
  // Any thread: `task` runs on the UI thread at its next turn.
  virtual void Post(std::function<void()> task) = 0;
  // UI thread: `task` runs once, `ms` milliseconds from now, on the loop's own turn.
  // False when it could not be scheduled (the caller then decides; nothing runs).
  virtual bool RunAfter(unsigned ms, std::function<void()> task) = 0;
};

}  // namespace tovik
