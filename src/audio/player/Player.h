#pragma once
// The program's own player: one decoded recording rendered through a shared-mode stream on
// the default render endpoint. The window's thread gives commands and reads the position;
// one render thread runs Run, which keeps the stream's buffer filled, moves to a new
// default endpoint where it left off, and reopens the endpoint when its device goes.
//
// The position is what the endpoint has played (written minus still queued), so it stands
// still while paused and reaches the length exactly when the last frame has been played.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "audio/player/AudioDecoder.h"
#include "audio/player/RenderPort.h"

struct SRC_STATE_tag;

namespace tovik {

class CPlayer {
 public:
  enum class State { Paused, Playing, Ended };
  static constexpr int kFullVolume = 1000;

  // Paused at the start of what `decoder` decodes.
  explicit CPlayer(std::unique_ptr<IAudioDecoder> decoder);
  ~CPlayer();
  CPlayer(const CPlayer&) = delete;
  CPlayer& operator=(const CPlayer&) = delete;

  // Commands, from any thread. Play after the end starts again from the start.
  void Play();
  void Pause();
  void Seek(std::int64_t ms);
  void SetVolume(int volume);  // 0..kFullVolume, linear
  // Run returns.
  void Quit();

  State GetState() const;
  std::int64_t PositionMs() const;
  std::int64_t LengthMs() const { return m_lengthMs; }

  // The render thread's loop, until Quit.
  void Run(IRenderEndpoints& endpoints);

 private:
  struct Stream;
  struct Commands {
    State state = State::Paused;
    std::optional<std::int64_t> seekFrame;
    int volume = kFullVolume;
    bool quit = false;
  };

  void Command(const std::function<void(Commands&)>& change);
  // Decoded frames at the stream's rate, in the file's channels; fewer at the end.
  long Pull(float* out, long frames, int deviceRate);
  void Restart(std::int64_t frame);
  bool Fill(Stream& s, std::uint32_t frames, int volume);
  std::int64_t PlayedFrame(const Stream& s, std::uint32_t padding) const;
  void Publish(std::int64_t frame);

  std::unique_ptr<IAudioDecoder> m_decoder;
  const int m_rate, m_channels;
  const std::int64_t m_length;
  const std::int64_t m_lengthMs;

  mutable std::mutex m_mutex;
  Commands m_commands;
  IRenderEndpoints* m_endpoints = nullptr;
  std::atomic<std::int64_t> m_position{0};  // frames of the file

  // The render thread's own.
  SRC_STATE_tag* m_resampler = nullptr;
  std::vector<float> m_in;      // decoded, not yet through the resampler
  std::size_t m_inUsed = 0;
  bool m_decodedAll = false;
  bool m_drained = false;       // the resampler gave its last frames too
  std::vector<float> m_mix;
};

}  // namespace tovik
