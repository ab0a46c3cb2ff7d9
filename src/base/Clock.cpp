// The native build's performance counter. The Windows build's is base/win32/Clock.cpp.
#ifndef _WIN32
#include "base/Clock.h"

#include <chrono>

namespace tovik {

std::uint64_t PerformanceTicks() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<std::uint64_t>(ns.count() / 100);
}

}  // namespace tovik
#endif
