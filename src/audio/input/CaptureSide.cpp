#include "audio/input/CaptureSide.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tovik {

// Band-limited on every machine: an unfiltered converter aliases speech audibly, and this one
// costs less than a 2-processor machine can notice (bench_device_path, "resampling").
int ConverterTypeFor(unsigned /*processors*/) { return SpeexConverter(3); }

CCaptureSide::CCaptureSide(CaptureSideId id, CCaptureController& controller, int converterType)
    : m_id(id), m_controller(controller), m_converterType(converterType), m_mono(kMaxFramesPerStep) {}

bool CCaptureSide::SetFormat(const CaptureFormat& format) {
  if (!format.Valid()) {
    m_format = CaptureFormat{};
    return false;
  }
  m_format = format;
  // A new stream: its clock is learnt again.
  m_drift.Restart();
  m_produced = 0;
  m_target = 0;
  m_framesBeforeKnown = 0;
  m_nominalTarget = 0;
  m_rateKnown = false;
  m_rate = m_format.rate;
  m_ratio = static_cast<double>(CCaptureController::kRate) / m_format.rate;
  // Made for every rate, as a 32000 Hz device is resampled once its drift is known.
  m_resampler = std::make_unique<CResampler>(m_converterType);
  // Twice what a 20 ms piece gives at 32000 Hz, for a converter that releases more at once.
  m_resampled.assign(2 * CCaptureController::kRate / 50, 0);
  m_controller.ReportRate(m_id, CCaptureController::kRate);
  return true;
}

void CCaptureSide::OnPacketClock(std::uint64_t devicePosition, std::uint64_t qpcPosition) {
  if (!m_format.Valid()) return;
  m_drift.Add(devicePosition, static_cast<double>(qpcPosition) * 1e-7);
  if (!m_drift.Known(m_format.rate)) return;
  m_rate = m_drift.FramesPerSecond(m_format.rate);
  if (!m_rateKnown) {
    // The frames taken before the rate was known, at what they were worth.
    m_rateKnown = true;
    m_target = m_nominalTarget + m_framesBeforeKnown * CCaptureController::kRate / m_rate;
  }
  // What this side has given against what its frames are worth on the common clock, taken
  // back gently. Frame counts, not timestamps, so a driver's offset in stamping changes
  // nothing.
  const double ratio = CorrectedRatio(CCaptureController::kRate, m_rate, m_produced - m_target);
  // Changed in whole parts per million: each change makes the converter work out its filter
  // phases again, and a finer step is lost in the timestamps' scatter.
  if (std::fabs(ratio / m_ratio - 1) >= 1e-6) m_ratio = ratio;
}

void CCaptureSide::SetPresent(bool present) { m_controller.SetPresent(m_id, present); }

void CCaptureSide::ProcessPacket(const void* data, std::size_t frames, bool silent) {
  Take(data, frames, silent, true);
}

void CCaptureSide::OnClockSilence(std::size_t frames) { Take(nullptr, frames, true, false); }

void CCaptureSide::Take(const void* data, std::size_t frames, bool silent, bool deviceFrames) {
  if (!m_format.Valid() || frames == 0) return;
  const bool downmix = m_id == CaptureSideId::Speaker;
  // Long packets are taken in steps the scratch holds, so nothing is cut off.
  for (std::size_t done = 0; done < frames;) {
    const std::size_t n = std::min(frames - done, kMaxFramesPerStep);
    bool zeros = true;
    if (silent || data == nullptr) {
      std::fill_n(m_mono.data(), n, std::int16_t{0});
    } else {
      const auto* bytes = static_cast<const unsigned char*>(data) + done * static_cast<std::size_t>(m_format.blockAlign);
      // Before the conversion: a quiet float microphone may round to zeros in 16 bits.
      zeros = IsDigitalSilence(m_format, bytes, n);
      if (downmix) {
        ConvertDownmix(m_format, bytes, n, m_mono.data(), n);
      } else {
        ConvertFirstChannel(m_format, bytes, n, m_mono.data(), n);
      }
    }
    const double worth = static_cast<double>(n) * CCaptureController::kRate;
    if (!deviceFrames) {
      m_target += worth / m_format.rate;
      if (!m_rateKnown) m_nominalTarget += worth / m_format.rate;
    } else if (m_rateKnown) {
      m_target += worth / m_rate;
    } else {
      m_target += worth / m_format.rate;
      m_framesBeforeKnown += static_cast<double>(n);
    }
    int level = 0;
    if (m_meter.Feed(m_mono.data(), n, level)) m_controller.PostLevel(m_id, level);
    const int mode = m_controller.RefreshMode();
    // Only the device's own frames count: time without a stream is another notice's.
    const bool recorded = mode == kDeviceModeBoth || mode == (m_id == CaptureSideId::Mic ? kDeviceModeMine : kDeviceModeRemote);
    if (deviceFrames && recorded && m_silence.Feed(m_controller.RecordingId(), zeros, n, m_format.rate))
      m_controller.OnSilentSide(m_id);
    if (mode != kDeviceModeIdle && m_controller.Records(m_id)) {
      Deliver(m_mono.data(), n, mode);
    } else {
      // Not recorded, but the time line goes on.
      m_produced += static_cast<double>(n) * m_ratio;
    }
    done += n;
  }
}

void CCaptureSide::Deliver(std::int16_t* samples, std::size_t count, int mode) {
  if (!Resampling()) {
    CBuffer block(samples, static_cast<std::int32_t>(count * 2));
    m_controller.DispatchBlock(m_id, block, mode);
    m_produced += static_cast<double>(count);
    return;
  }
  const std::size_t piece = std::max<std::size_t>(PieceFrames(), 1);
  for (std::size_t at = 0; at < count; at += piece) {
    const int n = m_resampler->Process(m_resampled.data(), samples + at, static_cast<int>(std::min(piece, count - at)),
                                       m_ratio, static_cast<int>(m_resampled.size()));
    if (n <= 0) continue;
    m_produced += n;
    CBuffer block(m_resampled.data(), n * 2);
    m_controller.DispatchBlock(m_id, block, mode);
  }
}

}  // namespace tovik
