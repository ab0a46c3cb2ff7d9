#pragma once
// The level meters: 20 blocks over levels 0 to 512.
#include <algorithm>
#include <cstdint>

namespace tovik {

constexpr int kMeterBlocks = 20;
constexpr int kMeterRange = 512;

// Blocks lit for a level: a block lights once the level reaches its share of the range.
// Out-of-range levels (a message carries any number) are clamped.
inline int LitBlocks(std::int64_t level) {
  const std::int64_t v = std::clamp<std::int64_t>(level, 0, kMeterRange);
  return static_cast<int>(v * kMeterBlocks / kMeterRange);
}

}  // namespace tovik
