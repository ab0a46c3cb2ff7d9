#pragma once
// The program whose call is being recorded, as the speaker side's capture is started with
// it: Skype's process for Skype's calls, the program Windows' microphone-use record names
// for another program's call, nothing for the Start button. The speaker side may capture
// that program's own audio; with nothing known it captures the endpoint's whole mix.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovik {

struct CallProcess {
  std::uint32_t processId = 0;  // 0: not running, or not found
  std::wstring executable;      // the full path; empty when unknown

  bool Known() const { return processId != 0; }
  bool operator==(const CallProcess&) const = default;
};

// One process's audio session on a render endpoint: which process plays (or may play)
// where a capture of its process tree would hear it.
struct RenderSession {
  std::uint32_t processId = 0;
  bool active = false;  // a stream of the session runs now
  float peak = 0.0f;    // the session's meter now, 0..1
};

// The render endpoints' audio sessions (each active endpoint's session enumerator on
// Windows). Asked once as a recording opens its devices, on the main thread.
class IRenderSessions {
 public:
  virtual ~IRenderSessions() = default;
  // Every session of every active render endpoint; nothing when they cannot be read
  // (Wine's enumerator is a stub).
  virtual std::optional<std::vector<RenderSession>> RenderSessions() = 0;
};

}  // namespace tovik
