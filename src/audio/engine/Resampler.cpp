#include "audio/engine/Resampler.h"

#include <samplerate.h>
#include <speex/speex_resampler.h>

#include <cmath>

namespace tovik {
namespace {
// SpeexDSP takes the ratio as a fraction of whole numbers, and rescales its position by the
// new denominator over the old one in 32 bits: so both stay below 2^16.
constexpr std::uint64_t kMostDenominator = 65535;

// The fraction nearest to x with a denominator of at most kMostDenominator, by continued
// fractions: a nominal pair (2/3, 441/320) comes out exact, a drifting ratio within 1e-9.
bool NearestFraction(double x, std::uint64_t& num, std::uint64_t& den) {
  if (!(x > 0) || x > 1e6) return false;
  std::uint64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  double rest = x;
  for (int i = 0; i < 64; ++i) {
    const double whole = std::floor(rest);
    const auto a = static_cast<std::uint64_t>(whole);
    const std::uint64_t q2 = q0 + a * q1;
    if (q2 > kMostDenominator) {
      // The best semiconvergent that still fits, if it beats the last convergent.
      const std::uint64_t k = (kMostDenominator - q0) / q1;
      const std::uint64_t pk = p0 + k * p1, qk = q0 + k * q1;
      if (k > 0 && std::fabs(double(pk) / double(qk) - x) < std::fabs(double(p1) / double(q1) - x)) {
        p1 = pk, q1 = qk;
      }
      break;
    }
    const std::uint64_t p2 = p0 + a * p1;
    p0 = p1, q0 = q1, p1 = p2, q1 = q2;
    const double frac = rest - whole;
    if (frac < 1e-12) break;
    rest = 1.0 / frac;
  }
  if (p1 == 0 || q1 == 0 || p1 > 0xFFFFFFFFu) return false;
  num = p1;
  den = q1;
  return true;
}
}  // namespace

CResampler::CResampler(int converterType) {
  int error = 0;
  if (converterType >= kSpeexConverterBase) {
    const int quality = converterType - kSpeexConverterBase;
    if (quality < SPEEX_RESAMPLER_QUALITY_MIN || quality > SPEEX_RESAMPLER_QUALITY_MAX) return;
    // A placeholder ratio; the first call sets the real one.
    m_speex = speex_resampler_init(1, 48000, 32000, quality, &error);
    if (error != RESAMPLER_ERR_SUCCESS && m_speex != nullptr) {
      speex_resampler_destroy(m_speex);
      m_speex = nullptr;
    }
    if (m_speex != nullptr) speex_resampler_skip_zeros(m_speex);
    return;
  }
  m_state = src_new(converterType, 1, &error);
  if (error != 0 && m_state != nullptr) m_state = src_delete(m_state);
}

CResampler::~CResampler() {
  if (m_state != nullptr) src_delete(m_state);
  if (m_speex != nullptr) speex_resampler_destroy(m_speex);
}

bool CResampler::SetSpeexRatio(double ratio) {
  if (ratio == m_speexRatio) return true;
  // SpeexDSP wants in / out as a fraction; an exact small one (a nominal rate pair) lets it
  // use its exact filter tables.
  std::uint64_t num = 0, den = 0;
  if (!NearestFraction(1.0 / ratio, num, den)) return false;
  const auto in = static_cast<spx_uint32_t>(num), out = static_cast<spx_uint32_t>(den);
  // The nominal rates only matter to SpeexDSP's bookkeeping; the fraction sets the filter.
  if (speex_resampler_set_rate_frac(m_speex, in, out, in, out) != RESAMPLER_ERR_SUCCESS) return false;
  m_speexRatio = ratio;
  return true;
}

int CResampler::ProcessSpeex(std::int16_t* output, const std::int16_t* input, int inputCount, double ratio,
                             int outputCapacity) {
  if (!SetSpeexRatio(ratio)) return 0;
  int total = 0;
  int used = 0;
  while (used < inputCount && total < outputCapacity) {
    spx_uint32_t inLen = static_cast<spx_uint32_t>(inputCount - used);
    spx_uint32_t outLen = static_cast<spx_uint32_t>(outputCapacity - total);
    if (speex_resampler_process_int(m_speex, 0, input + used, &inLen, output + total, &outLen) != RESAMPLER_ERR_SUCCESS)
      return 0;
    total += static_cast<int>(outLen);
    if (inLen == 0) break;
    used += static_cast<int>(inLen);
  }
  return total;
}

int CResampler::Process(std::int16_t* output, const std::int16_t* input, int inputCount, double ratio,
                        int outputCapacity) {
  if (!IsValid() || output == nullptr || input == nullptr || inputCount <= 0 || outputCapacity <= 0 ||
      src_is_valid_ratio(ratio) == 0) {
    return 0;
  }
  if (m_speex != nullptr) return ProcessSpeex(output, input, inputCount, ratio, outputCapacity);
  // Sized once per distinct packet length; equal calls reuse the arrays.
  if (m_in.size() != static_cast<std::size_t>(inputCount)) m_in.resize(static_cast<std::size_t>(inputCount));
  if (m_out.size() != static_cast<std::size_t>(outputCapacity)) m_out.resize(static_cast<std::size_t>(outputCapacity));
  constexpr float kScale = 1.0f / 32768.0f;
  for (int i = 0; i < inputCount; ++i) m_in[static_cast<std::size_t>(i)] = static_cast<float>(input[i]) * kScale;

  int total = 0;
  long used = 0;
  while (used < inputCount && total < outputCapacity) {
    SRC_DATA data{};
    data.data_in = m_in.data() + used;
    data.input_frames = inputCount - used;
    data.data_out = m_out.data();
    // Every pass writes behind the earlier ones, so it may only fill what is left.
    data.output_frames = outputCapacity - total;
    data.src_ratio = ratio;
    data.end_of_input = 0;
    if (src_process(m_state, &data) != 0) return 0;
    src_float_to_short_array(m_out.data(), output + total, static_cast<int>(data.output_frames_gen));
    total += static_cast<int>(data.output_frames_gen);
    if (data.input_frames_used == 0) break;
    used += data.input_frames_used;
  }
  return total;
}

}  // namespace tovik
