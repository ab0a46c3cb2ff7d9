// Translates the session questions into MMDevice and audio-session calls: each active
// endpoint's IAudioSessionManager2, its session enumerator, and each session's process,
// state and meter.
#include "audio/input/win32/AudioSessions.h"

#include <windows.h>
#include <audiopolicy.h>
#include <mmdeviceapi.h>

#include "audio/input/win32/AudioApiAdditions.h"
#include "base/win32/ComHolder.h"
#include "base/win32/CoTaskMem.h"

namespace tovik {
namespace {

bool ListEndpointSessions(IMMDevice* device, std::vector<AudioSessionEntry>& out) {
  CCoTaskMem<wchar_t> id;
  if (FAILED(device->GetId(id.Put())) || !id) return false;
  const std::wstring endpointId = id.Get();
  CComHolder<IAudioSessionManager2> manager;
  if (FAILED(device->Activate(__uuidof(IAudioSessionManager2), CLSCTX_ALL, nullptr, manager.PutVoid()))) return false;
  CComHolder<IAudioSessionEnumerator> sessions;
  if (FAILED(manager->GetSessionEnumerator(sessions.Put())) || !sessions) return false;
  int count = 0;
  if (FAILED(sessions->GetCount(&count))) return false;
  for (int i = 0; i < count; ++i) {
    CComHolder<IAudioSessionControl> control;
    if (FAILED(sessions->GetSession(i, control.Put())) || !control) continue;
    CComHolder<IAudioSessionControl2> control2;
    if (FAILED(control->QueryInterface(__uuidof(IAudioSessionControl2), control2.PutVoid()))) continue;
    AudioSessionState state = AudioSessionStateExpired;
    if (FAILED(control->GetState(&state)) || state == AudioSessionStateExpired) continue;
    DWORD pid = 0;
    // The system sounds' session has no process, and a session shared by several
    // processes answers AUDCLNT_S_NO_SINGLE_PROCESS: neither is a call program's own.
    if (control2->GetProcessId(&pid) != S_OK || pid == 0) continue;
    AudioSessionEntry entry;
    entry.endpointId = endpointId;
    entry.processId = pid;
    entry.active = state == AudioSessionStateActive;
    CComHolder<IAudioMeterInformation> meter;
    if (SUCCEEDED(control->QueryInterface(__uuidof(IAudioMeterInformation), meter.PutVoid()))) {
      float peak = 0.0f;
      if (SUCCEEDED(meter->GetPeakValue(&peak))) entry.peak = peak;
    }
    out.push_back(std::move(entry));
  }
  return true;
}

}  // namespace

std::optional<std::vector<AudioSessionEntry>> ListAudioSessions(EndpointFlow flow) {
  CComScope com;
  CComHolder<IMMDeviceEnumerator> enumerator;
  if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                              enumerator.PutVoid())))
    return std::nullopt;
  CComHolder<IMMDeviceCollection> collection;
  if (FAILED(enumerator->EnumAudioEndpoints(flow == EndpointFlow::Render ? eRender : eCapture, DEVICE_STATE_ACTIVE,
                                            collection.Put())))
    return std::nullopt;
  UINT count = 0;
  // No endpoint at all says nothing of who streams (a program may hold one Windows no
  // longer lists): unknown, not "no sessions".
  if (FAILED(collection->GetCount(&count)) || count == 0) return std::nullopt;
  std::vector<AudioSessionEntry> out;
  for (UINT i = 0; i < count; ++i) {
    CComHolder<IMMDevice> device;
    if (FAILED(collection->Item(i, device.Put())) || !ListEndpointSessions(device.Get(), out)) return std::nullopt;
  }
  return out;
}

std::optional<std::vector<std::uint32_t>> CCaptureSessionsWin32::CaptureProcessIds() {
  const std::optional<std::vector<AudioSessionEntry>> sessions = ListAudioSessions(EndpointFlow::Capture);
  if (!sessions) return std::nullopt;
  std::vector<std::uint32_t> out;
  // Only a running stream: Windows' own record of microphone use counts the same, and a
  // dead process's session may linger inactive.
  for (const AudioSessionEntry& s : *sessions)
    if (s.active) out.push_back(s.processId);
  return out;
}

std::optional<std::vector<RenderSession>> CRenderSessionsWin32::RenderSessions() {
  const std::optional<std::vector<AudioSessionEntry>> sessions = ListAudioSessions(EndpointFlow::Render);
  if (!sessions) return std::nullopt;
  std::vector<RenderSession> out;
  for (const AudioSessionEntry& s : *sessions) out.push_back({s.processId, s.active, s.peak});
  return out;
}

}  // namespace tovik
