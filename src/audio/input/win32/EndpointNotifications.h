#pragma once
// Windows' endpoint notifications (a default changed, an endpoint went away or became
// active), handed on as
// they come, on the notification thread. The receiver must not call back into the audio
// objects from there; the capture sessions only raise flags.
#include <windows.h>

#include <mmdeviceapi.h>

#include <functional>
#include <string>

#include "base/win32/ComHolder.h"

namespace tovik {

class CEndpointNotifications final : public IMMNotificationClient {
 public:
  using DefaultChanged = std::function<void(EDataFlow, ERole, const std::wstring&)>;
  using Gone = std::function<void(const std::wstring&)>;

  CEndpointNotifications(DefaultChanged onDefault, Gone onGone, Gone onActive = {});
  ~CEndpointNotifications();
  CEndpointNotifications(const CEndpointNotifications&) = delete;
  CEndpointNotifications& operator=(const CEndpointNotifications&) = delete;

  // Registers with the device enumerator; false where that is not possible.
  bool Register();
  void Unregister();

  // IUnknown: the object lives as long as its owner, who unregisters it first.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR id, DWORD state) override;
  HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR id) override;
  HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR id) override;
  HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) override;
  HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

 private:
  DefaultChanged m_onDefault;
  Gone m_onGone;
  Gone m_onActive;
  CComHolder<IMMDeviceEnumerator> m_enumerator;
  bool m_registered = false;
};

}  // namespace tovik
