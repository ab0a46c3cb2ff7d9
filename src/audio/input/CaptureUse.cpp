#include "audio/input/CaptureUse.h"

namespace tovik {

void CCaptureUse::Start() {
  if (!Wanted() || !m_captures) return;
  // Creates the sides that do not run; a running one is left alone.
  m_captures->StartCapture(m_program);
  m_open = true;
}

void CCaptureUse::Stop() {
  if (!m_captures) return;
  m_captures->StopLoopbackCapture();
  m_captures->StopMicCapture();
  m_open = false;
  if (m_closed) m_closed();
}

void CCaptureUse::BeginRecording(const CallProcess& program) {
  m_ui.Check("CCaptureUse: UI thread only");
  m_recording = true;
  if (m_begins) m_begins();
  // A preview's speaker side captures the endpoint's mix; the recording's is the call's.
  if (m_open && !(program == m_program)) Stop();
  m_program = program;
  Start();
}

void CCaptureUse::EndRecording() {
  m_ui.Check("CCaptureUse: UI thread only");
  if (!m_recording) return;
  m_recording = false;
  const bool hadProgram = !(m_program == CallProcess{});
  m_program = CallProcess{};
  if (!m_open) return;
  if (!Wanted()) {
    Stop();
  } else if (hadProgram) {
    // The preview goes on with the endpoint's mix, not the call program's audio.
    Stop();
    Start();
  }
}

void CCaptureUse::BeginPreview() {
  m_ui.Check("CCaptureUse: UI thread only");
  m_preview = true;
  if (!m_open) Start();
}

void CCaptureUse::EndPreview() {
  m_ui.Check("CCaptureUse: UI thread only");
  m_preview = false;
  if (m_open && !Wanted()) Stop();
}

void CCaptureUse::ChosenChanged(EndpointFlow flow) {
  m_ui.Check("CCaptureUse: UI thread only");
  if (m_open && m_captures) m_captures->ChosenChanged(flow);
}

void CCaptureUse::StopForGood() {
  m_ui.Check("CCaptureUse: UI thread only");
  m_ended = true;
  Stop();
}

}  // namespace tovik
