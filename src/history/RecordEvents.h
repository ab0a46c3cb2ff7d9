#pragma once
// What the history store tells of its changes: a record added, changed or removed, each
// with what caused it, and a recording that has ended. The store says it once, after its
// lock is released, to the one receiver it is given; the services hand it on to whoever
// keeps something in step with the history (the journal, the history window's rows, later
// work on a finished file).
#include <atomic>
#include <vector>

#include "history/RecordStore.h"

namespace tovik {

struct RecordEvent {
  RecordCause cause = RecordCause::Recorded;
  // Added and changed: the record as the store now holds it. Removed: as it was.
  CRecordItem record;
  // Saved or Unsaved: the change is made either way (Unsaved: the file does not hold it yet).
  StoreResult result = StoreResult::Saved;
};

// The one report of a recording that has ended with a file: `record.file` names it. Told
// after its record's own "added" (or without one when the history already held such a
// record or could not take it: `result` Unchanged), so the file is there to copy, convert
// or index whatever became of its record.
struct FinishedRecording {
  CRecordItem record;
  StoreResult result = StoreResult::Saved;
};

class IRecordEvents {
 public:
  virtual ~IRecordEvents() = default;
  virtual void OnRecordAdded(const RecordEvent& event) {}
  virtual void OnRecordChanged(const RecordEvent& event) {}
  virtual void OnRecordRemoved(const RecordEvent& event) {}
  virtual void OnRecordingFinished(const FinishedRecording& finished) {}
};

class IUiQueue;

// The history store's events, handed on. Those that keep a file in step with the history
// (the running recording's journal) hear each at once, on the thread of the change; the
// windows hear it on the UI thread through the program's UI queue, in the order the
// changes were made. A window that leaves hears nothing more, also of what was posted
// before it left.
class CRecordEventsOnUi final : public IRecordEvents {
 public:
  // Before the store changes anything: the queue the windows hear through (null: none hear).
  void Attach(IUiQueue* ui) { m_ui.store(ui); }
  // Before the store changes anything; for the receiver's life.
  void FollowAtOnce(IRecordEvents* follower) { m_atOnce.push_back(follower); }
  // UI thread.
  void Subscribe(IRecordEvents* window);
  void Unsubscribe(IRecordEvents* window);

  void OnRecordAdded(const RecordEvent& event) override;
  void OnRecordChanged(const RecordEvent& event) override;
  void OnRecordRemoved(const RecordEvent& event) override;
  void OnRecordingFinished(const FinishedRecording& finished) override;

 private:
  template <typename Event>
  void Tell(void (IRecordEvents::*what)(const Event&), const Event& event);

  std::atomic<IUiQueue*> m_ui{nullptr};
  std::vector<IRecordEvents*> m_atOnce;
  std::vector<IRecordEvents*> m_windows;  // UI thread only
};

}  // namespace tovik
