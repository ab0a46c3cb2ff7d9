#pragma once
// A capture device's time on the recording's clock. Every packet carries the device position
// of its first frame and when that frame was captured on the performance counter; a crystal
// 50-300 ppm off its nominal rate shows as a slope between the two. The stamps are not exact:
// a stamp is taken when the audio engine gets to the packet, so it is late by anything up to
// several milliseconds (some drivers, Bluetooth, and Wine, whose stamps are read times: late
// by 0-10 ms above a floor that holds to 0.05 ms for minutes), a starting stream may hand a
// backlog stamped all at once, and one stamp can come earlier than the one before. Late is
// the only way a stamp errs, so the clock takes from each window of stamps the earliest
// against its line (the floor), and follows the line time = t0 + position x period through
// those with a two-state filter (the time of a position and the period): an alpha-beta filter
// whose gains shrink as a least-squares fit's would, down to a floor that remembers about
// `memorySeconds` for the time and longer for the period. Each point's error is clamped to a few times the scatter seen so far, so a
// bad one moves little and none starts the filter over; only a device position that goes back
// (the device restarted its count), or a run of points all far on one side (the stamps
// stepped), does.
#include <cstdint>

namespace tovik {

class CDeviceClock {
 public:
  static constexpr double kMostOff = 0.002;  // a period further off is a broken clock, not drift
  static constexpr double kLeastClamp = 0.0005;  // seconds: points this close always count whole
  static constexpr int kStepRun = 3;  // points in a row beyond the clamp, on one side...
  static constexpr double kStep = 0.010;  // ...and this far off on average: the stamps stepped
  // One point a window: the first window short, so a stream is placed well soon.
  static constexpr double kFirstWindowSeconds = 0.1;
  static constexpr double kWindowSeconds = 0.5;
  static constexpr double kPeriodMemorySeconds = 30.0;

  explicit CDeviceClock(double memorySeconds = 8.0) : m_memory(memorySeconds) {}

  // A new stream at `nominalRate`; `keepPeriod`: the device is the same one, its period as
  // learnt is a better start than the nominal one.
  void Restart(double nominalRate, bool keepPeriod = false);
  // One stamp: a device position and when it was captured, in seconds.
  void Add(std::uint64_t position, double seconds);

  bool Started() const { return m_started; }
  // When `position` was (or will be) captured, in seconds of the recording's clock.
  double TimeOf(std::uint64_t position) const;
  // Device frames per second of the recording's clock.
  double FramesPerSecond() const { return 1.0 / m_period; }
  // The mean distance of the stamps from the line, in seconds.
  double Scatter() const { return m_scatter; }
  // Points taken since the start, capped at the filter's memory (for the time, and for the
  // period).
  double Count() const { return m_count; }
  double PeriodCount() const { return m_periodCount; }

 private:
  // One point of the line: the filter's step.
  void Fit(std::uint64_t position, double seconds);

  double m_memory;
  double m_nominalPeriod = 1.0 / 48000;
  bool m_started = false;
  std::uint64_t m_position = 0;  // the last stamp's, and
  double m_time = 0;             // its time as filtered
  double m_period = 1.0 / 48000;  // seconds per frame
  double m_count = 0;
  double m_periodCount = 0;
  bool m_keptPeriod = false;  // a restart kept the last stream's period
  double m_spacing = 0;  // seconds between stamps, as they come
  double m_scatter = 0.002;
  int m_run = 0;  // stamps in a row beyond the clamp on one side (the sign: which)
  double m_runSum = 0;  // their errors
  // The window being gathered: its start, and its earliest stamp against the line.
  bool m_windowOpen = false;
  bool m_firstWindow = true;
  double m_windowStart = 0;
  double m_bestOffset = 0;
  std::uint64_t m_bestPosition = 0;
  double m_bestSeconds = 0;
};

// The resampler's ratio (output / input) for a device measured at `deviceRate` frames per
// second of the recording's clock, when the side's output stands `aheadSamples` later than its
// time says (negative: earlier). The pull takes the difference back over about
// `catchUpSeconds`, never faster than `mostPpm` parts per million, so it cannot be heard.
double CorrectedRatio(double outputRate, double deviceRate, double aheadSamples, double catchUpSeconds = 10.0,
                      double mostPpm = 1000.0);

}  // namespace tovik
