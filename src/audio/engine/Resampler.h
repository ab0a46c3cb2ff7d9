#pragma once
// Mono sample-rate conversion for the device-capture path, over libsamplerate or SpeexDSP's
// resampler. The converter keeps its filter state between calls, so a stream may arrive in
// any pieces, and the ratio may change from one call to the next (a device whose clock runs
// off its nominal rate is corrected through it).
#include <cstddef>
#include <cstdint>
#include <vector>

struct SRC_STATE_tag;
struct SpeexResamplerState_;

namespace tovik {

// Converter types: libsamplerate's own numbers (SRC_SINC_FASTEST, SRC_ZERO_ORDER_HOLD ...),
// or SpeexConverter(quality) for SpeexDSP's resampler at a quality of 0 to 10.
constexpr int kSpeexConverterBase = 0x100;
constexpr int SpeexConverter(int quality) { return kSpeexConverterBase + quality; }

class CResampler {
 public:
  explicit CResampler(int converterType);
  ~CResampler();
  CResampler(const CResampler&) = delete;
  CResampler& operator=(const CResampler&) = delete;

  bool IsValid() const { return m_state != nullptr || m_speex != nullptr; }

  // Converts `inputCount` samples at `ratio` (output rate / input rate) into at most
  // `outputCapacity` samples; returns how many were produced, 0 on a converter error.
  // Input the output has no room for is dropped, so keep the capacity above the ratio's share.
  int Process(std::int16_t* output, const std::int16_t* input, int inputCount, double ratio, int outputCapacity);

 private:
  int ProcessSpeex(std::int16_t* output, const std::int16_t* input, int inputCount, double ratio,
                   int outputCapacity);
  bool SetSpeexRatio(double ratio);

  SRC_STATE_tag* m_state = nullptr;
  SpeexResamplerState_* m_speex = nullptr;
  double m_speexRatio = 0;
  std::vector<float> m_in;
  std::vector<float> m_out;
};

}  // namespace tovik
