#pragma once
// Removes the speaker's echo from the microphone, in 10 ms frames of 160 samples at
// 16000 Hz (5 ms at 32000 Hz), over SpeexDSP: an adaptive filter long enough for a room's
// tail, then residual-echo suppression. The echo path's delay (up to half a second through
// Bluetooth or some USB devices) is found as the call goes, and the speaker's signal is
// held back by it before it reaches the filter, so the filter spans the echo itself.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/engine/EchoDelayEstimator.h"

struct SpeexEchoState_;
struct SpeexPreprocessState_;

namespace tovik {

struct EchoTuning {
  // The filter spans the reported delay, which covers a room's delay and tail; a longer one
  // adapts more slowly and cancels less in the first seconds.
  int filterMs = 160;
  int suppressDb = -60;         // residual echo while only the far end talks
  int suppressActiveDb = -25;   // while both talk: gentler, so the near end keeps its level
  // The adaptive filter takes whole 160-sample frames up to this many milliseconds at a time
  // (20 ms: a whole mixer block at 32000 Hz): it cancels as well as frame by frame with a
  // fraction of the transforms.
  int stepMs = 20;
  // The denoiser runs for the residual-echo suppression, whose floor it shares: at its
  // usual -15 dB the residual echo goes below -40 dB while speech keeps its level.
  int noiseDb = -15;
  // The longest echo path looked for, and how far ahead of the echo found the filter starts:
  // the delay found may be a few milliseconds late, and a reference later than its echo
  // cancels nothing.
  int maxDelayMs = 500;
  int delayMarginMs = 16;
};

class CEchoCanceller {
 public:
  static constexpr int kFrameSamples = 160;
  static constexpr int kReportedDelayMs = 160;

  CEchoCanceller() = default;
  explicit CEchoCanceller(const EchoTuning& tuning) : m_tuning(tuning) {}
  ~CEchoCanceller();
  CEchoCanceller(const CEchoCanceller&) = delete;
  CEchoCanceller& operator=(const CEchoCanceller&) = delete;

  // Cancels `speaker`'s echo from `mic` in place; `bytes` is each block's size. Blocks that
  // are not whole frames, and any step the canceller cannot take, stay as they came.
  // Returns false when nothing was processed. The first call, and a call at a new rate,
  // (re)create the canceller; its state carries over from one call to the next.
  bool Cancel(int rate, std::int16_t* mic, const std::int16_t* speaker, std::size_t bytes);

  int Rate() const { return m_rate; }
  // How long the speaker's signal is held back, in samples at the rate (0 until a delay is found).
  int ReferenceDelay() const { return m_delay; }
  // Samples the filter takes at a time for blocks of `samples` at `rate`: the most whole
  // 160-sample frames that divide the block and fit in `stepMs`; 0 when not whole frames.
  static int StepSamples(int rate, int stepMs, std::size_t samples);

 private:
  bool Create(int rate, int step);
  void Destroy();
  void FollowDelay();
  // The speaker's step as the filter should see it: stored, and the one `m_delay` back returned.
  const std::int16_t* Reference(const std::int16_t* speaker);

  // The room's tail the filter keeps room for behind the echo's start.
  static constexpr int kTailMs = 100;

  EchoTuning m_tuning;
  SpeexEchoState_* m_echo = nullptr;
  SpeexPreprocessState_* m_residual = nullptr;
  int m_rate = 0;
  int m_step = kFrameSamples;
  std::vector<std::int16_t> m_out;  // one step, sized when the canceller is made
  // The speaker's last samples (a ring of the longest delay and a step), the reference taken
  // from it, and the delay in use.
  std::unique_ptr<CEchoDelayEstimator> m_estimator;
  std::vector<std::int16_t> m_history;
  std::size_t m_written = 0;
  std::vector<std::int16_t> m_reference;
  int m_delay = 0;
};

}  // namespace tovik
