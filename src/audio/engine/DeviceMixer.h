#pragma once
// Pairs the two device-capture sides (microphone and speaker loopback, 16-bit mono at 32000
// Hz) by time, not by count: each block arrives with the place of its first sample on the
// recording's clock (the performance counter as samples at 32000 Hz), lands there in its
// side's ring, and the mixer writes the time both sides have covered, 20 ms at a time:
// the speaker's echo removed from the microphone, then stereo (microphone left, speaker
// right) or a saturated mono sum. Time a side has no audio for (before its first packet,
// a reopen, no device) is silence of that length; a side that falls behind by more than a
// bounded lag (longer for a side that has been delivering audio, whose backlog is still to
// come) is not waited for (its late audio, when it comes, is dropped, never shifted).
// No thread of its own: both capture threads call in; the output queues for its writer.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "audio/common/Buffer.h"
#include "audio/engine/DeviceRecorder.h"
#include "audio/engine/EchoCanceller.h"

namespace tovik {

// What the capture side records; DeviceMode::Idle while no recording runs (or it is paused).
enum class DeviceMode { Both = 0, Mine = 1, Remote = 2, Idle = 3 };

enum class MixSide { Mic, Speaker };

class CDeviceMixer {
 public:
  static constexpr int kRate = 32000;
  // 2 s per side: room for the lag below and the largest packet.
  static constexpr std::int64_t kRingSamples = 64000;
  // A step: 20 ms, whole frames of the echo canceller.
  static constexpr std::int64_t kStepSamples = 640;
  // A side this far behind the other is not waited for (a loopback with nothing playing
  // may deliver nothing for seconds; a device reopening delivers nothing meanwhile).
  static constexpr std::int64_t kMostLagSamples = 9600;  // 300 ms
  // A side that has delivered captured audio in this recording is waited for longer: its
  // capture thread held up (a loaded machine, a driver handing its packets over in bursts)
  // delivers the backlog late, and that audio must land, not be dropped. Within the ring,
  // with room for a large packet.
  static constexpr std::int64_t kStalledLagSamples = 48000;  // 1.5 s
  // The recording's clock: the performance counter in 100 ns units.
  using Ticks = std::function<std::uint64_t()>;

  explicit CDeviceMixer(CDeviceRecorder& output, const EchoTuning& tuning = EchoTuning{}, Ticks ticks = {});
  CDeviceMixer(const CDeviceMixer&) = delete;
  CDeviceMixer& operator=(const CDeviceMixer&) = delete;

  // The recording's clock now, and a tick count, as samples at kRate.
  std::int64_t NowIndex() const { return IndexOf(m_ticks()); }
  static std::int64_t IndexOf(std::uint64_t ticks) { return static_cast<std::int64_t>(ticks / 625 * 2 + ticks % 625 * 2 / 625); }
  std::uint64_t NowTicks() const { return m_ticks(); }

  // Capture threads: one block whose first sample belongs at `index` on the recording's
  // clock, with the mode of the packet it came from. `real`: captured audio (false:
  // silence standing for time without a stream, which is not echo-cancelled against).
  void Dispatch(MixSide side, std::int64_t index, const CBuffer& block, DeviceMode mode, bool real = true);

  // A recording begins with the layout it was started with: from now on the clock's time is
  // the file's, unless the output started it already. While the output is open, its own
  // channel count decides the layout, so a running file keeps it.
  void BeginRecording(bool stereo);
  // A pause ends: the file goes on from now (the paused time is no part of it).
  void Resume();
  // Writes everything the sides have covered so far (a pause, the end): what one side has
  // not covered is silence. Time goes on from there.
  void FlushQueues();
  // Forgets what the sides have delivered: no recording runs.
  void ResetQueues();

  // The recording's file is handed to the output (Append: it goes on behind what the file
  // holds); the file's time starts now. False when the file cannot be opened (the writer has
  // told the user); the output then stays stopped.
  bool StartOutput(const std::wstring& path, const RecordingSettings& settings, CDeviceRecorder::OpenMode openMode);
  bool StartOutput(const std::wstring& path, int outputRate, int bitrateKbps, int channelMode,
                   CDeviceRecorder::OpenMode openMode) {
    return StartOutput(path, Mp3Settings(outputRate, bitrateKbps, channelMode), openMode);
  }
  // The same into a writer the caller has opened (tests, tools).
  bool StartOutput(IWriteToFile& writer, int channels);
  // The recording ends: what the sides have covered is written, then the file is closed.
  // Nothing when the output is not started.
  void StopOutput();
  bool OutputStarted() const { return m_output.IsStarted(); }

  // Bytes a side has delivered beyond what has been written (tests).
  std::int32_t QueuedBytes(MixSide side) const;
  // Where the file stands on the recording's clock; blocks before it are too late (tests).
  std::int64_t Written() const;
  // Samples of a side that came too late to be written, since the recording began (tests, log).
  std::int64_t LateSamples(MixSide side) const;
  // Samples written while recording both sides with one of them not there yet: it fell
  // behind by more than the lag, or has no stream (tests, log).
  std::int64_t OneSidedSamples() const;

 private:
  struct Ring {
    std::vector<std::int16_t> samples;
    std::vector<bool> realSteps;  // per step of the ring: some captured audio landed there
    std::int64_t end = 0;         // the side has delivered up to here
    bool any = false;             // anything since the file's time began
    bool real = false;            // captured audio since the file's time began
    std::int64_t late = 0;
  };
  bool Stereo() const;
  void Begin(std::int64_t at);
  void Put(Ring& ring, std::int64_t index, const std::int16_t* samples, std::size_t count, bool real);
  // Writes up to `until` (at most what the rings hold), `force`: whether a side that has not
  // covered the time is not waited for.
  void WriteUntil(std::int64_t until);
  void Pump(DeviceMode mode);
  void WriteStep(std::size_t count, DeviceMode mode);

  CDeviceRecorder& m_output;
  Ticks m_ticks;
  CEchoCanceller m_echo;
  std::atomic<bool> m_stereo{false};
  mutable std::mutex m_lock;
  bool m_begun = false;      // the file's time has begun
  std::int64_t m_written = 0;  // the next sample to write, on the recording's clock
  DeviceMode m_mode = DeviceMode::Both;
  std::int64_t m_oneSided = 0;
  std::array<Ring, 2> m_rings;
  // Scratch for one step.
  std::vector<std::int16_t> m_mic;
  std::vector<std::int16_t> m_speaker;
  std::vector<std::int16_t> m_out;
};

}  // namespace tovik
