#include "audio/engine/EchoCanceller.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <cstdlib>
#include <cstring>

namespace tovik {

CEchoCanceller::~CEchoCanceller() { Destroy(); }

void CEchoCanceller::Destroy() {
  if (m_residual != nullptr) speex_preprocess_state_destroy(m_residual);
  if (m_echo != nullptr) speex_echo_state_destroy(m_echo);
  m_residual = nullptr;
  m_echo = nullptr;
  m_rate = 0;
  m_estimator.reset();
  m_delay = 0;
  m_written = 0;
}

int CEchoCanceller::StepSamples(int rate, int stepMs, std::size_t samples) {
  if (samples == 0 || samples % kFrameSamples != 0) return 0;
  const std::size_t frames = samples / kFrameSamples;
  std::size_t most = static_cast<std::size_t>(rate > 0 && stepMs > 0 ? rate / 1000 * stepMs / kFrameSamples : 1);
  if (most < 1) most = 1;
  for (std::size_t n = most < frames ? most : frames; n > 1; --n)
    if (frames % n == 0) return static_cast<int>(n * kFrameSamples);
  return kFrameSamples;
}

bool CEchoCanceller::Create(int rate, int step) {
  Destroy();
  if (rate <= 0 || step <= 0) return false;
  const int maxDelay = rate / 1000 * (m_tuning.maxDelayMs > 0 ? m_tuning.maxDelayMs : 0);
  try {
    m_out.assign(static_cast<std::size_t>(step), 0);
    m_reference.assign(static_cast<std::size_t>(step), 0);
    m_history.assign(static_cast<std::size_t>(maxDelay + step), 0);
    if (maxDelay > 0) m_estimator = std::make_unique<CEchoDelayEstimator>(rate, m_tuning.maxDelayMs);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const int filter = rate / 1000 * m_tuning.filterMs;
  m_echo = speex_echo_state_init(step, filter < step ? step : filter);
  if (m_echo == nullptr) return false;
  int r = rate;
  speex_echo_ctl(m_echo, SPEEX_ECHO_SET_SAMPLING_RATE, &r);
  m_residual = speex_preprocess_state_init(step, rate);
  if (m_residual == nullptr) {
    Destroy();
    return false;
  }
  // The residual-echo suppression works through the denoiser's gains, so the denoiser runs,
  // but with almost no noise suppression and no gain control: the near end keeps its level.
  int on = 1, off = 0, noiseDb = m_tuning.noiseDb;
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
  m_step = step;
  return true;
}

bool CEchoCanceller::Cancel(int rate, std::int16_t* mic, const std::int16_t* speaker, std::size_t bytes) {
  if (mic == nullptr || speaker == nullptr) return false;
  if (rate <= 0) return false;
  const int stepSamples = StepSamples(rate, m_tuning.stepMs, bytes / sizeof(std::int16_t));
  if (stepSamples == 0 || bytes % sizeof(std::int16_t) != 0) return false;
  // Blocks keep their size through a recording, so this happens once (and again only at a
  // new rate or block size, as the adaptive filter's steps are fixed when it is made).
  if (m_echo == nullptr || rate != m_rate || stepSamples != m_step) {
    if (!Create(rate, stepSamples)) return false;
  }
  const std::size_t step = static_cast<std::size_t>(m_step);
  const std::size_t stepBytes = step * sizeof(std::int16_t);
  for (std::size_t at = 0; at < bytes / sizeof(std::int16_t); at += step) {
    if (m_estimator) {
      m_estimator->Feed(mic + at, speaker + at, step);
      FollowDelay();
    }
    // The far end goes in with the near end, held back by the echo path's delay.
    speex_echo_cancellation(m_echo, mic + at, Reference(speaker + at), m_out.data());
    speex_preprocess_run(m_residual, m_out.data());
    std::memcpy(mic + at, m_out.data(), stepBytes);
  }
  return true;
}

void CEchoCanceller::FollowDelay() {
  const int found = m_estimator->DelaySamples();
  if (found == CEchoDelayEstimator::kNoDelay) return;
  const int ms = m_rate / 1000;
  // Kept while the echo starts where the filter can hold it and a room's tail behind it:
  // each move costs the filter a new convergence, and an estimate bent a few milliseconds by
  // double talk is no reason for one.
  const int lead = found - m_delay;
  const int latest = ms * (m_tuning.filterMs - kTailMs);
  if (lead >= ms * m_tuning.delayMarginMs / 2 && lead <= latest) return;
  if (m_delay == 0 && lead >= 0 && lead <= latest) return;  // no hold-back needed at all
  const int margin = ms * m_tuning.delayMarginMs;
  m_delay = found > margin ? found - margin : 0;
  speex_echo_state_reset(m_echo);
}

const std::int16_t* CEchoCanceller::Reference(const std::int16_t* speaker) {
  const std::size_t step = static_cast<std::size_t>(m_step);
  if (m_history.size() <= step) return speaker;
  // Into the ring, then out of it `m_delay` samples back.
  const std::size_t size = m_history.size();
  for (std::size_t i = 0; i < step; ++i) m_history[(m_written + i) % size] = speaker[i];
  m_written = (m_written + step) % size;
  if (m_delay == 0) return speaker;
  const std::size_t from = (m_written + size - step - static_cast<std::size_t>(m_delay)) % size;
  for (std::size_t i = 0; i < step; ++i) m_reference[i] = m_history[(from + i) % size];
  return m_reference.data();
}

}  // namespace tovik
