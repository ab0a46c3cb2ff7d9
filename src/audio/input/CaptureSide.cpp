#include "audio/input/CaptureSide.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tovik {
namespace {
constexpr double kRate = CCaptureController::kRate;
// A stream's own positions put it on the clock within the stamps' scatter; arrival times
// only as well as the thread wakes, so such a side is pulled more gently.
constexpr double kCatchUpSeconds = 10.0, kMostPpm = 1000.0;
constexpr double kArrivalCatchUpSeconds = 20.0, kArrivalMostPpm = 500.0;
}  // namespace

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
  // A new stream: its clock is learnt again, from the period the last one had when the
  // rate is the same (most often the same device reopened). The side keeps its place.
  m_clock.Restart(format.rate, m_format.Valid() && m_format.rate == format.rate);
  m_format = format;
  m_positioned = false;
  m_stamped = false;
  m_frames = 0;
  m_ratio = kRate / m_format.rate;
  // Every rate is resampled, 32000 Hz too: the ratio is what keeps the side on the clock.
  m_resampler = std::make_unique<CResampler>(m_converterType);
  // Twice what a 20 ms piece gives at 32000 Hz, for a converter that releases more at once.
  m_resampled.assign(2 * CCaptureController::kRate / 50, 0);
  m_controller.ReportRate(m_id, CCaptureController::kRate);
  return true;
}

void CCaptureSide::OnPacketClock(std::uint64_t devicePosition, std::uint64_t qpcPosition) {
  if (!m_format.Valid()) return;
  m_stamped = true;
  m_stampPosition = devicePosition;
  m_stampSeconds = static_cast<double>(qpcPosition) * 1e-7;
}

void CCaptureSide::SetPresent(bool present) { m_present = present; }

void CCaptureSide::Place(double seconds, double latest) {
  // A packet read now was captured whole by now: a line that puts it later (a stream that
  // starts with a backlog stamped all at once) is wrong, and audio is never placed ahead of
  // the clock.
  const double target = std::min(seconds, latest) * kRate;
  // Until the device's period is known from enough of its stamps, the side runs at its
  // nominal rate: an early estimate's error, steered into the resampler, would bend the
  // pitch for seconds (and a tone with it) on every stream's start, and small moves would
  // break it. Once known, the ratio follows it and takes the place back gently.
  const bool known = m_clock.PeriodCount() >= kKnownPoints;
  if (!m_placed || std::fabs(m_next - target) > kJumpSeconds * kRate) {
    m_next = target;
    m_placed = true;
  }
  if (!known) {
    m_ratio = kRate / m_format.rate;
    return;
  }
  const double rate = m_clock.FramesPerSecond();
  const double ratio = m_positioned ? CorrectedRatio(kRate, rate, m_next - target, kCatchUpSeconds, kMostPpm)
                                    : CorrectedRatio(kRate, rate, m_next - target, kArrivalCatchUpSeconds, kArrivalMostPpm);
  // Changed in whole parts per million: each change makes the converter work out its filter
  // phases again, and a finer step is lost in the stamps' scatter.
  if (std::fabs(ratio / m_ratio - 1) >= 1e-6) m_ratio = ratio;
}

void CCaptureSide::PlaceByArrival(std::size_t frames) {
  // As if read the moment it completed: no earlier than that, often a wake later; the clock
  // keeps the earliest of each window, as it does with stamps.
  const double first = static_cast<double>(m_controller.NowTicks()) * 1e-7 - static_cast<double>(frames) / m_format.rate;
  m_clock.Add(m_frames, first);
  Place(m_clock.TimeOf(m_frames), first + kArrivalSlackSeconds);
}

void CCaptureSide::ProcessPacket(const void* data, std::size_t frames, bool silent) {
  if (!m_format.Valid() || frames == 0) return;
  if (data == nullptr && !silent) silent = true;
  // A stamp seconds away from now is of another clock (a driver's own), not a capture time:
  // such a stream is placed by its arrivals, and the file never gets its distance as silence.
  const double now = static_cast<double>(m_controller.NowTicks()) * 1e-7;
  // Stamps and arrivals are read on one counter but not at one moment (a driver's, or
  // Wine's, stamp is its own read time): the bound holds with some slack, and still catches
  // a side that a backlog would put whole seconds ahead.
  const double latest = now - static_cast<double>(frames) / m_format.rate + kArrivalSlackSeconds;
  const bool stamped = m_stamped && std::fabs(m_stampSeconds - now) < kMostStampSkewSeconds;
  m_stamped = false;
  if (stamped) {
    m_positioned = true;
    m_clock.Add(m_stampPosition, m_stampSeconds);
    Place(m_clock.TimeOf(m_stampPosition), latest);
  } else if (!m_positioned) {
    PlaceByArrival(frames);
  } else if (!m_placed) {
    Place(now - static_cast<double>(frames) / m_format.rate, latest);
  }
  // A packet without a stamp in a stream that has them (a timestamp error, lost audio put
  // back as silence) goes on where the last one ended.
  m_frames += frames;
  Take(data, frames, silent);
}

