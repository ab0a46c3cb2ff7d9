#include "audio/input/CaptureSide.h"

#include <samplerate.h>

#include <algorithm>
#include <cstring>

namespace tovik {

int ConverterTypeFor(unsigned processors) { return processors >= 3 ? SRC_SINC_FASTEST : SRC_ZERO_ORDER_HOLD; }

CCaptureSide::CCaptureSide(CaptureSideId id, CCaptureController& controller, int converterType)
    : m_id(id), m_controller(controller), m_converterType(converterType), m_mono(kMaxFramesPerStep) {}

bool CCaptureSide::SetFormat(const CaptureFormat& format) {
  if (!format.Valid()) {
    m_format = CaptureFormat{};
    return false;
  }
  m_format = format;
  if (Resampling()) {
    m_resampler = std::make_unique<CResampler>(m_converterType);
    // Twice what a 20 ms piece gives at 32000 Hz, for a converter that releases more at once.
    m_resampled.assign(2 * CCaptureController::kRate / 50, 0);
  } else {
    m_resampler.reset();
  }
  m_controller.ReportRate(m_id, CCaptureController::kRate);
  return true;
}

void CCaptureSide::SetPresent(bool present) { m_controller.SetPresent(m_id, present); }

void CCaptureSide::ProcessPacket(const void* data, std::size_t frames, bool silent) {
  if (!m_format.Valid() || frames == 0) return;
  // Long packets are taken in steps the scratch holds, so nothing is cut off.
  for (std::size_t done = 0; done < frames;) {
    const std::size_t n = std::min(frames - done, kMaxFramesPerStep);
    if (silent || data == nullptr) {
      std::fill_n(m_mono.data(), n, std::int16_t{0});
    } else {
      const auto* bytes = static_cast<const unsigned char*>(data) + done * static_cast<std::size_t>(m_format.blockAlign);
      ConvertFirstChannel(m_format, bytes, n, m_mono.data(), n);
    }
    int level = 0;
    if (m_meter.Feed(m_mono.data(), n, level)) m_controller.PostLevel(m_id, level);
    const int mode = m_controller.RefreshMode();
    if (mode != kDeviceModeIdle && m_controller.Records(m_id)) Deliver(m_mono.data(), n, mode);
    done += n;
  }
}

void CCaptureSide::Deliver(std::int16_t* samples, std::size_t count, int mode) {
  if (!Resampling()) {
    CBuffer block(samples, static_cast<std::int32_t>(count * 2));
    m_controller.DispatchBlock(m_id, block, mode);
    return;
  }
  const double ratio = static_cast<double>(CCaptureController::kRate) / m_format.rate;
  const std::size_t piece = std::max<std::size_t>(PieceFrames(), 1);
  for (std::size_t at = 0; at < count; at += piece) {
    const int n = m_resampler->Process(m_resampled.data(), samples + at, static_cast<int>(std::min(piece, count - at)),
                                       ratio, static_cast<int>(m_resampled.size()));
    if (n <= 0) continue;
    CBuffer block(m_resampled.data(), n * 2);
    m_controller.DispatchBlock(m_id, block, mode);
  }
}

}  // namespace tovik
