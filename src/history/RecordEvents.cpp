/*
 * Hands each store event to the followers at once, on the calling thread, then posts one task to
 * the UI queue that tells the subscribed windows.
 */
#include "history/RecordEvents.h"

#include <algorithm>

#include "base/UiQueue.h"

namespace tovik {

void CRecordEventsOnUi::Subscribe(IRecordEvents* window) {
  // A window already subscribed is not added twice, so it is told once per event.
  if (std::find(m_windows.begin(), m_windows.end(), window) == m_windows.end()) m_windows.push_back(window);
}

void CRecordEventsOnUi::Unsubscribe(IRecordEvents* window) { std::erase(m_windows, window); }

void CRecordEventsOnUi::OnRecordAdded(const RecordEvent& event) { Tell(&IRecordEvents::OnRecordAdded, event); }

void CRecordEventsOnUi::OnRecordChanged(const RecordEvent& event) { Tell(&IRecordEvents::OnRecordChanged, event); }

void CRecordEventsOnUi::OnRecordRemoved(const RecordEvent& event) { Tell(&IRecordEvents::OnRecordRemoved, event); }

void CRecordEventsOnUi::OnRecordingFinished(const FinishedRecording& finished) {
  Tell(&IRecordEvents::OnRecordingFinished, finished);
}

template <typename Event>
void CRecordEventsOnUi::Tell(void (IRecordEvents::*what)(const Event&), const Event& event) {
  for (IRecordEvents* follower : m_atOnce) (follower->*what)(event);
  IUiQueue* ui = m_ui.load();
  if (!ui) return;
  // The event is captured by value and outlives the caller's; `this` is captured too, so the
  // object must still exist when the task runs.
  ui->Post([this, what, event] {
    // A window may leave while it is told.
    const std::vector<IRecordEvents*> windows = m_windows;
    for (IRecordEvents* window : windows)
      if (std::find(m_windows.begin(), m_windows.end(), window) != m_windows.end()) (window->*what)(event);
  });
}

}  // namespace tovik
