#pragma once
// Pairs the two device-capture streams (microphone and speaker loopback, 16-bit mono at
// 32000 Hz) through two small queues, removes the speaker's echo from the microphone, and
// writes stereo (microphone left, speaker right) or a saturated mono sum to the device
// output. There is no thread of its own: both capture threads call in.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "audio/engine/DeviceRecorder.h"
#include "audio/engine/EchoCanceller.h"
#include "audio/common/Buffer.h"
#include "audio/common/SampleQueue.h"

namespace tovik {

// What the capture side records; kDeviceModeIdle while no recording runs (or it is paused).
enum DeviceMode { kDeviceModeBoth = 0, kDeviceModeMine = 1, kDeviceModeRemote = 2, kDeviceModeIdle = 3 };

class CDeviceMixer {
 public:
  static constexpr std::int32_t kQueueBytes = 17640;
  static constexpr std::int32_t kInitialBlockBytes = 882;
  static constexpr int kRate = 32000;

  explicit CDeviceMixer(CDeviceRecorder& output, const EchoTuning& tuning = EchoTuning{});
  CDeviceMixer(const CDeviceMixer&) = delete;
  CDeviceMixer& operator=(const CDeviceMixer&) = delete;

  // Capture threads: one 16-bit mono block each, with the mode of the packet it came from.
  // A microphone block may be changed in place (silenced in mode 2).
  void DispatchMicBlock(CBuffer& block, int mode);
  void DispatchSpeakerBlock(CBuffer& block, int mode);

  // Bytes per pairing step; at most a queue's capacity.
  void SetBlockSize(std::int32_t bytes);
  std::int32_t BlockSize() const { return m_blockBytes.load(); }
  // Empties both queues. Waits for a pairing step in progress.
  void ResetQueues();
  // Empties both queues and sets the layout of the recording about to start. While the
  // output is open, its own channel count decides instead, so a running file keeps its layout.
  void BeginRecording(bool stereo);
  // Writes what the queues hold, pairs first, then each side's rest alone, and empties them:
  // a pause or the end of a recording keeps what was captured before it.
  void FlushQueues();

  // The recording's file is handed to the output (Append: it goes on behind what the file
  // holds). Blocks queued before belong to no file and are dropped. False when the file
  // cannot be opened (the writer has told the user); the output then stays stopped.
  bool StartOutput(const std::wstring& path, int outputRate, int bitrateKbps, int channelMode,
                   CDeviceRecorder::OpenMode openMode);
  // The recording ends: what the queues hold is written, then the file is closed. Nothing
  // when the output is not started.
  void StopOutput();
  bool OutputStarted() const { return m_output.IsStarted(); }

  const CSampleQueue& MicQueue() const { return m_micQueue; }
  const CSampleQueue& SpeakerQueue() const { return m_speakerQueue; }

 private:
  enum class Side { Mic, Speaker };
  void PairBlocks(const CBuffer& block, Side side, bool cancel);
  void MicOnly(const CBuffer& block);
  bool Stereo() const;
  void WritePair(std::int16_t* mic, const std::int16_t* speaker, std::size_t bytes, bool cancel);
  void WriteAlone(const std::int16_t* samples, std::size_t bytes, Side side);
  void DrainAlone(CSampleQueue& queue, Side side);
  void PairQueued(bool cancel);
  void FlushLocked();

  CDeviceRecorder& m_output;
  CSampleQueue m_micQueue;
  CSampleQueue m_speakerQueue;
  std::atomic<std::int32_t> m_blockBytes{kInitialBlockBytes};
  std::atomic<bool> m_stereo{false};
  std::mutex m_lock;  // a whole pairing step; before any queue's own lock
  CEchoCanceller m_echo;
  // Scratch for one step, sized once to what a queue can hold.
  std::vector<std::int16_t> m_mic;
  std::vector<std::int16_t> m_speaker;
  std::vector<std::int16_t> m_silence;
  std::vector<std::int16_t> m_out;
  std::vector<std::int16_t> m_micOnlyOut;  // MicOnly runs on the microphone thread, outside m_lock
};

}  // namespace tovik
