#pragma once
// What the history store tells of its changes: a record added, changed or removed, each
// with what caused it, and a recording that has ended. The store says it once, after its
// lock is released, to the one receiver it is given; the services hand it on to whoever
// keeps something in step with the history (the journal, the history window's rows, later
// work on a finished file).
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

}  // namespace tovik
