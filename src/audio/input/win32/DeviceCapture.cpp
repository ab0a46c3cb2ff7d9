// Owns the microphone and loopback captures and restarts a stopped one on request.
#include "audio/input/win32/DeviceCapture.h"

namespace tovik {

CDeviceCapture::CDeviceCapture(CCaptureController& controller, CEndpointList& endpoints, int converterType)
    : m_controller(controller), m_endpoints(endpoints), m_converterType(converterType) {}

CDeviceCapture::~CDeviceCapture() {
  StopLoopbackCapture();
  StopMicCapture();
}

bool CDeviceCapture::StartCapture() {
  if (!m_loopback || m_loopback->IsStopped()) {
    m_loopback.reset();
    m_loopback = std::make_unique<CLoopbackCapture>(
        m_controller, [this](std::wstring& id) { return m_endpoints.GetSpeakerId(id); }, m_converterType);
    m_loopbackResult = m_loopback->Start();
  }
  if (!m_mic || m_mic->IsStopped()) {
    m_mic.reset();
    m_mic = std::make_unique<CMicCapture>(
        m_controller, [this](std::wstring& id) { return m_endpoints.GetMicId(id); }, m_converterType);
    m_micResult = m_mic->Start();
  }
  return true;
}

void CDeviceCapture::StopLoopbackCapture() {
  if (m_loopback) m_loopback->Stop();
}

void CDeviceCapture::StopMicCapture() {
  if (m_mic) m_mic->Stop();
}

}  // namespace tovik
