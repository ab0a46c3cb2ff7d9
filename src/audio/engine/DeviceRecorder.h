#pragma once
// The recording writer's holder on the device-capture path: the device mixer writes its mixed
// 32000 Hz blocks here from both capture threads while the main thread starts and stops
// it. A block is only copied into a queue of about ten seconds; a thread of the
// recorder's own encodes and writes it, so a capture thread never waits for the encoder
// or the disk (a USB stick, a network or synced folder, an antivirus scan can hold a
// write for seconds, and a capture buffer holds 200 ms to 1 s).
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/format/RecordingFormat.h"
#include "audio/engine/WriteToFile.h"
#include "audio/common/Buffer.h"
#include "base/Log.h"

namespace tovik {

// What the user is told when the disk fell behind during a recording.
inline const wchar_t* const kWriteStalledText =
    L"The disk did not keep up with the recording: a stretch of it is silent where the audio could not be "
    L"written in time";

class CDeviceRecorder {
 public:
  static constexpr int kInputRate = 32000;
  // How much of the output the queue holds.
  static constexpr int kQueueSeconds = 10;
  using OpenMode = WriterOpenMode;
  // Told once per recording that a write failed (the system's or the writer's error code).
  // The file has been closed where it failed; later blocks are dropped. Runs on the
  // recorder's writer thread; it should only post.
  using WriteFailedHook = std::function<void(std::uint32_t error)>;

  // Told that the file could not be opened (the system's error code), after the
  // recorder's lock is released but possibly under the caller's: it should only post the
  // report to the UI thread. Without a hook the box is shown at once.
  using OpenFailedHook = std::function<void(std::uint32_t error)>;

  // Told once per recording that the disk fell behind by more than the queue holds: the
  // audio that did not fit is written as silence of its length once the disk takes writes
  // again. Runs on the capture thread whose block did not fit; it should only post.
  using StalledHook = std::function<void()>;

  CDeviceRecorder();
  ~CDeviceRecorder();
  CDeviceRecorder(const CDeviceRecorder&) = delete;
  CDeviceRecorder& operator=(const CDeviceRecorder&) = delete;

  // Opens the file (Append: continues the recording it holds) and starts the output; a file
  // still open is finished first. False when it cannot be opened (reported as above).
  bool Start(const std::wstring& path, const RecordingSettings& settings, OpenMode openMode = OpenMode::Create);
  bool Start(const std::wstring& path, int outputRate, int bitrateKbps, int channelMode,
             OpenMode openMode = OpenMode::Create) {
    return Start(path, Mp3Settings(outputRate, bitrateKbps, channelMode), openMode);
  }
  // Records into a writer the caller has opened, of `channels` interleaved channels; Stop
  // closes it. For other file formats and for tests that read the mixed PCM.
  bool Start(IWriteToFile& writer, int channels);
  // Queues the block while started and returns at once; false when not started (or the
  // writer thread has met a failed write).
  bool WriteBlock(const CBuffer& block);
  // Writes everything queued, then closes the file. Waits for the disk.
  void Stop();
  // Waits until every block queued so far has reached the writer; the file stays open. For
  // a reader of what was written.
  void Drain();

  bool IsStarted() const;
  // 1 or 2 while started, 0 otherwise.
  int Channels() const;
  void SetWriteFailedHook(WriteFailedHook hook);
  void SetOpenFailedHook(OpenFailedHook hook);
  void SetStalledHook(StalledHook hook);
  // The program's log: a stall (when it starts, and how much silence stood in for it).
  void SetLog(ILog* log);

 private:
  struct Record;
  bool Launch(IWriteToFile& writer, int channels);  // under m_control
  void Finish();                                    // under m_control
  void WriterThread();
  bool Put(std::uint32_t kind, const void* data, std::size_t bytes);  // under m_lock
  bool WriteSilence(IWriteToFile& writer, std::uint64_t bytes);        // writer thread
  void Failed(IWriteToFile& writer);                                    // writer thread

  std::mutex m_control;  // Start and Stop, one at a time
  std::unique_ptr<IRecordingWriter> m_file;  // made by the recording's format at each start
  std::thread m_thread;

  mutable std::mutex m_lock;  // what follows, and the hooks
  std::condition_variable m_wake;  // the writer thread waits here for blocks or the stop
  std::condition_variable m_empty;  // Drain waits here
  IWriteToFile* m_writer = nullptr;
  int m_channels = 0;
  bool m_started = false;
  bool m_stopping = false;
  bool m_writerWaits = false;
  std::uint64_t m_wakeBytes = 0;  // what wakes the writer thread (200 ms of output)
  // The queue: records one after another in a ring, each whole (a record that would cross
  // the end is put at the start, behind a mark). Positions count bytes since the start.
  std::vector<unsigned char> m_ring;
  std::uint64_t m_put = 0;
  std::uint64_t m_taken = 0;
  // Bytes that did not fit since the queue filled; written as silence where they belong.
  std::uint64_t m_missing = 0;
  bool m_stallTold = false;  // this recording's
  std::vector<unsigned char> m_silence;  // zeros, for the writer thread
  WriteFailedHook m_failed;
  OpenFailedHook m_openFailed;
  StalledHook m_stalled;
  ILog* m_log = nullptr;
};

}  // namespace tovik
