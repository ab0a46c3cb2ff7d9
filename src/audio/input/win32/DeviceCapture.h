#pragma once
// The two device captures of the program. StartCapture creates and starts whichever is
// missing or no longer capturing, so a changed device works at once. Windows' endpoint
// notifications reach both captures from here.
#include <functional>
#include <memory>
#include <mutex>

#include "audio/input/DevicePorts.h"
#include "audio/input/EndpointList.h"
#include "audio/input/win32/EndpointNotifications.h"
#include "audio/input/win32/WasapiCapture.h"

namespace tovik {

class CDeviceCapture final : public IDeviceCaptures {
 public:
  // Called on a capture thread when a side moves to another endpoint or has none.
  using Notice = std::function<void(CaptureSideId, const CaptureChange&)>;

  CDeviceCapture(CCaptureController& controller, CEndpointList& endpoints, int converterType, Notice notice = {});
  ~CDeviceCapture() override;
  CDeviceCapture(const CDeviceCapture&) = delete;
  CDeviceCapture& operator=(const CDeviceCapture&) = delete;

  // Loopback first, then the microphone. Returns true; each start's own result is kept
  // (Wine, for one, has no loopback capture).
  // The call's program is kept for the speaker side.
  bool StartCapture(const CallProcess& program) override;
  void StopLoopbackCapture() override;
  void StopMicCapture() override;

  HRESULT LastMicResult() const { return m_micResult; }
  HRESULT LastLoopbackResult() const { return m_loopbackResult; }

 private:
  CCaptureController& m_controller;
  CEndpointList& m_endpoints;
  int m_converterType;
  Notice m_notice;
  std::mutex m_lock;  // the capture pointers, against the notification thread
  std::unique_ptr<CWasapiCapture> m_mic;
  std::unique_ptr<CWasapiCapture> m_loopback;
  CEndpointNotifications m_notifications;
  CallProcess m_program;  // the call's, as the last start gave it
  HRESULT m_micResult = S_FALSE;
  HRESULT m_loopbackResult = S_FALSE;
};

}  // namespace tovik
