#pragma once
// The captures' restart after the options dialog changes the microphone or the speaker:
// they stop at once and start again after a pause on the UI thread's own loop, and the
// user is told once that the change needs a restart. Cancel puts the device back; a
// restart still pending then goes with it, so no message speaks of an undone change.
#include <functional>
#include <memory>

namespace tovik {

class CCaptureRestart {
 public:
  static constexpr unsigned kPauseMs = 600;

  struct Ports {
    std::function<void()> stopCaptures;   // the speaker capture, then the microphone capture
    std::function<void()> startCaptures;  // creates and starts whichever capture is missing
    // Runs `task` once after `ms` on the UI thread's own loop.
    std::function<void(unsigned ms, std::function<void()> task)> runAfter;
    std::function<void()> tellRestartNeeded;  // the "please restart" message
  };

  explicit CCaptureRestart(Ports ports);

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

  Ports m_ports;
  // Shared with the scheduled tasks: the dialog that owns this object may be gone when they run.
  std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace tovik
