#pragma once
// The program whose call is being recorded, as the speaker side's capture is started with
// it: Skype's process for Skype's calls, the program Windows' microphone-use record names
// for another program's call, nothing for the Start button. The speaker side may capture
// that program's own audio; with nothing known it captures the endpoint's whole mix.
#include <cstdint>
#include <string>

namespace tovik {

struct CallProcess {
  std::uint32_t processId = 0;  // 0: not running, or not found
  std::wstring executable;      // the full path; empty when unknown

  bool Known() const { return processId != 0; }
  bool operator==(const CallProcess&) const = default;
};

}  // namespace tovik
