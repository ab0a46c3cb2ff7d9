#pragma once
// The recording engine of the Skype-stream path. The receive threads queue 320-byte frames
// (10 ms of 16000 Hz mono), one FIFO per side; a mixer thread takes them in batches, pairs
// them by order, mixes (mono) or interleaves (stereo: microphone left, remote side right)
// them and feeds the MP3 writer.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/format/RecordingFormat.h"
#include "audio/engine/WriteToFile.h"
#include "audio/common/Buffer.h"
#include "audio/common/BufferPool.h"
#include "audio/common/RecorderPort.h"
#include "audio/common/SampleMix.h"
#include "audio/common/StreamFormat.h"

namespace tovik {

// What the recorder tells its owner. Called on the mixer thread; must not block (the
// Win32 shell posts a window message from it).
struct IRecorderEvents {
  virtual ~IRecorderEvents() = default;
  virtual void OnRecordingDrained() = 0;  // after StopAsync: every frame written, the file closed
  virtual void OnRecordingWriteFailed(std::uint32_t systemError) = 0;  // at most once per recording
};

// Decides, for the frames the mixer holds of each side, what it writes next. Frames pair by
// order. When one side has brought nothing for kMaxLag while the other holds more than
// kMaxLagFrames, the leading side's oldest frames are written alone, so a side that never
// arrives costs neither memory nor the file. When the missing side comes back it pairs with
// the leading side's newest frames: the frames it missed were heard while it was silent,
// not 260 ms before its first frame.
class CFramePairing {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kMaxLag{260};
  static constexpr std::size_t kMaxLagFrames = 26;  // 260 ms of frames
  // A side that trickles (present, yet far slower than the other) must not make the other
  // side's backlog grow for ever either: 60 s of frames.
  static constexpr std::size_t kMaxBacklogFrames = 6000;
  enum class Step { None, Pair, MicAlone, SpeakerAlone };

  void Reset(Clock::time_point now);
  // The mixer has looked at the queues at `now`; a side that brought frames is present.
  void Arrived(bool mic, bool speaker, Clock::time_point now);
  // `draining`: the recording has ended, so every frame held is written now.
  Step Next(std::size_t mic, std::size_t speaker, bool draining);

 private:
  Step m_alone = Step::None;  // the side last written alone while the other had nothing
  Clock::time_point m_now{};
  Clock::time_point m_micSeen{};
  Clock::time_point m_speakerSeen{};
};

class CRecorder final : public IStreamRecorder {
 public:
  static constexpr int kInputRate = kStreamSampleRate;
  // The mixer wakes when a side has this many frames queued, or at the latest after
  // kMixInterval; producers never wake it for a single frame.
  static constexpr std::size_t kWakeBatch = 64;

  CRecorder();
  ~CRecorder() override;
  CRecorder(const CRecorder&) = delete;
  CRecorder& operator=(const CRecorder&) = delete;

  // Before Start; may be null. Read by the mixer thread of the next recording.
  void SetEvents(IRecorderEvents* events);
  // A file that cannot be created is told through `hook` (the system's error) instead of a
  // box shown inside Start, whose modal loop would run the caller's messages mid-start.
  // Before Start; empty shows the box.
  void SetOpenFailedHook(std::function<void(std::uint32_t error)> hook);

