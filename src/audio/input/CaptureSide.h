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

#include "audio/engine/DeviceClock.h"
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
  // A side whose output stands further than this from where its time says moves there at
  // once (its first packet, a stream after a gap, stamps that stepped): what lies between is
  // silence, or is written over. Closer, the resampler's ratio takes the difference back.
  static constexpr double kJumpSeconds = 0.010;
  // Until the period is known (this many of the device clock's points: 20 s), the side runs
  // at its nominal rate and moves only when more than kJumpSeconds off.
  static constexpr double kKnownPoints = 40;
  // Silence for time without a stream reaches no nearer to now than this: a stream that
  // comes back lands where its stamps put it, not behind silence that stood for its first
  // packets (a stream's first packet arrives some tens of ms after it was captured).
  static constexpr double kSilenceHoldBackSeconds = 0.060;
  static constexpr double kArrivalSlackSeconds = 0.030;
  // A capture time further than this from now is no capture time.
  static constexpr double kMostStampSkewSeconds = 0.2;

  CCaptureSide(CaptureSideId id, CCaptureController& controller, int converterType);
  CCaptureSide(const CCaptureSide&) = delete;
  CCaptureSide& operator=(const CCaptureSide&) = delete;

  // The endpoint's shared-mode format, at each stream's start; reports the effective rate to
  // the controller. False for a format this path cannot read (nothing is then processed).
  bool SetFormat(const CaptureFormat& format) override;
  // One packet of `frames` frames; `silent` packets count as zeros whatever they hold.
  void ProcessPacket(const void* data, std::size_t frames, bool silent);
  void OnPacket(const void* data, std::size_t frames, bool silent) override { ProcessPacket(data, frames, silent); }
  // Silence for time without a stream: time on the recording's clock, not device frames.
  void OnClockSilence(std::size_t frames) override;
  // The next packet's first frame: its device position and when it was captured. They put
  // the side on the recording's clock.
  void OnPacketClock(std::uint64_t devicePosition, std::uint64_t qpcPosition) override;
  // Whether an endpoint is open: an absent side's silence is no far end to cancel against.
  void SetPresent(bool present) override;

  // Output / device rate as the next packet is resampled.
  double Ratio() const { return m_ratio; }
  const CaptureFormat& Format() const { return m_format; }
  // Where the side's next sample goes on the recording's clock, in samples at 32000 Hz.
  double NextIndex() const { return m_next; }
  const CDeviceClock& Clock() const { return m_clock; }

 private:
  // The next device frame was captured at `seconds` on the recording's clock, and no later
  // than `latest`.
  void Place(double seconds, double latest);
  void PlaceByArrival(std::size_t frames);
  void Take(const void* data, std::size_t frames, bool silent);
  void Deliver(std::int16_t* samples, std::size_t count, DeviceMode mode);

  CaptureSideId m_id;
  CCaptureController& m_controller;
  int m_converterType;
  CaptureFormat m_format;
  std::unique_ptr<CResampler> m_resampler;
  CDeviceLevelMeter m_meter;
  CSilentSideWatch m_silence;  // the capture thread's
  std::vector<std::int16_t> m_mono;       // one step of converted device samples
  std::vector<std::int16_t> m_resampled;  // one piece at 32000 Hz
  CDeviceClock m_clock;
  double m_ratio = 1.0;
  bool m_present = true;
  // The stream: whether it stamps its packets, the stamp for the next packet, and its
  // frames so far (the position of a stream without stamps).
  bool m_positioned = false;
  bool m_stamped = false;
  std::uint64_t m_stampPosition = 0;
  double m_stampSeconds = 0;
  std::uint64_t m_frames = 0;
  // The side's place on the recording's clock, kept across streams.
  bool m_placed = false;
  double m_next = 0;
};

}  // namespace tovik
