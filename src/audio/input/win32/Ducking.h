#pragma once
// Keeps the program's own streams from lowering other sounds. A stream on the
// communications endpoint starts a "communication session", in which Windows lowers every
// other sound (by 80% by default); a recording must not. From Windows 10 build 20348 an
// initialised client offers IAudioClientDuckingControl through GetService, and the stream
// opts out on its own. Before it only the program's audio session can opt out
// (IAudioSessionControl2::SetDuckingPreference): that keeps the program's own sound from
// being lowered, but its communications streams may still lower other programs' sounds.
#include <windows.h>
#include <audioclient.h>

namespace tovik {

enum class DuckingOptOut {
  PerStream,  // the stream lowers no other sound
  Session,    // only the program's own session is kept from being lowered
  None,       // neither could be had (or the client did not initialise): Windows' default
};

// Initialises `client` in shared mode (the arguments are IAudioClient::Initialize's), then
// opts its stream out of ducking: per stream where the initialised client's GetService
// answers IAudioClientDuckingControl, else for the session. Returns Initialize's result; a
// failed opt-out only costs the user's volume.
HRESULT InitializeWithoutDucking(IAudioClient* client, DWORD flags, REFERENCE_TIME duration,
                                 const WAVEFORMATEX* format, DuckingOptOut* optOut = nullptr);

}  // namespace tovik
