#pragma once
// What the receiver needs from the recording engine. The receiver borrows it: the program's
// composition root owns the engine, which outlives the receiver.
#include <cstddef>
#include <string>

#include "audio/common/StreamFormat.h"
#include "audio/format/RecordingFormat.h"

namespace tovik {

struct IFrameSink {
  virtual ~IFrameSink() = default;
  // Called by the receive threads with 320-byte frames.
  virtual bool PutMicFrame(const void* data, std::size_t size) = 0;
  virtual bool PutSpeakerFrame(const void* data, std::size_t size) = 0;
};

struct IStreamRecorder : IFrameSink {
  // `path` with the format's extension. False when the file could not be opened (the
  // writer has told the user).
  virtual bool Start(const std::wstring& path, const RecordingSettings& settings) = 0;
  virtual void SetSide(RecordSide side) = 0;
  // Returns at once; the engine finishes the file on its own thread and tells its owner.
  // False when no recording runs.
  virtual bool StopAsync() = 0;
  // Returns once the file is finished.
  virtual void Stop() = 0;
  virtual void Abort() = 0;
};

}  // namespace tovik
