#include "settings/CaptureRestart.h"

namespace tovik {

CCaptureRestart::CCaptureRestart(IRestartableCaptures& captures, IUiQueue& ui, std::function<void()> tellRestartNeeded)
    : m_captures(captures), m_ui(ui), m_tellRestartNeeded(std::move(tellRestartNeeded)) {}

void CCaptureRestart::DeviceChanged(EndpointFlow flow) {
  m_captures.DeviceChosen(flow);
  const unsigned ticket = ++m_state->ticket;
  m_state->pending = true;
  auto task = [state = m_state, ticket, say = m_tellRestartNeeded] {
    if (state->ticket != ticket) return;  // replaced by a later change or dropped by Cancel
    state->pending = false;
    if (say) say();
  };
  if (!m_ui.RunAfter(kPauseMs, task)) task();
}

void CCaptureRestart::Cancelled(bool micTouched, bool speakerTouched) {
  ++m_state->ticket;  // the pending message goes
  m_state->pending = false;
  if (micTouched) m_captures.DeviceChosen(EndpointFlow::Capture);
  if (speakerTouched) m_captures.DeviceChosen(EndpointFlow::Render);
}

}  // namespace tovik
