#pragma once
// The Skype client's timers on the UI thread's queue, so they need no window, no thread
// timer and no table of owners: each period is a one-shot that schedules the next one, and
// a stop or a restart leaves the ticks already scheduled to fall through.
#include <functional>

#include "skype/SkypePorts.h"

namespace tovik {

class CQueuedSkypeTimers final : public ISkypeTimers {
 public:
  // UI thread: run `task` once after `ms`; false when it could not be scheduled.
  using RunAfter = std::function<bool(unsigned ms, std::function<void()> task)>;
  using Tick = std::function<void(SkypeTimer timer)>;

  // Before the first start; until then a start schedules nothing.
  void Attach(RunAfter after, Tick tick) {
    m_after = std::move(after);
    m_tick = std::move(tick);
  }

  // UI thread.
  void StartTimer(SkypeTimer timer, unsigned periodMs) override;
  void StopTimer(SkypeTimer timer) override;
  bool IsRunning(SkypeTimer timer) const { return m_slots[static_cast<int>(timer)].running; }

 private:
  struct Slot {
    unsigned generation = 0;  // bumped by every start and stop
    unsigned periodMs = 0;
    bool running = false;
  };
  void Schedule(SkypeTimer timer, unsigned generation);

  RunAfter m_after;
  Tick m_tick;
  Slot m_slots[kSkypeTimerKinds];
};

}  // namespace tovik
