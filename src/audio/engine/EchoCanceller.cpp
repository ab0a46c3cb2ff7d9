#include "audio/engine/EchoCanceller.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <cstring>

namespace tovik {

CEchoCanceller::~CEchoCanceller() { Destroy(); }

void CEchoCanceller::Destroy() {
  if (m_residual != nullptr) speex_preprocess_state_destroy(m_residual);
  if (m_echo != nullptr) speex_echo_state_destroy(m_echo);
  m_residual = nullptr;
  m_echo = nullptr;
  m_rate = 0;
}

bool CEchoCanceller::Create(int rate) {
  Destroy();
  if (rate <= 0) return false;
  const int filter = rate / 1000 * m_tuning.filterMs;
  m_echo = speex_echo_state_init(kFrameSamples, filter < kFrameSamples ? kFrameSamples : filter);
  if (m_echo == nullptr) return false;
  int r = rate;
  speex_echo_ctl(m_echo, SPEEX_ECHO_SET_SAMPLING_RATE, &r);
  m_residual = speex_preprocess_state_init(kFrameSamples, rate);
  if (m_residual == nullptr) {
    Destroy();
    return false;
  }
  // The residual-echo suppression works through the denoiser's gains, so the denoiser runs,
  // but with almost no noise suppression and no gain control: the near end keeps its level.
  int on = 1, off = 0, noiseDb = -1;
  speex_preprocess_ctl(m_residual, SPEEX_PREPROCESS_SET_DENOISE, &on);
  speex_preprocess_ctl(m_residual, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &noiseDb);
  speex_preprocess_ctl(m_residual, SPEEX_PREPROCESS_SET_AGC, &off);
  speex_preprocess_ctl(m_residual, SPEEX_PREPROCESS_SET_DEREVERB, &off);
  int suppress = m_tuning.suppressDb;
  int active = m_tuning.suppressActiveDb;
  speex_preprocess_ctl(m_residual, SPEEX_PREPROCESS_SET_ECHO_SUPPRESS, &suppress);
  speex_preprocess_ctl(m_residual, SPEEX_PREPROCESS_SET_ECHO_SUPPRESS_ACTIVE, &active);
  speex_preprocess_ctl(m_residual, SPEEX_PREPROCESS_SET_ECHO_STATE, m_echo);
  m_rate = rate;
  return true;
}

bool CEchoCanceller::Cancel(int rate, std::int16_t* mic, const std::int16_t* speaker, std::size_t bytes) {
  if (mic == nullptr || speaker == nullptr) return false;
  constexpr std::size_t kFrameBytes = kFrameSamples * sizeof(std::int16_t);
  if (bytes == 0 || bytes % kFrameBytes != 0) return false;
  if (m_echo == nullptr || rate != m_rate) {
    if (!Create(rate)) return false;
  }
  for (std::size_t at = 0; at < bytes / sizeof(std::int16_t); at += kFrameSamples) {
    // The far end goes in with the near end; the filter spans the delay between them.
    speex_echo_cancellation(m_echo, mic + at, speaker + at, m_out);
    speex_preprocess_run(m_residual, m_out);
    std::memcpy(mic + at, m_out, kFrameBytes);
  }
  return true;
}

}  // namespace tovik
