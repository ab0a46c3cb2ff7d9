#include "audio/engine/DeviceClock.h"

#include <algorithm>
#include <cmath>

namespace tovik {

void CDeviceClock::Restart(double nominalRate, bool keepPeriod) {
  const double nominal = nominalRate > 0 ? 1.0 / nominalRate : m_nominalPeriod;
  const bool sameRate = std::fabs(nominal / m_nominalPeriod - 1) < kMostOff;
  m_nominalPeriod = nominal;
  if (!(keepPeriod && sameRate && m_started)) m_period = nominal;
  m_started = false;
  m_count = 0;
  m_spacing = 0;
  m_scatter = 0.002;
  m_run = 0;
}

void CDeviceClock::Add(std::uint64_t position, double seconds) {
  if (!m_started || position < m_position) {
    // The first stamp, or a device that counts from the start again.
    if (m_started) m_period = m_nominalPeriod;
    m_started = true;
    m_position = position;
    m_time = seconds;
    m_count = 1;
    m_run = 0;
    return;
  }
  if (position == m_position) return;  // nothing new to learn from
  const double frames = static_cast<double>(position - m_position);
  const double predicted = m_time + frames * m_period;
  double error = seconds - predicted;
  const double clamp = std::max(kLeastClamp, 3 * m_scatter);
  // The scatter is learnt from errors capped at the clamp: one wild stamp cannot widen it, a
  // wider scatter widens it a little with every stamp, and a step is seen as a run first.
  m_scatter += (std::min(std::fabs(error), clamp) - m_scatter) * 0.01;
  if (std::fabs(error) > clamp) {
    const int side = error > 0 ? 1 : -1;
    if (m_run * side > 0) {
      m_run += side;
      m_runSum += error;
    } else {
      m_run = side;
      m_runSum = error;
    }
    if (std::abs(m_run) >= kStepRun && std::fabs(m_runSum / std::abs(m_run)) > kStep) {
      // Not scatter: the stamps have stepped. The line moves by the run's mean error; the
      // period, learnt over much longer, stays.
      m_time = predicted + (error + m_runSum / std::abs(m_run)) / 2;
      m_position = position;
      m_run = 0;
      return;
    }
    error = std::clamp(error, -clamp, clamp);
  } else {
    m_run = 0;
  }
  // A run of outliers (a step on its way) moves the time a little, never the period: it
  // would bend the period that many seconds of stamps have made.
  const bool outlier = std::abs(m_run) >= 5;
  // Gains of a least-squares line over the stamps so far, then of one over the last
  // `m_memory` seconds: early on every stamp counts, later the scatter averages out.
  const double spacing = frames * m_period;
  m_spacing = m_spacing == 0 ? spacing : m_spacing + (spacing - m_spacing) * 0.05;
  const double most = std::clamp(m_memory / std::max(m_spacing, 1e-4), 8.0, 1e6);
  m_count = std::min(m_count + 1, most);
  const double n = m_count;
  const double alpha = 2 * (2 * n - 1) / (n * (n + 1));
  const double beta = 6 / (n * (n + 1));
  m_time = predicted + alpha * error;
  m_position = position;
  if (!outlier) m_period += beta * error / frames;
  m_period = std::clamp(m_period, m_nominalPeriod * (1 - kMostOff), m_nominalPeriod * (1 + kMostOff));
}

double CDeviceClock::TimeOf(std::uint64_t position) const {
  const double frames = position >= m_position ? static_cast<double>(position - m_position)
                                               : -static_cast<double>(m_position - position);
  return m_time + frames * m_period;
}

double CorrectedRatio(double outputRate, double deviceRate, double aheadSamples, double catchUpSeconds,
                      double mostPpm) {
  const double base = outputRate / deviceRate;
  const double most = mostPpm * 1e-6;
  const double pull = std::clamp(-aheadSamples / (outputRate * catchUpSeconds), -most, most);
  return base * (1 + pull);
}

}  // namespace tovik
