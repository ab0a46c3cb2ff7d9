#pragma once
// The Win32 end of the Skype desktop control interface: the registered Discover and
// Attach messages, a hidden top-level window that Skype talks to by WM_COPYDATA.
#include <windows.h>

#include <string>

#include "skype/SkypeClient.h"
#include "ui/win32/Window.h"

namespace tovik {

// The window is the toolkit's (one window procedure for every window of the program).
class CSkypeWindowWire final : public ISkypeWire, private CWindowBase {
 public:
  // How long one delivery may wait for Skype's window before it counts as timed out, so
  // a hung Skype blocks only the sending thread, and only for this long.
  static constexpr UINT kDeliveryTimeoutMs = 5000;

  explicit CSkypeWindowWire(HINSTANCE instance);
  ~CSkypeWindowWire() override;

  void SetClient(CSkypeClient* client) { m_client = client; }
  HWND Window() const { return Hwnd(); }

  // ISkypeWire
  bool Open() override;
  void Close() override;
  DeliveryResult Deliver(SkypeWindowId skypeWindow, const char* utf8, std::size_t size) override;
  void BroadcastDiscover() override;
  bool IsWindowAlive(SkypeWindowId skypeWindow) override;
  std::uint32_t WindowProcess(SkypeWindowId window) override;

 private:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

  HINSTANCE m_instance;
  std::wstring m_className;
  UINT m_discoverMsg = 0;
  UINT m_attachMsg = 0;
  CSkypeClient* m_client = nullptr;
};

}  // namespace tovik
