/*
 * Registers this object with a device enumerator as its notification client and forwards each
 * event to whichever of the three callbacks was given, skipping events whose ID is null. The
 * enumerator is kept only while registered, so Unregister reaches the same one.
 */
#include "audio/input/win32/EndpointNotifications.h"

namespace tovik {

CEndpointNotifications::CEndpointNotifications(DefaultChanged onDefault, Gone onGone, Gone onActive)
    : m_onDefault(std::move(onDefault)), m_onGone(std::move(onGone)), m_onActive(std::move(onActive)) {}

CEndpointNotifications::~CEndpointNotifications() { Unregister(); }

bool CEndpointNotifications::Register() {
  // A second call does nothing, so the client is never registered twice.
  if (m_registered) return true;
  if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER, __uuidof(IMMDeviceEnumerator),
                              m_enumerator.PutVoid())))
    return false;
  m_registered = SUCCEEDED(m_enumerator->RegisterEndpointNotificationCallback(this));
  return m_registered;
}

void CEndpointNotifications::Unregister() {
  // Once m_registered is false a repeat call only resets an empty holder, which lets the
  // destructor call it after the owner already did.
  if (m_registered) m_enumerator->UnregisterEndpointNotificationCallback(this);
  m_registered = false;
  m_enumerator.Reset();
}

HRESULT CEndpointNotifications::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == __uuidof(IUnknown) || iid == __uuidof(IMMNotificationClient)) {
    *out = static_cast<IMMNotificationClient*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT CEndpointNotifications::OnDeviceStateChanged(LPCWSTR id, DWORD state) {
  // Disabled, unplugged or not present: its streams are gone.
  if (id != nullptr && state != DEVICE_STATE_ACTIVE && m_onGone) m_onGone(id);
  if (id != nullptr && state == DEVICE_STATE_ACTIVE && m_onActive) m_onActive(id);
  return S_OK;
}

HRESULT CEndpointNotifications::OnDeviceAdded(LPCWSTR id) {
  if (id != nullptr && m_onActive) m_onActive(id);
  return S_OK;
}

HRESULT CEndpointNotifications::OnDeviceRemoved(LPCWSTR id) {
  if (id != nullptr && m_onGone) m_onGone(id);
  return S_OK;
}

HRESULT CEndpointNotifications::OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) {
  // A null ID, meaning no default is left for this flow and role, is still reported, as an empty
  // string.
  if (m_onDefault) m_onDefault(flow, role, id != nullptr ? std::wstring(id) : std::wstring());
  return S_OK;
}

}  // namespace tovik
