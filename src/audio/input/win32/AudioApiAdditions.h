#pragma once
// What the Windows SDK declares and mingw-w64's headers (as Debian 12 ships them) lack:
// the session meter, and process loopback's activation parameters
// (audioclientactivationparams.h, Windows 10 build 20348 and later). The layouts and
// identifiers are the SDK's.
#include <windows.h>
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
