#include "settings/CaptureRestart.h"

namespace tovik {

CCaptureRestart::CCaptureRestart(Ports ports) : m_ports(std::move(ports)) {}

void CCaptureRestart::Schedule(bool tell) {
  const unsigned ticket = ++m_state->ticket;
  m_state->pending = true;
  auto task = [state = m_state, ticket, tell, start = m_ports.startCaptures, say = m_ports.tellRestartNeeded] {
    if (state->ticket != ticket) return;  // replaced by a later change or dropped by Cancel
    state->pending = false;
    if (start) start();
    if (tell && say) say();
  };
  if (m_ports.runAfter) m_ports.runAfter(kPauseMs, std::move(task));
  else task();
}

void CCaptureRestart::DeviceChanged() {
  if (m_ports.stopCaptures) m_ports.stopCaptures();
  Schedule(true);
}

void CCaptureRestart::Cancelled(bool deviceBack) {
  const bool wasPending = m_state->pending;
  ++m_state->ticket;  // the pending restart and its message go
  m_state->pending = false;
  if (!deviceBack && !wasPending) return;
  // Stopped for the change (or stopped now for the device put back): they start again.
  if (deviceBack && m_ports.stopCaptures) m_ports.stopCaptures();
  Schedule(false);
}

}  // namespace tovik
