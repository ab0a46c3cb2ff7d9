#pragma once
// The captures' restart after the options dialog changes the microphone or the speaker:
// they stop at once and start again after a pause on the UI thread's own loop, and the
// user is told once that the change needs a restart. Cancel puts the device back; a
// restart still pending then goes with it, so no message speaks of an undone change.
#include <functional>
#include <memory>

#include "app/UiQueue.h"

namespace tovik {

// The captures a device change restarts (the application, which leaves them alone once the
// program is leaving).
class IRestartableCaptures {
 public:
  virtual ~IRestartableCaptures() = default;
  virtual void StopCaptures() = 0;   // the speaker capture, then the microphone capture
  virtual void StartCaptures() = 0;  // creates and starts whichever capture is missing
};

class CCaptureRestart {
 public:
  static constexpr unsigned kPauseMs = 600;

  // The pause runs on `ui`'s own loop (at once when it cannot be scheduled);
  // `tellRestartNeeded` shows the "please restart" message. `captures` and `ui` outlive
  // the restarts this object schedules.
  CCaptureRestart(IRestartableCaptures& captures, IUiQueue& ui, std::function<void()> tellRestartNeeded);

  // A device was chosen: stop now, start after the pause and tell the user. A second
  // change within the pause replaces the first (one start, one message).
  void DeviceChanged();
  // Cancel: `deviceBack` when it put a device back. A pending restart is dropped; the
  // captures start again after the pause without a message when they were stopped.
  void Cancelled(bool deviceBack);
  // A change waits for its pause to end.
  bool Pending() const { return m_state->pending; }

 private:
  struct State {
    unsigned ticket = 0;  // the task holding the current ticket is the only one that acts
    bool pending = false;
  };
  void Schedule(bool tell);

  IRestartableCaptures& m_captures;
  IUiQueue& m_ui;
  std::function<void()> m_tellRestartNeeded;
  // Shared with the scheduled tasks: the dialog that owns this object may be gone when they run.
  std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace tovik
