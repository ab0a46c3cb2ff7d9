#pragma once
// The capture port over WASAPI: one shared-mode stream (1 s buffer, event-driven where the
// endpoint allows it) and the endpoints a side may open: the one chosen for it, or the
// default of its kind for the communications role (the endpoints calls use), the console
// role when there is none.
#include <windows.h>

#include <mmdeviceapi.h>

#include <atomic>
#include <string>

#include "audio/input/CaptureSession.h"

namespace tovik {

class CWasapiEndpoints final : public ICaptureEndpoints {
 public:
  // `stop`: the event or semaphore that asks the capture thread to end.
  CWasapiEndpoints(bool loopback, HANDLE stop) : m_loopback(loopback), m_stop(stop) {}

  bool Open(const std::wstring& id, OpenedStream& out) override;
  bool WaitForStop(unsigned ms) override;
  bool Refused() const override { return m_lastResult == E_ACCESSDENIED; }
  // Interrupt time without the time asleep, in 100 ns units.
  std::uint64_t NowMs() override {
    ULONGLONG t = 0;
    QueryUnbiasedInterruptTime(&t);
    return t / 10000;
  }

  HRESULT LastResult() const { return m_lastResult; }
  // The role of the default endpoint last opened (its changes are the ones to follow).
  ERole DefaultRole() const { return m_role.load(); }

 private:
  HRESULT OpenDevice(const std::wstring& id, IMMDevice** device);

  bool m_loopback;
  HANDLE m_stop;
  HRESULT m_lastResult = S_FALSE;
  std::atomic<ERole> m_role{eCommunications};
};

}  // namespace tovik
