#pragma once
// Decoding a recording for the program's own player: MP3 through libmpg123, Opus in Ogg
// through opusfile, picked by what the file holds (not its name). Both hand out interleaved
// float samples in [-1, 1] at the file's own rate and channels, and seek to a frame.
#include <cstdint>
#include <memory>
#include <string>

namespace tovik {

class IAudioDecoder {
 public:
  virtual ~IAudioDecoder() = default;
  virtual int Rate() const = 0;
  virtual int Channels() const = 0;
  // The whole file's length in frames, as decoding it gives.
  virtual std::int64_t Length() const = 0;
  // Up to `frames` frames into `out` (frames * Channels() floats); 0 at the end, -1 when the
  // file cannot be decoded further.
  virtual long Read(float* out, long frames) = 0;
  // The next Read starts at `frame` (clamped to the length); false when the file refuses.
  virtual bool Seek(std::int64_t frame) = 0;
};

struct OpenedDecoder {
  std::unique_ptr<IAudioDecoder> decoder;
  std::wstring error;  // why there is none, in words for the user
};

// Opens `path` and checks that it decodes: a file that is not there, holds no audio or
// fails at its first frames gives no decoder and says why.
OpenedDecoder OpenAudioDecoder(const std::wstring& path);

}  // namespace tovik
