#pragma once
// One capture side's packet path, shared by the microphone and the loopback capture: each
// packet is turned into 16-bit mono (the microphone's first channel, every channel of the
// speakers' mix), metered, and, while a recording runs,
// cut into 20 ms pieces resampled to 32000 Hz, one block per piece, for the mixer.
// Buffers are sized at SetFormat, so steady state allocates nothing.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/engine/ClockDrift.h"
#include "audio/engine/Resampler.h"
#include "audio/input/CaptureController.h"
#include "audio/input/CaptureSession.h"
#include "audio/input/CapturePacket.h"
#include "audio/input/SilentSide.h"

namespace tovik {

// The converter for a machine of `processors` processors: the same band-limited one for all.
int ConverterTypeFor(unsigned processors);

class CCaptureSide final : public ICaptureSink {
 public:
  static constexpr std::size_t kMaxFramesPerStep = 96000;

  CCaptureSide(CaptureSideId id, CCaptureController& controller, int converterType);
  CCaptureSide(const CCaptureSide&) = delete;
  CCaptureSide& operator=(const CCaptureSide&) = delete;

  // The endpoint's shared-mode format, at capture start; reports the effective rate to the
  // controller. False for a format this path cannot read (nothing is then processed).
  bool SetFormat(const CaptureFormat& format) override;
  // One packet of `frames` frames; `silent` packets count as zeros whatever they hold.
  void ProcessPacket(const void* data, std::size_t frames, bool silent);
  void OnPacket(const void* data, std::size_t frames, bool silent) override { ProcessPacket(data, frames, silent); }
  // Silence for time without a stream, measured on the machine's clock at the nominal
  // rate: recorded like any silence, but no device frames the drift target counts.
  void OnClockSilence(std::size_t frames) override;
  // The device's clock against the common one: from then on the resampler's ratio takes the
  // device's drift out, so both sides give 32000 samples per second of the same clock.
  void OnPacketClock(std::uint64_t devicePosition, std::uint64_t qpcPosition) override;
  // An absent side's silence is metered but not recorded while the other side captures:
  // that side is then written alone, as when this one never existed (pairing it with
  // zeros would run the echo canceller on a side with no far end).
  void SetPresent(bool present) override;

  // A 32000 Hz device is resampled too once its clock is known to be off.
  bool Resampling() const { return m_format.rate != CCaptureController::kRate || m_rateKnown; }
  // Output / device rate as the next packet is resampled.
  double Ratio() const { return m_ratio; }
  // Device frames per resampling piece (20 ms).
  std::size_t PieceFrames() const { return static_cast<std::size_t>(m_format.rate) / 50; }
  const CaptureFormat& Format() const { return m_format; }

 private:
  void Deliver(std::int16_t* samples, std::size_t count, int mode);
  void Take(const void* data, std::size_t frames, bool silent, bool deviceFrames);

  CaptureSideId m_id;
  CCaptureController& m_controller;
  int m_converterType;
  CaptureFormat m_format;
  std::unique_ptr<CResampler> m_resampler;
  CDeviceLevelMeter m_meter;
  CSilentSideWatch m_silence;  // the capture thread's
  std::vector<std::int16_t> m_mono;       // one step of converted device samples
  std::vector<std::int16_t> m_resampled;  // one piece at 32000 Hz
  CClockDrift m_drift;
  double m_ratio = 1.0;
  // Since the format was set: output samples given (counted while not recording too), and
  // what the common clock asks for what was taken. The target grows packet by packet at the
  // rate known then, so a later estimate never rewrites hours of history (its scatter would
  // move the side by as much); device frames taken before the rate was known are counted
  // again once, at the first estimate.
  double m_produced = 0;
  double m_target = 0;
  double m_framesBeforeKnown = 0;
  double m_nominalTarget = 0;  // the target's share from the clock's silence until then
  bool m_rateKnown = false;
  double m_rate = 0;  // device frames per second of the common clock, once known
};

}  // namespace tovik
