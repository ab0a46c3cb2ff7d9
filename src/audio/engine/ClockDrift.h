#pragma once
// Puts a capture device on the common clock. Every packet carries the device position of its
// first frame and the time it was captured on the system's performance counter (WASAPI's
// GetBuffer gives both); a device whose crystal runs 50-300 ppm off its nominal rate shows it
// as a slope between the two. CClockDrift fits that slope (least squares, forgetting over
// about a minute, so timestamp jitter averages out and a warming crystal is followed), and
// CorrectedRatio turns it into the resampler's ratio, with a gentle pull that takes back what
// a side has drifted before the slope was known. Both sides thus produce 32000 samples per
// second of the common clock and stay aligned.
#include <cstdint>

namespace tovik {

class CClockDrift {
 public:
  // `timeConstantSeconds`: how long the fit remembers; `settleSeconds`: the span of packets
  // needed before the slope is trusted.
  explicit CClockDrift(double timeConstantSeconds = 60.0, double settleSeconds = 4.0);

  // One packet: its first frame's device position, and its capture time in seconds on the
  // common clock. A position or a time that goes back starts over (a device reset), as does
  // a second without packets; a packet stamped with the previous one's time is passed over.
  void Add(std::uint64_t devicePosition, double seconds);
  void Restart();

  // True once the fit is trusted: packets over `settleSeconds`, the slope within 0.2% of the
  // nominal rate, and its standard error below 5 ppm (a driver whose timestamps scatter
  // waits longer).
  bool Known(double nominalRate) const;
  // Device frames per second of the common clock (the nominal rate while unknown).
  double FramesPerSecond(double nominalRate) const;

  static constexpr double kMostOff = 0.002;
  static constexpr double kLongestGap = 1.0;  // seconds between two packets
  static constexpr double kMostSpread = 5e-6;

 private:
  double m_tau;
  double m_settle;
  bool m_started = false;
  std::uint64_t m_firstPosition = 0;
  double m_firstSeconds = 0;
  double m_lastSeconds = 0;
  std::uint64_t m_lastPosition = 0;
  // Exponentially weighted sums for the line position = a + b * time.
  double m_w = 0, m_t = 0, m_p = 0, m_tt = 0, m_tp = 0, m_pp = 0;

  bool Fit(double& slope, double& spread) const;
};

// The resampler ratio (output / input) for a device measured at `deviceRate` frames per
// second of the common clock, when this side has produced `aheadSamples` more output than the
// common clock asks for (negative: behind). The pull takes the difference back over about
// `catchUpSeconds`, never faster than `mostPpm` parts per million, so it is inaudible.
double CorrectedRatio(double outputRate, double deviceRate, double aheadSamples, double catchUpSeconds = 20.0,
                      double mostPpm = 1000.0);

}  // namespace tovik
