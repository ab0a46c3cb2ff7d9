#include "app/Application.h"

#include "base/Messages.h"

namespace tovik {

CApplication::CApplication(AppPorts ports)
    : m_ports(std::move(ports)),
      m_controller(std::make_unique<CRecordingController>(*m_ports.view, *m_ports.audio, *m_ports.calls,
                                                          *m_ports.history, *m_ports.profile, m_ports.clock)) {}

bool CApplication::OnPosted(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
  CRecordingController& c = *m_controller;
  switch (msg) {
    case WM_SKYPE_READY:
      c.OnSkypeReady();
      return true;
    case WM_SKYPE_REFUSED:
      if (m_ports.skypeRefused) m_ports.skypeRefused();
      return true;
    case WM_SKYPE_LOST:
      if (!m_ports.takeSkypeLoss || m_ports.takeSkypeLoss()) c.OnSkypeLost();
      return true;
    case WM_CALL_CHANGED:
      c.OnCallChanged(static_cast<std::intptr_t>(wParam), lParam);
      return true;
    case WM_FINISH_RECORDING:
      c.FinishRecording();
      return true;
    case WM_RECORDING_DRAINED:
      c.OnAudioDrained();
      return true;
    case WM_AUDIO_FAILED:
      // A continuation, not a wait: the window goes on handling messages meanwhile.
      m_ports.ui->RunAfter(kAudioFailedWaitMs, [this] { m_controller->OnAudioFailed(); });
      return true;
    case WM_SKYPE_MIC_DEVICE:
    case WM_SKYPE_SPK_DEVICE:
      if (m_ports.followSkypeDevice)
        m_ports.followSkypeDevice(msg == WM_SKYPE_MIC_DEVICE ? EndpointFlow::Capture : EndpointFlow::Render);
      return true;
    case WM_DATA_CHANGED:
      OnDataChanged(wParam);
      return true;
    case WM_DETECTED_CALL_START:
      c.OnDetectedCallStart();
      return true;
    case WM_DETECTED_CALL_END:
      c.OnDetectedCallEnd();
      return true;
    case WM_MICROPHONE_USE_CHANGED:
      if (!m_ports.readMicrophoneUse) return true;
      for (const ProgramCall& call : m_ports.readMicrophoneUse()) {
        if (call.kind == ProgramCall::Kind::Started) c.OnProgramCallStart(call.name, call.skypeEdition);
        else c.OnProgramCallEnd(call.shortUse);
      }
      return true;
    case WM_RECORDING_WRITE_FAILED:
      c.OnWriteFailed(static_cast<std::uint32_t>(wParam));
      return true;
    default:
      return false;
  }
}

// The query waits for Skype to finish writing; what it finds reaches the controller at
// the loop's next turn, as the Skype client's call events do.
void CApplication::OnDataChanged(std::uintptr_t which) {
  if (!m_ports.dataMonitor) return;
  IUiQueue* ui = m_ports.ui;
  auto after = [ui](unsigned ms, std::function<void()> task) { return ui->RunAfter(ms, std::move(task)); };
  m_ports.dataMonitor->OnDataChanged(which, after, [this](const DetectedCall& call) {
    m_controller->SetDetectedPartner(call.partner);
    const bool started = call.active;
    m_ports.ui->Post([this, started] {
      if (started) m_controller->OnDetectedCallStart();
      else m_controller->OnDetectedCallEnd();
    });
  });
}

void CApplication::EndWindowOnce() {
  if (m_ended) return;
  m_ended = true;
  if (m_ports.endWindow) m_ports.endWindow();
}

void CApplication::Leave() {
  if (m_leaving) return;
  m_leaving = true;
  m_controller->RequestExit([this] {
    // The captures stop first; the window ends a moment later, on its own loop.
    if (m_ports.stopCaptures) m_ports.stopCaptures();
    if (!m_ports.ui->RunAfter(kCaptureStopPauseMs, [this] { EndWindowOnce(); })) EndWindowOnce();
  });
  if (m_controller->ExitPending()) m_ports.ui->RunAfter(kLeaveLimitMs, [this] { EndWindowOnce(); });
}

}  // namespace tovik
