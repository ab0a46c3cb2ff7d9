// Translates the endpoint list's questions into MMDevice calls: enumeration of active
// endpoints of one flow, each endpoint's ID and friendly-name property, and the default
// endpoint for the console role.
#include "audio/input/win32/MMDeviceEndpoints.h"

#include <windows.h>
#include <initguid.h>
#include <mmdeviceapi.h>
#include <propidl.h>
#include <functiondiscoverykeys_devpkey.h>

#include "base/win32/ComHolder.h"
#include "base/win32/CoTaskMem.h"

namespace tovik {
namespace {

// Fills the ID and friendly name. It returns false if the ID, the property store or a wide-string
// name is missing, and out.id may already be set by then.
bool Describe(IMMDevice* device, EndpointEntry& out) {
  CCoTaskMem<wchar_t> id;
  if (FAILED(device->GetId(id.Put())) || !id) return false;
  out.id = id.Get();
  CComHolder<IPropertyStore> props;
  if (FAILED(device->OpenPropertyStore(STGM_READ, props.Put()))) return false;
  PROPVARIANT name;
  PropVariantInit(&name);
  // A name of any other variant type is treated as absent.
  const bool ok = SUCCEEDED(props->GetValue(PKEY_Device_FriendlyName, &name)) && name.vt == VT_LPWSTR;
  // Copied into the wstring before PropVariantClear frees the string.
  if (ok) out.name = name.pwszVal;
  PropVariantClear(&name);
  return ok;
}

// Every flow except Render maps to capture.
EDataFlow ToFlow(EndpointFlow flow) { return flow == EndpointFlow::Render ? eRender : eCapture; }

}  // namespace

bool CMMDeviceEndpoints::Enumerate(EndpointFlow flow, std::vector<EndpointEntry>& out) {
  CComScope com;
  CComHolder<IMMDeviceEnumerator> enumerator;
  if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                              enumerator.PutVoid())))
    return false;
  CComHolder<IMMDeviceCollection> collection;
  if (FAILED(enumerator->EnumAudioEndpoints(ToFlow(flow), DEVICE_STATE_ACTIVE, collection.Put()))) return false;
  UINT count = 0;
  if (FAILED(collection->GetCount(&count))) return false;
  // One endpoint that cannot be read fails the whole enumeration, though entries appended before
  // it stay in out.
  for (UINT i = 0; i < count; ++i) {
    CComHolder<IMMDevice> device;
    if (FAILED(collection->Item(i, device.Put()))) return false;
    EndpointEntry e;
    if (!Describe(device.Get(), e)) return false;
    e.flow = flow;
    out.push_back(std::move(e));
  }
  return true;
}

bool CMMDeviceEndpoints::ReadDefault(EndpointFlow flow, EndpointEntry& out) {
  CComScope com;
  CComHolder<IMMDeviceEnumerator> enumerator;
  if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                              enumerator.PutVoid())))
    return false;
  CComHolder<IMMDevice> device;
  // Only the console role's default is read; the communications default is not consulted here.
  if (FAILED(enumerator->GetDefaultAudioEndpoint(ToFlow(flow), eConsole, device.Put()))) return false;
  // Set before Describe, so flow is filled in even when Describe fails partway.
  out.flow = flow;
  return Describe(device.Get(), out);
}

}  // namespace tovik
