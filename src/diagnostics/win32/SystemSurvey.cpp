// Reads the machine for the log and the report: RtlGetVersion, the MMDevice endpoints (with
// IAudioClient::GetMixFormat for the active ones) and the registry values under one key.
#include "diagnostics/win32/SystemSurvey.h"

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>
#include <propidl.h>
#include <propsys.h>

#include "base/win32/ComHolder.h"
#include "base/win32/CoTaskMem.h"

namespace tovik {

namespace {
// PKEY_Device_FriendlyName, spelt out: the endpoint adapter owns the header's definition.
const PROPERTYKEY kFriendlyName = {{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};
// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT.
const GUID kFloatSubtype = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// Any other value is shown as its number; for example, a state that GetState never set stays 0 and
// reads "state 0".
std::wstring StateText(DWORD state) {
  switch (state) {
    case DEVICE_STATE_ACTIVE: return L"active";
    case DEVICE_STATE_DISABLED: return L"disabled";
    case DEVICE_STATE_NOTPRESENT: return L"not present";
    case DEVICE_STATE_UNPLUGGED: return L"unplugged";
    default: return L"state " + std::to_wstring(state);
  }
}

// Returns empty when the audio client cannot be activated or the mix format cannot be read.
std::wstring MixFormat(IMMDevice* device) {
  CComHolder<IAudioClient> client;
  if (FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.PutVoid()))) return L"";
  CCoTaskMem<WAVEFORMATEX> format;
  if (FAILED(client->GetMixFormat(format.Put())) || !format) return L"";
  bool isFloat = format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
  // 22 is the number of bytes WAVEFORMATEXTENSIBLE adds after WAVEFORMATEX, so SubFormat is read
  // only when present, and its subtype then decides whether the format is float.
  if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && format->cbSize >= 22)
    isFloat = IsEqualGUID(reinterpret_cast<WAVEFORMATEXTENSIBLE*>(format.Get())->SubFormat, kFloatSubtype);
  return MixFormatText(static_cast<int>(format->nSamplesPerSec), format->nChannels, format->wBitsPerSample, isFloat);
}

// Uses the communications role. On failure the result is empty, and because empty ids are excluded
// at the comparison below, no endpoint is then marked default.
std::wstring DefaultId(IMMDeviceEnumerator* enumerator, EDataFlow flow) {
  CComHolder<IMMDevice> device;
  if (FAILED(enumerator->GetDefaultAudioEndpoint(flow, eCommunications, device.Put()))) return L"";
  CCoTaskMem<wchar_t> id;
  if (FAILED(device->GetId(id.Put())) || !id) return L"";
  return id.Get();
}

// Writes two lowercase digits per byte, with a space between bytes: {0x0A, 0xFF} gives "0a ff",
// and a size of 0 gives an empty string.
std::wstring Hex(const BYTE* data, DWORD size) {
  static const wchar_t digits[] = L"0123456789abcdef";
  std::wstring out;
  for (DWORD i = 0; i < size; ++i) {
    if (i) out += L' ';
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}
}  // namespace

// RtlGetVersion is looked up in ntdll at run time. A missing function or a nonzero status gives
// "unknown"; otherwise the result is "major.minor.build".
std::wstring WindowsBuild() {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW vi{};
  vi.dwOSVersionInfoSize = sizeof vi;
  if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
    auto fn = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (fn && fn(&vi) == 0)
      return std::to_wstring(vi.dwMajorVersion) + L"." + std::to_wstring(vi.dwMinorVersion) + L"." +
             std::to_wstring(vi.dwBuildNumber);
  }
  return L"unknown";
}

