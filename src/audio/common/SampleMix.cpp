/*
 * Two sides made into one, each in a single pass over caller-sized buffers with nothing allocated:
 * a saturating sum for mono, or alternating samples for stereo.
 */
#include "audio/common/SampleMix.h"

#include <algorithm>
#include <limits>

namespace tovik {

void MixSaturate(std::size_t count, const std::int16_t* a, const std::int16_t* b, std::int16_t* out) {
  for (std::size_t i = 0; i < count; ++i) {
    const int sum = int{a[i]} + int{b[i]};
    out[i] = static_cast<std::int16_t>(std::clamp(sum, int{std::numeric_limits<std::int16_t>::min()},
                                                  int{std::numeric_limits<std::int16_t>::max()}));
  }
}

void Interleave(std::size_t count, const std::int16_t* left, const std::int16_t* right, std::int16_t* out) {
  for (std::size_t k = 0; 2 * k < count; ++k) {
    out[2 * k] = left[k];
    // An odd count leaves the last right sample out, so `out` gets exactly count entries; e.g.
    // count 5 writes left[0..2] and right[0..1].
    if (2 * k + 1 < count) out[2 * k + 1] = right[k];
  }
}

}  // namespace tovik
