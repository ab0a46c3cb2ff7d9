// WASAPI's runs for the two captures, and the endpoint notifications for their sessions.
#include "audio/input/win32/DeviceCapture.h"

#include "audio/input/win32/WasapiCapture.h"

namespace tovik {

// Only the Speaker side passes true as Make's first argument; every other side passes false.
std::unique_ptr<ISideRun> CDeviceCapture::System::MakeRun(CaptureSideId side, const CallProcess& program) {
  return CWasapiSideRun::Make(side == CaptureSideId::Speaker, program, m_log);
}

CDeviceCapture::CDeviceCapture(CCaptureController& controller, CEndpointList& endpoints, int converterType,
                               Notice notice, Opened opened)
    : m_system(controller.Log()),
      m_captures(controller, endpoints, m_system, converterType, std::move(notice), std::move(opened)),
      m_notifications(
          [this](EDataFlow flow, ERole role, const std::wstring& id) {
            // Any other flow, such as eAll, is dropped. Render defaults go to the speaker side and
            // capture defaults to the mic side, with the role passed on as its integer value.
            if (flow == eRender || flow == eCapture)
              m_captures.OnDefaultChanged(flow == eRender ? CaptureSideId::Speaker : CaptureSideId::Mic,
                                          static_cast<int>(role), id);
          },
          [this](const std::wstring& id) { m_captures.OnEndpointGone(id); },
          [this](const std::wstring& id) { m_captures.OnEndpointActive(id); }) {
  // Registered only after m_captures is built, because the callbacks above forward straight into
  // it.
  m_notifications.Register();
}

CDeviceCapture::~CDeviceCapture() {
  // No notification may arrive while the captures go.
  m_notifications.Unregister();
  // The loopback side is stopped before the microphone side.
  m_captures.StopLoopbackCapture();
  m_captures.StopMicCapture();
}

}  // namespace tovik