void CCaptureSide::OnClockSilence(std::size_t frames) {
  if (!m_format.Valid() || frames == 0) return;
  const double now = CCaptureController::IndexOf(m_controller.NowTicks());
  const double length = static_cast<double>(frames) * kRate / m_format.rate;
  if (!m_placed) {
    m_next = now - length;
    m_placed = true;
  }
  // Time, not frames: never beyond now (less a margin for the stream that may come back).
  const double until = std::min(m_next + length, now - kSilenceHoldBackSeconds * kRate);
  if (until <= m_next) return;
  const std::size_t count = static_cast<std::size_t>(until - m_next);
  if (count == 0) return;
  // A stream without stamps that paused (a process loopback while its program plays
  // nothing): its frames go on with the clock, so its arrivals still line up.
  if (!m_positioned && m_clock.Started())
    m_frames += static_cast<std::uint64_t>(static_cast<double>(count) * m_clock.FramesPerSecond() / kRate);
  const DeviceMode mode = m_controller.RefreshMode();
  const bool recorded = mode == DeviceMode::Both || mode == (m_id == CaptureSideId::Mic ? DeviceMode::Mine : DeviceMode::Remote);
  std::size_t left = count;
  while (left > 0) {
    const std::size_t n = std::min(left, m_resampled.size());
    std::fill_n(m_resampled.data(), n, std::int16_t{0});
    int level = 0;
    if (m_meter.Feed(m_resampled.data(), n, level)) m_controller.PostLevel(m_id, level);
    // A side that is there but gives nothing but time (a process loopback whose program
    // plays nothing) is as silent as one that gives zeros; a side with no endpoint has been
    // told already.
    if (m_present && recorded && m_silence.Feed(m_controller.RecordingId(), true, n, CCaptureController::kRate))
      m_controller.OnSilentSide(m_id);
    if (mode != DeviceMode::Idle) {
      CBuffer block(m_resampled.data(), static_cast<std::int32_t>(n * 2));
      m_controller.DispatchBlock(m_id, static_cast<std::int64_t>(std::llround(m_next)), block, mode, false);
    }
    m_next += static_cast<double>(n);
    left -= n;
  }
}

void CCaptureSide::Take(const void* data, std::size_t frames, bool silent) {
  const bool downmix = m_id == CaptureSideId::Speaker;
  // Long packets are taken in steps the scratch holds, so nothing is cut off.
  for (std::size_t done = 0; done < frames;) {
    const std::size_t n = std::min(frames - done, kMaxFramesPerStep);
    bool zeros = true;
    if (silent) {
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
    int level = 0;
    if (m_meter.Feed(m_mono.data(), n, level)) m_controller.PostLevel(m_id, level);
    const DeviceMode mode = m_controller.RefreshMode();
    const bool recorded = mode == DeviceMode::Both || mode == (m_id == CaptureSideId::Mic ? DeviceMode::Mine : DeviceMode::Remote);
    if (recorded && m_silence.Feed(m_controller.RecordingId(), zeros, n, m_format.rate)) m_controller.OnSilentSide(m_id);
    Deliver(m_mono.data(), n, mode);
    done += n;
  }
}

void CCaptureSide::Deliver(std::int16_t* samples, std::size_t count, DeviceMode mode) {
  if (mode == DeviceMode::Idle) {
    // Not recorded, but the side's time goes on.
    m_next += static_cast<double>(count) * m_ratio;
    return;
  }
  const std::size_t piece = std::max<std::size_t>(static_cast<std::size_t>(m_format.rate) / 50, 1);
  for (std::size_t at = 0; at < count; at += piece) {
    const int n = m_resampler->Process(m_resampled.data(), samples + at, static_cast<int>(std::min(piece, count - at)),
                                       m_ratio, static_cast<int>(m_resampled.size()));
    if (n <= 0) continue;
    CBuffer block(m_resampled.data(), n * 2);
    // An absent side's packets (silence for no endpoint) are no far end to cancel against.
    m_controller.DispatchBlock(m_id, static_cast<std::int64_t>(std::llround(m_next)), block, mode, m_present);
    m_next += n;
  }
}

}  // namespace tovik
