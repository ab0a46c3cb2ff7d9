#include "settings/CaptureRestart.h"

namespace tovik {

CCaptureRestart::CCaptureRestart(IRestartableCaptures& captures, IUiQueue& ui, std::function<void()> tellRestartNeeded)
    : m_captures(captures), m_ui(ui), m_tellRestartNeeded(std::move(tellRestartNeeded)) {}

void CCaptureRestart::Schedule(bool tell) {
  const unsigned ticket = ++m_state->ticket;
  m_state->pending = true;
  auto task = [state = m_state, ticket, tell, &captures = m_captures, say = m_tellRestartNeeded] {
    if (state->ticket != ticket) return;  // replaced by a later change or dropped by Cancel
    state->pending = false;
    captures.StartCaptures();
    if (tell && say) say();
  };
  if (!m_ui.RunAfter(kPauseMs, task)) task();
}

void CCaptureRestart::DeviceChanged() {
  m_captures.StopCaptures();
  Schedule(true);
}

void CCaptureRestart::Cancelled(bool deviceBack) {
  const bool wasPending = m_state->pending;
  ++m_state->ticket;  // the pending restart and its message go
  m_state->pending = false;
  if (!deviceBack && !wasPending) return;
  // Stopped for the change (or stopped now for the device put back): they start again.
  if (deviceBack) m_captures.StopCaptures();
  Schedule(false);
}

}  // namespace tovik
