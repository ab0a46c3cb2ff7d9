#include "base/Clock.h"

#include <windows.h>

namespace tovik {

// As WASAPI converts its stamps (IAudioCaptureClient::GetBuffer's pu64QPCPosition): the
// counter scaled to 100 ns.
std::uint64_t PerformanceTicks() {
  static const std::uint64_t frequency = [] {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    return static_cast<std::uint64_t>(f.QuadPart > 0 ? f.QuadPart : 1);
  }();
  LARGE_INTEGER c{};
  QueryPerformanceCounter(&c);
  const auto count = static_cast<std::uint64_t>(c.QuadPart);
  return count / frequency * 10000000ull + count % frequency * 10000000ull / frequency;
}

}  // namespace tovik
