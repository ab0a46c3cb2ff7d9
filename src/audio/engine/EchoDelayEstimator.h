#pragma once
// Finds how long the speaker's sound takes to reach the microphone (the echo path's delay),
// continuously, so the echo canceller's filter can be placed where the echo is. Works on
// the two sides' loudness in 1 ms steps: each side's envelope, its slow level taken out,
// cross-correlated over every delay up to the longest, with a memory of a few seconds. The
// echo's envelope follows the speaker's; the near end's voice does not, and only lowers the
// peak. Allocates at construction only.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovik {

class CEchoDelayEstimator {
 public:
  static constexpr int kNoDelay = -1;

  // `rate` in Hz (a multiple of 1000 keeps the steps whole milliseconds); `maxDelayMs` the
  // longest echo path looked for.
  CEchoDelayEstimator(int rate, int maxDelayMs);

  // The same stretch of both sides as the pairing holds them.
  void Feed(const std::int16_t* mic, const std::int16_t* speaker, std::size_t samples);

  // The delay found, in samples at the rate; kNoDelay until the correlation is clear.
  int DelaySamples() const { return m_delayBins < 0 ? kNoDelay : m_delayBins * m_binSamples; }
  // How clearly it stands out: the normalised correlation at the peak (0..1).
  double Confidence() const { return m_confidence; }

 private:
  void Step(double micLevel, double speakerLevel);

  int m_binSamples;
  int m_maxBins;
  // Partial bin being summed.
  double m_micSum = 0, m_speakerSum = 0;
  int m_inBin = 0;
  // Slow levels taken out of each envelope.
  double m_micSlow = 0, m_speakerSlow = 0;
  // The speaker's envelope over the last m_maxBins + 1 steps (a ring), and the correlation
  // with the microphone's at each delay.
  std::vector<double> m_speakerHistory;
  std::size_t m_now = 0;
  std::vector<double> m_correlation;
  double m_micPower = 0, m_speakerPower = 0;
  long long m_steps = 0;  // while the speaker is heard
  int m_delayBins = -1;
  int m_candidate = -1;
  int m_candidateSteps = 0;
  double m_confidence = 0;
};

}  // namespace tovik
