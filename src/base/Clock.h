#pragma once
// The performance counter in 100 ns units: the clock WASAPI stamps captured packets with,
// and so the clock a recording's two sides are placed on.
#include <cstdint>

namespace tovik {

std::uint64_t PerformanceTicks();

}  // namespace tovik
