#pragma once
// The models' time: a clock in nanoseconds and what happens at given times, run in time
// order as the clock is moved on.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace tovik_test {

struct ModelEvents {
  std::int64_t now = 0;  // ns
  // Things that happen at a time (a default change, a device unplugged), in time order.
  std::vector<std::pair<std::int64_t, std::function<void()>>> events;
  void At(std::int64_t t, std::function<void()> f) {
    auto it = events.begin();
    while (it != events.end() && it->first <= t) ++it;
    events.insert(it, {t, std::move(f)});
  }
  void AdvanceTo(std::int64_t t) {
    while (!events.empty() && events.front().first <= t) {
      auto f = std::move(events.front().second);
      now = std::max(now, events.front().first);
      events.erase(events.begin());
      f();
    }
    now = std::max(now, t);
  }
};

}  // namespace tovik_test
