#include "audio/engine/DeviceClock.h"

#include <algorithm>
#include <cmath>

namespace tovik {

void CDeviceClock::Restart(double nominalRate, bool keepPeriod) {
  const double nominal = nominalRate > 0 ? 1.0 / nominalRate : m_nominalPeriod;
  const bool sameRate = std::fabs(nominal / m_nominalPeriod - 1) < kMostOff;
  m_nominalPeriod = nominal;
  // The same device again: its period, and how well it is known, carry over.
  m_keptPeriod = keepPeriod && sameRate && (m_started || m_keptPeriod);
  if (!m_keptPeriod) m_period = nominal;
  m_started = false;
  m_count = 0;
  if (!m_keptPeriod) m_periodCount = 0;
  m_spacing = 0;
  m_scatter = 0.002;
  m_run = 0;
  m_windowOpen = false;
  m_firstWindow = true;
}

void CDeviceClock::Add(std::uint64_t position, double seconds) {
  if (!m_started || position < m_position) {
    // The first stamp, or a device that counts from the start again: the line starts there.
    if (m_started) {
      m_period = m_nominalPeriod;
      m_periodCount = 0;
      m_keptPeriod = false;
    }
    m_started = true;
    m_position = position;
    m_time = seconds;
    m_count = 1;
    if (!m_keptPeriod) m_periodCount = 1;
    m_run = 0;
    m_windowOpen = false;
    m_firstWindow = true;
    return;
  }
  const double offset = seconds - TimeOf(position);
  if (!m_windowOpen || offset < m_bestOffset) {
    if (!m_windowOpen) m_windowStart = seconds;
    m_windowOpen = true;
    m_bestOffset = offset;
    m_bestPosition = position;
    m_bestSeconds = seconds;
  }
  if (seconds - m_windowStart < (m_firstWindow ? kFirstWindowSeconds : kWindowSeconds)) return;
  m_windowOpen = false;
  if (m_firstWindow) {
    // The very first stamp placed the line only until a window's earliest could: the fit
    // starts from that, so a first stamp late by milliseconds teaches the period nothing.
    m_firstWindow = false;
    m_position = m_bestPosition;
    m_time = m_bestSeconds;
    m_count = 1;
    if (!m_keptPeriod) m_periodCount = 1;
    return;
  }
  Fit(m_bestPosition, m_bestSeconds);
}

void CDeviceClock::Fit(std::uint64_t position, double seconds) {
  if (position <= m_position) return;  // nothing new to learn from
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
  const bool outlier = std::abs(m_run) >= 2;
  // Gains of a least-squares line over the points so far, then of one over the last
  // `m_memory` seconds: early on every point counts, later the scatter averages out.
  const double spacing = frames * m_period;
  m_spacing = m_spacing == 0 ? spacing : m_spacing + (spacing - m_spacing) * 0.05;
  const double points = 1 / std::max(m_spacing, 1e-4);  // a second
  m_count = std::min(m_count + 1, std::max(8.0, m_memory * points));
  m_periodCount = std::min(m_periodCount + 1, std::max(8.0, kPeriodMemorySeconds * points));
  const double n = m_count, m = m_periodCount;
  const double alpha = 2 * (2 * n - 1) / (n * (n + 1));
  // The period remembers longer than the time: a crystal changes its rate over minutes, and a
  // line that wanders for a few seconds (a driver, Wine's feeder) should bend the pitch little.
  const double beta = 6 / (m * (m + 1));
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
