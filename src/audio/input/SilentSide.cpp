/*
 * Spots a side that delivers only digital silence. IsDigitalSilence tests one packet.
 * CSilentSideWatch counts unbroken zero frames per recording and answers true once, when they span
 * kTellAfterMs at the device rate. The two texts are the messages shown.
 */
#include "audio/input/SilentSide.h"

#include <cstring>

namespace tovik {

const wchar_t* const kMicrophoneRefusedText =
    L"Windows refused the microphone: your side is not recorded. Allow desktop apps to use it in Settings, "
    L"Privacy, Microphone";

bool IsDigitalSilence(const CaptureFormat& format, const void* packet, std::size_t frames) {
  if (packet == nullptr) return true;
  const auto* bytes = static_cast<const unsigned char*>(packet);
  // 480 frames of stereo 32-bit float (blockAlign 8) give 3840 bytes, tested as 960 samples.
  const std::size_t size = frames * static_cast<std::size_t>(format.blockAlign);
  if (format.kind == SampleKind::Float32) {
    for (std::size_t at = 0; at + 4 <= size; at += 4) {
      std::uint32_t bits = 0;
      std::memcpy(&bits, bytes + at, 4);
      // Masking the sign bit lets -0.0 count as silence; any other set bit, even a denormal,
      // counts as sound.
      if ((bits & 0x7fffffffu) != 0) return false;
    }
    return true;
  }
  for (std::size_t at = 0; at < size; ++at)
    if (bytes[at] != 0) return false;
  return true;
}

bool CSilentSideWatch::Feed(std::uint32_t recording, bool zeros, std::size_t frames, int rate) {
  if (recording == 0 || rate <= 0) return false;
  // A new recording id restarts the count and allows one more report.
  if (recording != m_recording) {
    m_recording = recording;
    m_zeroFrames = 0;
    m_told = false;
  }
  if (!zeros) {
    m_zeroFrames = 0;
    return false;
  }
  m_zeroFrames += frames;
  // At 48000 Hz this fires when zero frames reach 480000, since 480000 × 1000 is not below 48000 ×
  // 10000.
  if (m_told || m_zeroFrames * 1000 < static_cast<std::uint64_t>(rate) * kTellAfterMs) return false;
  m_told = true;
  return true;
}

std::wstring SilentSideText(bool microphone) {
  if (microphone)
    return L"Your side has recorded only silence for 10 seconds: check that the microphone is not muted and "
           L"that microphone access is on in Windows' Settings, Privacy, Microphone";
  return L"The remote side has recorded only silence for 10 seconds: check that the call plays through the "
         L"speaker chosen in Options, Call Recording";
}

}  // namespace tovik
