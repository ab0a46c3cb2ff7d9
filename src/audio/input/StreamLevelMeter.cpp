/*
 * Turns reads of 16-bit samples into a meter level. Feed measures only every sixth read, using
 * Peak over every tenth sample, and lets the level fall slowly.
 */
#include "audio/input/StreamLevelMeter.h"

#include <algorithm>

namespace tovik {

int CStreamLevelMeter::Peak(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr) return 0;
  const std::size_t samples = size / 2;
  int peak = 0;
  for (std::size_t i = 0; i < samples; i += kSampleStride) {
    const auto sample = static_cast<std::int16_t>(
        static_cast<std::uint16_t>(data[2 * i] | (data[2 * i + 1] << 8)));
    // Widened first: -32768 has no 16-bit magnitude.
    const int magnitude = sample < 0 ? -static_cast<int>(sample) : sample;
    peak = std::max(peak, magnitude >> 6);
  }
  return peak;
}

bool CStreamLevelMeter::Feed(const std::uint8_t* data, std::size_t size, int& level) {
  if (m_skipped < kSkippedReads) {
    ++m_skipped;
    return false;
  }
  m_skipped = 0;
  const int peak = Peak(data, size);
  // A higher peak is taken at once; a lower one only pulls the level down by 4, so 300 followed by
  // a peak of 100 gives 296, and the level never goes below 0.
  m_level = peak < m_level ? std::max(m_level - kFallPerMeasurement, 0) : peak;
  level = m_level;
  return true;
}

}  // namespace tovik
