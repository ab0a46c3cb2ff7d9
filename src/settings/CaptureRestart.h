#pragma once
// A device chosen in the options dialog: the side's open capture moves to it at once (the
// recording, and the other side, go on). Nothing else needs a restart, so nothing is said.
// Cancel puts the device back the same way.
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
  explicit CCaptureRestart(IRestartableCaptures& captures) : m_captures(captures) {}

  // A device was chosen for the side of `flow`: its capture moves now.
  void DeviceChanged(EndpointFlow flow) { m_captures.DeviceChosen(flow); }
  // Cancel: the sides whose choice the dialog touched take the stored choice again now (a
  // side already on it is left alone).
  void Cancelled(bool micTouched, bool speakerTouched);

 private:
  IRestartableCaptures& m_captures;
};

}  // namespace tovik
