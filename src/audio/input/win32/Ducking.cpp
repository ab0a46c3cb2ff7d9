// Translates the ducking opt-out into the audio client's services, in the order Windows
// documents: the client initialised first, its services asked afterwards.
#include "audio/input/win32/Ducking.h"

#include <audiopolicy.h>

#include "audio/input/win32/AudioApiAdditions.h"
#include "base/win32/ComHolder.h"

namespace tovik {
namespace {

bool NoDuckingForStream(IAudioClient* client) {
  CComHolder<IAudioClientDuckingControl> control;
  // Older systems (and Wine) have no such service: E_NOINTERFACE.
  if (FAILED(client->GetService(__uuidof(IAudioClientDuckingControl), control.PutVoid())) || !control) return false;
  return SUCCEEDED(control->SetDuckingOptionsForCurrentStream(AUDIO_DUCKING_OPTIONS_DO_NOT_DUCK_OTHER_STREAMS));
}

bool NoDuckingForSession(IAudioClient* client) {
  CComHolder<IAudioSessionControl> session;
  if (FAILED(client->GetService(__uuidof(IAudioSessionControl), session.PutVoid())) || !session) return false;
  CComHolder<IAudioSessionControl2> session2;
  return SUCCEEDED(session->QueryInterface(__uuidof(IAudioSessionControl2), session2.PutVoid())) && session2 &&
         SUCCEEDED(session2->SetDuckingPreference(TRUE));
}

}  // namespace

HRESULT InitializeWithoutDucking(IAudioClient* client, DWORD flags, REFERENCE_TIME duration,
                                 const WAVEFORMATEX* format, DuckingOptOut* optOut) {
  DuckingOptOut had = DuckingOptOut::None;
  const HRESULT hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, duration, 0, format, nullptr);
  if (SUCCEEDED(hr)) {
    if (NoDuckingForStream(client)) {
      had = DuckingOptOut::PerStream;
    } else if (NoDuckingForSession(client)) {
      had = DuckingOptOut::Session;
    }
  }
  if (optOut) *optOut = had;
  return hr;
}

}  // namespace tovik
