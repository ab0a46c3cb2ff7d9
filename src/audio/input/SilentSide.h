#pragma once
// A side that records nothing but digital silence. No real microphone or call gives
// all-zero samples for long (a microphone's own noise is never exactly zero), so ten
// seconds of them during a recording mean the side is cut off at the source: a muted
// headset, Windows' microphone access turned off for desktop programs, a device that
// delivers zeros. The user is told once per recording, while the call can still be saved;
// the recording goes on.
#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/input/CapturePacket.h"

namespace tovik {

// Whether `frames` frames of `packet` hold only zeros, every channel (a float's sign bit
// alone is a zero too).
bool IsDigitalSilence(const CaptureFormat& format, const void* packet, std::size_t frames);

class CSilentSideWatch {
 public:
  static constexpr unsigned kTellAfterMs = 10000;

  // One stretch of a side's device frames during recording `recording` (0: none runs,
  // nothing is counted); `zeros`: they were all zero. True once per recording, when the
  // side has delivered only zeros for kTellAfterMs of it.
  bool Feed(std::uint32_t recording, bool zeros, std::size_t frames, int rate);

 private:
  std::uint32_t m_recording = 0;
  std::uint64_t m_zeroFrames = 0;
  bool m_told = false;
};

// What the notifier says: which side, and what to look at.
std::wstring SilentSideText(bool microphone);
// Windows refused the microphone (access for desktop programs is off).
extern const wchar_t* const kMicrophoneRefusedText;

}  // namespace tovik
