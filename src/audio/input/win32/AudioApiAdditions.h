#pragma once
// What the Windows SDK declares and mingw-w64's headers (as Debian 12 ships them) lack:
// the session meter, a stream's ducking control (audioclient.h, Windows 10 build 20348 and
// later), and process loopback's activation parameters (audioclientactivationparams.h,
// the same builds). The layouts and identifiers are the SDK's.
#include <windows.h>
#include <audioclient.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>

#ifndef __IAudioMeterInformation_INTERFACE_DEFINED__
#define __IAudioMeterInformation_INTERFACE_DEFINED__
MIDL_INTERFACE("C02216F6-8C67-4B5B-9D00-D008E73E0064")
IAudioMeterInformation : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetPeakValue(float* peak) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMeteringChannelCount(UINT* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetChannelsPeakValues(UINT32 count, float* peaks) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD* mask) = 0;
};
__CRT_UUID_DECL(IAudioMeterInformation, 0xC02216F6, 0x8C67, 0x4B5B, 0x9D, 0x00, 0xD0, 0x08, 0xE7, 0x3E, 0x00, 0x64)
#endif

#ifndef __IAudioClientDuckingControl_INTERFACE_DEFINED__
#define __IAudioClientDuckingControl_INTERFACE_DEFINED__
enum AUDIO_DUCKING_OPTIONS {
  AUDIO_DUCKING_OPTIONS_DEFAULT = 0,
  AUDIO_DUCKING_OPTIONS_DO_NOT_DUCK_OTHER_STREAMS = 1,
};
// Reached through an initialised IAudioClient's GetService, not its QueryInterface.
MIDL_INTERFACE("C789D381-A28C-4168-B28F-D3A837924DC3")
IAudioClientDuckingControl : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetDuckingOptionsForCurrentStream(AUDIO_DUCKING_OPTIONS options) = 0;
};
__CRT_UUID_DECL(IAudioClientDuckingControl, 0xC789D381, 0xA28C, 0x4168, 0xB2, 0x8F, 0xD3, 0xA8, 0x37, 0x92, 0x4D, 0xC3)
#endif

namespace tovik::audio_api {

// VIRTUAL_AUDIO_DEVICE_PROCESS_LOOPBACK
inline constexpr const wchar_t* kProcessLoopbackDevice = L"VAD\\Process_Loopback";

enum ActivationType : int { kActivationDefault = 0, kActivationProcessLoopback = 1 };
enum LoopbackMode : int { kIncludeTargetProcessTree = 0, kExcludeTargetProcessTree = 1 };

struct ProcessLoopbackParams {
  DWORD targetProcessId;
  LoopbackMode mode;
};

// AUDIOCLIENT_ACTIVATION_PARAMS
struct ActivationParams {
  ActivationType type;
  ProcessLoopbackParams processLoopback;
};

// ActivateAudioInterfaceAsync, exported by Mmdevapi.dll from Windows 8 on.
using ActivateAudioInterfaceAsyncFn = HRESULT(WINAPI*)(LPCWSTR path, REFIID riid, PROPVARIANT* params,
                                                       IActivateAudioInterfaceCompletionHandler* handler,
                                                       IActivateAudioInterfaceAsyncOperation** operation);

}  // namespace tovik::audio_api
