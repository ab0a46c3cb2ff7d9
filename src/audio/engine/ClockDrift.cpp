#include "audio/engine/ClockDrift.h"

#include <algorithm>
#include <cmath>

namespace tovik {

CClockDrift::CClockDrift(double timeConstantSeconds, double settleSeconds)
    : m_tau(timeConstantSeconds > 0 ? timeConstantSeconds : 60.0), m_settle(settleSeconds) {}

void CClockDrift::Restart() {
  m_started = false;
  m_w = m_t = m_p = m_tt = m_tp = m_pp = 0;
}

void CClockDrift::Add(std::uint64_t devicePosition, double seconds) {
  // Time that passed with no packet at all (the machine asleep, a stream held up) may not
  // have run the device's clock: the line starts over after it.
  if (m_started && (devicePosition < m_lastPosition || seconds < m_lastSeconds || seconds - m_lastSeconds > kLongestGap))
    Restart();
  // Packets read together may carry one time (a driver stamping them as they are read): only
  // the first of them says anything.
  if (m_started && seconds == m_lastSeconds) return;
  if (!m_started) {
    m_started = true;
    m_firstPosition = devicePosition;
    m_firstSeconds = seconds;
    m_lastSeconds = seconds;
  }
  // Relative to the first packet, so the sums keep their precision over hours.
  const double t = seconds - m_firstSeconds;
  const double p = static_cast<double>(devicePosition - m_firstPosition);
  const double forget = std::exp(-(seconds - m_lastSeconds) / m_tau);
  m_w = forget * m_w + 1;
  m_t = forget * m_t + t;
  m_p = forget * m_p + p;
  m_tt = forget * m_tt + t * t;
  m_tp = forget * m_tp + t * p;
  m_pp = forget * m_pp + p * p;
  m_lastSeconds = seconds;
  m_lastPosition = devicePosition;
}

bool CClockDrift::Fit(double& slope, double& spread) const {
  if (!m_started || m_w < 3) return false;
  // Centred sums over the remembered packets.
  const double meanT = m_t / m_w, meanP = m_p / m_w;
  const double varT = m_tt / m_w - meanT * meanT;
  if (!(varT > 0)) return false;
  const double cov = m_tp / m_w - meanT * meanP;
  const double varP = m_pp / m_w - meanP * meanP;
  slope = cov / varT;
  // The slope's standard error from the scatter about the line (timestamp jitter).
  const double residual = std::fmax(varP - slope * cov, 0.0);
  spread = std::sqrt(residual / varT / std::fmax(m_w - 2, 1.0));
  return true;
}

bool CClockDrift::Known(double nominalRate) const {
  if (!m_started || m_lastSeconds - m_firstSeconds < m_settle) return false;
  double slope = 0, spread = 0;
  if (!Fit(slope, spread)) return false;
  // A fit far from the nominal rate is not a drifting crystal but a broken clock; one whose
  // timestamps scatter too much waits for more packets.
  return std::fabs(slope / nominalRate - 1) < kMostOff && spread / nominalRate < kMostSpread;
}

double CClockDrift::FramesPerSecond(double nominalRate) const {
  double slope = 0, spread = 0;
  if (!Known(nominalRate) || !Fit(slope, spread)) return nominalRate;
  return slope;
}

double CorrectedRatio(double outputRate, double deviceRate, double aheadSamples, double catchUpSeconds,
                      double mostPpm) {
  const double base = outputRate / deviceRate;
  const double most = mostPpm * 1e-6;
  const double pull = std::clamp(-aheadSamples / (outputRate * catchUpSeconds), -most, most);
  return base * (1 + pull);
}

}  // namespace tovik
