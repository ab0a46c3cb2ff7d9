#pragma once
// The MP3 writer holder of the device-capture path: the device mixer writes its mixed
// 32000 Hz blocks here from both capture threads while the main thread starts and stops
// it. Start, write and stop are serialised, so a close never runs under a write.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "audio/engine/Mp3File.h"
#include "audio/engine/WriteToFile.h"
#include "audio/common/Buffer.h"

namespace tovik {

class CDeviceRecorder {
 public:
  static constexpr int kInputRate = 32000;
  using OpenMode = CMp3File::OpenMode;
  // Told once per recording that a write failed (the system's or the writer's error code).
  // The file has been closed where it failed; later blocks are dropped. Runs on the
  // capture thread that wrote, outside the recorder's lock; it should only post.
  using WriteFailedHook = std::function<void(std::uint32_t error)>;

  // Told that the file could not be opened (the system's error code), after the
  // recorder's lock is released but possibly under the caller's: it should only post the
  // report to the UI thread. Without a hook the box is shown at once.
  using OpenFailedHook = std::function<void(std::uint32_t error)>;

  CDeviceRecorder();
  ~CDeviceRecorder();
  CDeviceRecorder(const CDeviceRecorder&) = delete;
  CDeviceRecorder& operator=(const CDeviceRecorder&) = delete;

  // Opens the file (Append: continues the recording it holds) and starts the output; a file
  // still open is finished first. False when it cannot be opened (reported as above).
  bool Start(const std::wstring& path, int outputRate, int bitrateKbps, int channelMode,
             OpenMode openMode = OpenMode::Create);
  // Records into a writer the caller has opened, of `channels` interleaved channels; Stop
  // closes it. For other file formats and for tests that read the mixed PCM.
  bool Start(IWriteToFile& writer, int channels);
  // Writes the block while started; false when not started or the write failed.
  bool WriteBlock(const CBuffer& block);
  void Stop();

  bool IsStarted() const;
  // 1 or 2 while started, 0 otherwise.
  int Channels() const;
  void SetWriteFailedHook(WriteFailedHook hook);
  void SetOpenFailedHook(OpenFailedHook hook);

 private:
  mutable std::mutex m_lock;
  CMp3File m_mp3;
  IWriteToFile* m_writer = nullptr;
  int m_channels = 0;
  bool m_started = false;
  WriteFailedHook m_failed;
  OpenFailedHook m_openFailed;
};

}  // namespace tovik
