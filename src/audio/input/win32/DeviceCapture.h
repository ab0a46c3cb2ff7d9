#pragma once
// The two device captures of the program. StartCapture creates and starts whichever is
// missing or no longer capturing, so a changed device works at once.
#include <memory>

#include "audio/input/EndpointList.h"
#include "audio/input/win32/WasapiCapture.h"

namespace tovik {

class CDeviceCapture {
 public:
  CDeviceCapture(CCaptureController& controller, CEndpointList& endpoints, int converterType);
  ~CDeviceCapture();
  CDeviceCapture(const CDeviceCapture&) = delete;
  CDeviceCapture& operator=(const CDeviceCapture&) = delete;

  // Loopback first, then the microphone. Returns true; each start's own result is kept
  // (Wine, for one, has no loopback capture).
  bool StartCapture();
  void StopLoopbackCapture();
  void StopMicCapture();

  HRESULT LastMicResult() const { return m_micResult; }
  HRESULT LastLoopbackResult() const { return m_loopbackResult; }

 private:
  CCaptureController& m_controller;
  CEndpointList& m_endpoints;
  int m_converterType;
  std::unique_ptr<CMicCapture> m_mic;
  std::unique_ptr<CLoopbackCapture> m_loopback;
  HRESULT m_micResult = S_FALSE;
  HRESULT m_loopbackResult = S_FALSE;
};

}  // namespace tovik
