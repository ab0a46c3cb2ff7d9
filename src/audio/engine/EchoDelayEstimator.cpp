#include "audio/engine/EchoDelayEstimator.h"

#include <cmath>
#include <cstdlib>

namespace tovik {
namespace {
// Memory of the correlation: about 4 s of 1 ms steps, long enough to ride over words and
// pauses, short enough to follow a device change.
constexpr double kForget = 1.0 - 1.0 / 4000.0;
// The slow level follows over ~30 ms; what is left is the envelope's syllables and onsets.
constexpr double kSlow = 1.0 / 30.0;
// The speaker must have been heard for a while before a peak means anything.
constexpr long long kWarmUpSteps = 500;
// Envelopes stay alike over ~30 steps, so n steps hold about n / 30 independent samples; a
// chance correlation over them is about 1 / sqrt(that), and the highest of 500 delays a
// few times it. A peak must stand above that, so a clear echo is taken early and a faint
// one once enough was heard.
constexpr double kStepsPerSample = 30.0;
constexpr double kChanceFactor = 2.0;
// A new peak is taken once it has held (within kSameBins) for this many steps.
constexpr int kHoldSteps = 200;
constexpr int kSameBins = 2;
// Unrelated talk on both sides peaks below 0.25 over a few seconds; an echo under double
// talk near 0.5, an echo alone near 0.9.
constexpr double kLeastConfidence = 0.35;
}  // namespace

CEchoDelayEstimator::CEchoDelayEstimator(int rate, int maxDelayMs)
    : m_binSamples(rate >= 1000 ? rate / 1000 : 1),
      m_maxBins(maxDelayMs > 0 ? maxDelayMs : 0),
      m_speakerHistory(static_cast<std::size_t>(m_maxBins) + 1, 0.0),
      m_correlation(static_cast<std::size_t>(m_maxBins) + 1, 0.0) {}

void CEchoDelayEstimator::Feed(const std::int16_t* mic, const std::int16_t* speaker, std::size_t samples) {
  if (mic == nullptr || speaker == nullptr) return;
  for (std::size_t i = 0; i < samples; ++i) {
    m_micSum += std::abs(static_cast<int>(mic[i]));
    m_speakerSum += std::abs(static_cast<int>(speaker[i]));
    if (++m_inBin < m_binSamples) continue;
    Step(m_micSum / m_binSamples, m_speakerSum / m_binSamples);
    m_micSum = m_speakerSum = 0;
    m_inBin = 0;
  }
}

void CEchoDelayEstimator::Step(double micLevel, double speakerLevel) {
  m_micSlow += kSlow * (micLevel - m_micSlow);
  m_speakerSlow += kSlow * (speakerLevel - m_speakerSlow);
  const double m = micLevel - m_micSlow;
  const double s = speakerLevel - m_speakerSlow;
  const std::size_t size = m_speakerHistory.size();
  m_now = (m_now + 1) % size;
  m_speakerHistory[m_now] = s;

  // A silent speaker says nothing about the echo path; the memory waits for it.
  if (speakerLevel < 4.0 && std::fabs(s) < 4.0) return;
  ++m_steps;
  m_micPower = kForget * m_micPower + m * m;
  m_speakerPower = kForget * m_speakerPower + s * s;
  int best = -1;
  double bestValue = 0;
  std::size_t at = m_now;
  for (std::size_t lag = 0; lag < size; ++lag) {
    double& c = m_correlation[lag];
    c = kForget * c + m * m_speakerHistory[at];
    if (c > bestValue) {
      bestValue = c;
      best = static_cast<int>(lag);
    }
    at = at == 0 ? size - 1 : at - 1;
  }
  if (m_steps < kWarmUpSteps || best < 0) return;
  const double norm = std::sqrt(m_micPower * m_speakerPower);
  m_confidence = norm > 0 ? bestValue / norm : 0;
  const double remembered = std::fmin(static_cast<double>(m_steps), 1.0 / (1.0 - kForget)) / kStepsPerSample;
  const double chance = kChanceFactor / std::sqrt(remembered);
  if (m_confidence < std::fmax(kLeastConfidence, chance)) {
    m_candidateSteps = 0;
    return;
  }
  if (m_candidate >= 0 && std::abs(best - m_candidate) <= kSameBins) {
    ++m_candidateSteps;
  } else {
    m_candidate = best;
    m_candidateSteps = 1;
  }
  if (m_candidateSteps >= kHoldSteps) m_delayBins = m_candidate;
}

}  // namespace tovik