  // Opens the file in the settings' format (input 16000 Hz) and starts the mixer thread. An
  // empty path fails with last error 4352. A recording still running is finished first (as Stop does); a drain
  // still running after StopAsync is waited for, so its drained event has been delivered
  // before the new recording starts and two recordings never share the lists.
  bool Start(const std::wstring& path, const RecordingSettings& settings) override;
  bool Start(const std::wstring& path, int outputRate, int bitrateKbps, int channelMode) {
    return Start(path, Mp3Settings(outputRate, bitrateKbps, channelMode));
  }
  // Records into a writer the caller has opened; the mixer closes it at the end. For other
  // file formats and for tests that look at the mixed PCM itself.
  bool Start(IWriteToFile& writer, int channelMode);
  void SetSide(RecordSide side) override;
  // 320-byte frames only (false otherwise); while not recording, or once a write has
  // failed, a frame is dropped (true).
  bool PutMicFrame(const void* data, std::size_t size) override;
  bool PutSpeakerFrame(const void* data, std::size_t size) override;
  // Ends the recording and returns at once; false when no recording runs (no event will
  // come). The mixer writes what is queued, closes the writer and then calls
  // OnRecordingDrained (also when Abort cut the drain short). A later Start, Stop or the
  // destructor joins the finished thread.
  bool StopAsync() override;
  // Ends the recording and returns once every queued frame is written and the writer is
  // closed (exit, tests, destructor). No drained event unless StopAsync came first.
  void Stop() override;
  // Application exit: the mixer writes nothing more, closes the writer and ends.
  void Abort() override;

  bool IsRecording() const { return m_recording.load(); }

 private:
  // A FIFO of pooled blocks that never allocates once it has grown to the backlog it needs.
  class CFrameList {
   public:
    CFrameList();
    bool Empty() const { return m_count == 0; }
    std::size_t Count() const { return m_count; }
    bool Push(CBuffer* block);
    CBuffer* Pop();
    void Swap(CFrameList& other) noexcept {
      m_ring.swap(other.m_ring);
      std::swap(m_head, other.m_head);
      std::swap(m_count, other.m_count);
    }

   private:
    std::vector<CBuffer*> m_ring;
    std::size_t m_head = 0;
    std::size_t m_count = 0;
  };

  struct Side {
    std::mutex lock;
    CBufferPool pool;
    // Blocks the mixer has handed back, reused first: a frame then costs no pool lookup.
    std::vector<CBuffer*> spare;
    CFrameList list;                    // queued by the receive thread
    std::atomic<std::size_t> queued{0};  // list's count, for the mixer's wake test
    // Mixer thread only: the list as taken in one swap, frames taken and not yet written,
    // and written ones waiting to go back to `spare` in one lock.
    CFrameList taken;
    CFrameList held;
    std::vector<CBuffer*> used;
  };

  bool PutFrame(Side& side, const void* data, std::size_t size);
  bool StartThread(IWriteToFile* writer, int channelMode);
  void MixerLoop();
  void FinishMixer();
  void Gather(Side& side);
  void GiveBack(Side& side);
  void Retire(Side& side, CBuffer* block);
  void Mix(RecordSide recordSide, bool draining);
  void WriteStep(CFramePairing::Step step);
  void Write(const CBuffer& block);
  void DiscardQueued(Side& side);
  void Wake();
  bool WorthWaking() const;
  void WaitForWork();
  void JoinMixer();

  std::unique_ptr<IRecordingWriter> m_file;  // the recording's own, made by its format
  std::function<void(std::uint32_t)> m_openFailed;
  IWriteToFile* m_writer = nullptr;  // set before the mixer starts; the mixer closes it
  IRecorderEvents* m_events = nullptr;
  std::atomic<bool> m_recording{false};
  std::atomic<bool> m_stereo{false};
  std::atomic<RecordSide> m_side{RecordSide::Both};
  std::atomic<bool> m_abort{false};
  std::atomic<bool> m_drainedEvent{false};  // StopAsync asked for OnRecordingDrained
  std::atomic<bool> m_writeFailed{false};
  bool m_mixerEnded = true;  // under m_wakeLock: the mixer has closed the writer and is leaving
  Side m_mic;
  Side m_speaker;
  CFramePairing m_pairing;  // mixer thread only
  std::thread m_mixer;
  std::mutex m_wakeLock;
  std::condition_variable m_wake;  // the mixer waits here for a batch, stop or abort
  std::atomic<bool> m_mixerWaiting{false};
  // Output blocks reused by every write, so mixing allocates nothing per frame.
  std::vector<std::int16_t> m_out;
  std::vector<std::int16_t> m_silence;
  std::vector<std::int16_t> m_left;
  std::vector<std::int16_t> m_right;
};

}  // namespace tovik
