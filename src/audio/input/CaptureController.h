#pragma once
// The one object both device captures report to: their rates and the common block size,
// the recorded side for the recording in progress, the level posts, and the hand-over of
// each converted block to the device mixer.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "audio/engine/DeviceMixer.h"
#include "audio/input/DevicePorts.h"
#include "base/Log.h"
#include "base/Messages.h"

namespace tovik {

enum class CaptureSideId { Mic, Speaker };

class CCaptureController {
 public:
  static constexpr int kRate = 32000;

  // `status` may be null (no outside component to tell); otherwise its mapping is written now.
  CCaptureController(CDeviceMixer& mixer, const IRecordingState& state, const IDeviceSettings& settings,
                     PostToMainWindow post, IStatusMapping* status = nullptr);
  CCaptureController(const CCaptureController&) = delete;
  CCaptureController& operator=(const CCaptureController&) = delete;

  // A capture has started with this effective rate. Once both sides have reported, the block
  // size is 4 x the smaller rate / 100 bytes (20 ms).
  void ReportRate(CaptureSideId side, int rate);
  std::int32_t BlockSize() const { return m_blockBytes.load(); }
  // Smaller rate / larger rate; 1 until both sides have reported.
  double Ratio() const { return m_ratio.load(); }

  // Every packet, from a capture thread, and the recording's own steps (start, pause, resume,
  // end) from the main thread as the recording publishes them: what is recorded now. The
  // mixer begins, flushes and resumes here, so with the recording, not at the next packet.
  // The side and the layout are
  // taken from the settings once, when a recording begins; a change during the recording
  // applies to the next one. A pause, like no recording, gives DeviceMode::Idle; the file
  // goes on from the time the pause ends.
  DeviceMode RefreshMode();
  DeviceMode Mode() const { return m_mode.load(); }

  void PostLevel(CaptureSideId side, int level);
  // One converted block of 16-bit mono at 32000 Hz whose first sample belongs at `index` on
  // the recording's clock, with the mode RefreshMode gave; `real`: captured audio (false:
  // silence for time without a stream).
  void DispatchBlock(CaptureSideId side, std::int64_t index, CBuffer& block, DeviceMode mode, bool real);
  // The recording's clock (the performance counter, 100 ns units) and a time on it as
  // samples at 32000 Hz.
  std::uint64_t NowTicks() const { return m_mixer.NowTicks(); }
  static std::int64_t IndexOf(std::uint64_t ticks) { return CDeviceMixer::IndexOf(ticks); }

  // The program's log, for the captures' sessions; set before any capture starts (null: none).
  void SetLog(ILog* log) { m_log = log; }
  ILog* Log() const { return m_log; }
  // The recording in progress (0: none), as the capture threads see it.
  std::uint32_t RecordingId() const { return m_state.RecordingId(); }
  // A side has recorded only digital silence for a while (see CSilentSideWatch): told once
  // per recording, from its capture thread. Set before the captures start.
  void SetSilentSideHook(std::function<void(CaptureSideId)> hook) { m_silentSide = std::move(hook); }
  void OnSilentSide(CaptureSideId side) {
    if (m_silentSide) m_silentSide(side);
  }

 private:
  CDeviceMixer& m_mixer;
  const IRecordingState& m_state;
  const IDeviceSettings& m_settings;
  PostToMainWindow m_post;
  ILog* m_log = nullptr;
  std::function<void(CaptureSideId)> m_silentSide;
  std::atomic<int> m_micRate{0};
  std::atomic<int> m_speakerRate{0};
  std::atomic<std::int32_t> m_blockBytes{882};
  std::atomic<double> m_ratio{1.0};
  std::atomic<DeviceMode> m_mode{DeviceMode::Idle};
  std::mutex m_modeLock;  // both capture threads refresh the mode
  std::uint32_t m_recordingId = 0;
  bool m_paused = false;
  DeviceMode m_side = DeviceMode::Both;
};

}  // namespace tovik
