#include "audio/engine/ClockDrift.h"

#include <algorithm>
#include <cmath>

namespace tovik {

CClockDrift::CClockDrift(double timeConstantSeconds, double settleSeconds)
    : m_tau(timeConstantSeconds > 0 ? timeConstantSeconds : 60.0), m_settle(settleSeconds) {}

void CClockDrift::Restart() {
  m_started = false;
  m_w = m_t = m_p = m_tt = m_tp = 0;
}

void CClockDrift::Add(std::uint64_t devicePosition, double seconds) {
  if (m_started && (devicePosition < m_lastPosition || seconds < m_lastSeconds)) Restart();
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
  m_lastSeconds = seconds;
  m_lastPosition = devicePosition;
}

bool CClockDrift::Known() const { return m_started && m_lastSeconds - m_firstSeconds >= m_settle && m_w >= 3; }

double CClockDrift::FramesPerSecond(double nominalRate) const {
  if (!Known()) return nominalRate;
  // Centred sums: the slope's variance over the remembered packets.
  const double meanT = m_t / m_w, meanP = m_p / m_w;
  const double varT = m_tt / m_w - meanT * meanT;
  if (!(varT > 0)) return nominalRate;
  const double slope = (m_tp / m_w - meanT * meanP) / varT;
  // A fit far from the nominal rate is not a drifting crystal but a broken clock.
  if (!(std::fabs(slope / nominalRate - 1) < 0.01)) return nominalRate;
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
