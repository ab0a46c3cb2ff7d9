#pragma once
// The player's render port over WASAPI: one event-driven shared-mode stream on the default
// render endpoint (the console role: where the user's sound goes), in the endpoint's mix
// format, and Windows' notice of a new default. Everything here runs on the render thread
// except Wake and the notification, which only set events and flags.
#include <windows.h>

#include <atomic>

#include "audio/input/win32/EndpointNotifications.h"
#include "audio/player/RenderPort.h"
#include "base/win32/Handle.h"

namespace tovik {

class CWasapiRenderEndpoints final : public IRenderEndpoints {
 public:
  // Call on the render thread, with COM started there.
  CWasapiRenderEndpoints();
  ~CWasapiRenderEndpoints() override;

  bool OpenDefault(OpenedRender& out) override;
  bool DefaultChanged() override { return m_defaultChanged.exchange(false); }
  void WaitWithoutStream(unsigned timeoutMs) override { WaitForSingleObject(m_wake.Get(), timeoutMs); }
  void Wake() override { SetEvent(m_wake.Get()); }

  HRESULT LastResult() const { return m_lastResult; }

 private:
  CHandle m_wake;  // auto-reset
  std::atomic<bool> m_defaultChanged{false};
  CEndpointNotifications m_notifications;
  HRESULT m_lastResult = S_OK;
};

}  // namespace tovik
