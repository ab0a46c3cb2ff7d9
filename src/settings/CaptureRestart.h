#pragma once
// A device chosen in the options dialog: the side's open capture moves to it at once (the
// recording, and the other side, go on), and after a pause on the UI thread's own loop the
// user is told once that the change needs a restart. Cancel puts the device back the same
// way; a message still pending then goes, so none speaks of an undone change.
#include <functional>
#include <memory>

#include "base/UiQueue.h"
#include "audio/input/EndpointList.h"

namespace tovik {

// The captures a device choice moves (the application, which leaves them alone once the
// program is leaving).
class IRestartableCaptures {
 public:
  virtual ~IRestartableCaptures() = default;
  // The endpoint chosen for the side of `flow` changed: its open capture moves to it.
  virtual void DeviceChosen(EndpointFlow flow) = 0;
};

class CCaptureRestart {
 public:
  static constexpr unsigned kPauseMs = 600;

  // The pause runs on `ui`'s own loop (the message at once when it cannot be scheduled);
  // `tellRestartNeeded` shows the "please restart" message. `captures` and `ui` outlive
  // the messages this object schedules.
  CCaptureRestart(IRestartableCaptures& captures, IUiQueue& ui, std::function<void()> tellRestartNeeded);

  // A device was chosen for the side of `flow`: its capture moves now, and the user is told
  // after the pause. A second change within the pause gives one message.
  void DeviceChanged(EndpointFlow flow);
  // Cancel: the sides whose choice the dialog touched take the stored choice again now (a
  // side already on it is left alone). A pending message is dropped.
  void Cancelled(bool micTouched, bool speakerTouched);
  // A message waits for its pause to end.
  bool Pending() const { return m_state->pending; }

 private:
  struct State {
    unsigned ticket = 0;  // the task holding the current ticket is the only one that acts
    bool pending = false;
  };

  IRestartableCaptures& m_captures;
  IUiQueue& m_ui;
  std::function<void()> m_tellRestartNeeded;
  // Shared with the scheduled tasks: the dialog that owns this object may be gone when they run.
  std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace tovik