// Capture endpoints come first, then render endpoints, in every state. If the enumerator cannot be
// created the list is empty; a flow whose collection fails, or an item that cannot be read, is
// skipped.
std::vector<EndpointReport> SurveyEndpoints() {
  std::vector<EndpointReport> out;
  CComHolder<IMMDeviceEnumerator> enumerator;
  if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                              enumerator.PutVoid())))
    return out;
  for (EDataFlow flow : {eCapture, eRender}) {
    const std::wstring defaultId = DefaultId(enumerator.Get(), flow);
    CComHolder<IMMDeviceCollection> collection;
    if (FAILED(enumerator->EnumAudioEndpoints(flow, DEVICE_STATEMASK_ALL, collection.Put()))) continue;
    UINT count = 0;
    if (FAILED(collection->GetCount(&count))) continue;
    for (UINT i = 0; i < count; ++i) {
      CComHolder<IMMDevice> device;
      if (FAILED(collection->Item(i, device.Put()))) continue;
      EndpointReport e;
      e.capture = flow == eCapture;
      CCoTaskMem<wchar_t> id;
      if (SUCCEEDED(device->GetId(id.Put())) && id) e.id = id.Get();
      DWORD state = 0;
      // The result is ignored, so on failure the state stays 0.
      device->GetState(&state);
      e.state = StateText(state);
      CComHolder<IPropertyStore> props;
      if (SUCCEEDED(device->OpenPropertyStore(STGM_READ, props.Put()))) {
        PROPVARIANT name;
        PropVariantInit(&name);
        // The name is taken only when the value is a wide string, and it is copied into the report
        // before PropVariantClear frees it.
        if (SUCCEEDED(props->GetValue(kFriendlyName, &name)) && name.vt == VT_LPWSTR) e.name = name.pwszVal;
        PropVariantClear(&name);
      }
      // Only active endpoints are asked for a mix format; the rest keep an empty format.
      if (state == DEVICE_STATE_ACTIVE) e.format = MixFormat(device.Get());
      e.isDefault = !e.id.empty() && e.id == defaultId;
      out.push_back(std::move(e));
    }
  }
  return out;
}

// Lists every value under the key in HKEY_CURRENT_USER; a key that cannot be opened gives an empty
// list. Each index is read twice: first for the data size, then for the data itself.
std::vector<SettingReport> ReadSettings(const std::wstring& subKey) {
  std::vector<SettingReport> out;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
  for (DWORD i = 0;; ++i) {
    wchar_t name[16384];
    DWORD nameLen = 16384, type = 0, size = 0;
    LONG r = RegEnumValueW(key, i, name, &nameLen, nullptr, &type, nullptr, &size);
    if (r != ERROR_SUCCESS) break;
    std::vector<BYTE> data(size + 2, 0);
    // The first call overwrote nameLen with the name's length, so the buffer size is restored
    // before the second call.
    nameLen = 16384;
    DWORD got = size;
    // If the second read fails, for example because the value grew in between, that value is
    // skipped and the loop goes on to the next index.
    if (RegEnumValueW(key, i, name, &nameLen, nullptr, &type, data.data(), &got) != ERROR_SUCCESS) continue;
    SettingReport s;
    s.name = std::wstring(name, nameLen);
    switch (type) {
      case REG_DWORD:
        s.type = L"REG_DWORD";
        // A value shorter than its type's width is listed with an empty value rather than read
        // past its data.
        s.value = got >= 4 ? std::to_wstring(*reinterpret_cast<const DWORD*>(data.data())) : L"";
        break;
      case REG_QWORD:
        s.type = L"REG_QWORD";
        s.value = got >= 8 ? std::to_wstring(*reinterpret_cast<const unsigned long long*>(data.data())) : L"";
        break;
      case REG_SZ:
      case REG_EXPAND_SZ:
        s.type = type == REG_SZ ? L"REG_SZ" : L"REG_EXPAND_SZ";
        // The length comes from the bytes read, in wchar_t units, and trailing nulls are dropped:
        // the 8 bytes of "abc" and its null give "abc".
        s.value = std::wstring(reinterpret_cast<const wchar_t*>(data.data()), got / sizeof(wchar_t));
        while (!s.value.empty() && s.value.back() == L'\0') s.value.pop_back();
        break;
      case REG_BINARY:
        s.type = L"REG_BINARY";
        s.value = Hex(data.data(), got);
        break;
      default:
        s.type = L"type " + std::to_wstring(type);
        s.value = Hex(data.data(), got);
        break;
    }
    out.push_back(std::move(s));
  }
  // The loop ends on the first enumeration result other than success, normally when there are no
  // more values, and only then is the key closed.
  RegCloseKey(key);
  return out;
}

}  // namespace tovik
