#include "skype/QueuedTimers.h"

namespace tovik {

void CQueuedSkypeTimers::StartTimer(SkypeTimer timer, unsigned periodMs) {
  Slot& slot = m_slots[static_cast<int>(timer)];
  ++slot.generation;
  slot.periodMs = periodMs;
  slot.running = true;
  Schedule(timer, slot.generation);
}

void CQueuedSkypeTimers::StopTimer(SkypeTimer timer) {
  Slot& slot = m_slots[static_cast<int>(timer)];
  ++slot.generation;
  slot.running = false;
}

void CQueuedSkypeTimers::Schedule(SkypeTimer timer, unsigned generation) {
  Slot& slot = m_slots[static_cast<int>(timer)];
  if (!m_after) return;
  const bool scheduled = m_after(slot.periodMs, [this, timer, generation] {
    const Slot& s = m_slots[static_cast<int>(timer)];
    if (!s.running || s.generation != generation) return;  // stopped or restarted since
    // The next period is booked before the tick, which may stop or restart the timer.
    Schedule(timer, generation);
    if (m_tick) m_tick(timer);
  });
  // No queue to run it (the window has gone): the timer has stopped.
  if (!scheduled) slot.running = false;
}

}  // namespace tovik
