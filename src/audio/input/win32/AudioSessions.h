#pragma once
// The audio sessions of every active endpoint of one flow (IAudioSessionManager2's
// enumerator): which process has a stream where, and whether it plays or captures now.
// Used to tell whether a call program still holds a capture stream, which of its
// processes plays and which endpoint it plays to. Wine's session enumerator is a stub, so
// there the answer is "unknown".
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/input/CallProcess.h"
#include "audio/input/EndpointList.h"
#include "presence/MicrophoneUseWatcher.h"

namespace tovik {

struct AudioSessionEntry {
  std::wstring endpointId;
  std::uint32_t processId = 0;
  bool active = false;  // AudioSessionStateActive: a stream of it runs now
  float peak = 0.0f;    // the session's meter (IAudioMeterInformation), 0..1
};

// Every session that has not expired; nothing when there is no active endpoint or any
// endpoint's sessions cannot be listed (a partial list could miss the one that matters).
std::optional<std::vector<AudioSessionEntry>> ListAudioSessions(EndpointFlow flow);

class CCaptureSessionsWin32 final : public ICaptureSessions {
 public:
  std::optional<std::vector<std::uint32_t>> CaptureProcessIds() override;
};

class CRenderSessionsWin32 final : public IRenderSessions {
 public:
  std::optional<std::vector<RenderSession>> RenderSessions() override;
};

}  // namespace tovik
