// Owns the microphone and loopback captures, restarts a stopped one on request, and
// hands them the endpoint notifications.
#include "audio/input/win32/DeviceCapture.h"

namespace tovik {

CDeviceCapture::CDeviceCapture(CCaptureController& controller, CEndpointList& endpoints, int converterType,
                               Notice notice)
    : m_controller(controller),
      m_endpoints(endpoints),
      m_converterType(converterType),
      m_notice(std::move(notice)),
      m_notifications(
          [this](EDataFlow flow, ERole role, const std::wstring& id) {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_mic) m_mic->OnDefaultChanged(flow, role, id);
            if (m_loopback) m_loopback->OnDefaultChanged(flow, role, id);
          },
          [this](const std::wstring& id) {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_mic) m_mic->OnEndpointGone(id);
            if (m_loopback) m_loopback->OnEndpointGone(id);
          },
          [this](const std::wstring& id) {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_mic) m_mic->OnEndpointActive(id);
            if (m_loopback) m_loopback->OnEndpointActive(id);
          }) {
  m_notifications.Register();
}

CDeviceCapture::~CDeviceCapture() {
  // No notification may arrive while the captures go.
  m_notifications.Unregister();
  StopLoopbackCapture();
  StopMicCapture();
}

bool CDeviceCapture::StartCapture(const CallProcess& program) {
  m_program = program;
  auto notice = [this](CaptureSideId side) {
    return [this, side](const CaptureChange& change) {
      if (m_notice) m_notice(side, change);
    };
  };
  // Only the main thread starts, stops and replaces the captures; the lock covers the
  // swap alone, so a notification callback never waits for a start or a stop.
  if (!m_loopback || m_loopback->IsStopped()) {
    auto fresh = std::make_unique<CWasapiCapture>(
        CWasapiCapture::Kind::Loopback, m_controller,
        [this](std::wstring& id) { return m_endpoints.GetChosenSpeakerId(id); }, m_converterType,
        notice(CaptureSideId::Speaker));
    m_loopbackResult = fresh->Start(m_program);
    std::unique_lock<std::mutex> guard(m_lock);
    m_loopback.swap(fresh);
    guard.unlock();
  }
  if (!m_mic || m_mic->IsStopped()) {
    auto fresh = std::make_unique<CWasapiCapture>(
        CWasapiCapture::Kind::Mic, m_controller,
        [this](std::wstring& id) { return m_endpoints.GetChosenMicId(id); }, m_converterType,
        notice(CaptureSideId::Mic));
    m_micResult = fresh->Start();
    std::unique_lock<std::mutex> guard(m_lock);
    m_mic.swap(fresh);
    guard.unlock();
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
