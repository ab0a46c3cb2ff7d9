#pragma once
// The history window's row changes that touch the store: deleting a recording and marking
// it seen once it was played to its end. Both act on the row the user picked, in the
// store and in the tree model alike, so the record that leaves the file is the one whose
// row goes and whose file is recycled.
#include "history/HistoryTree.h"
#include "history/RecordStore.h"

namespace tovik {

struct DeletedRecording {
  StoreResult result = StoreResult::Unchanged;  // Unchanged: the row stays, nothing else happens
  CRecordItem record;                           // the deleted record, whose file the caller recycles
};

// Removes the recording `id` from the store and, when the store changed, from the model.
DeletedRecording DeleteRecording(CRecordStore& store, CHistoryTreeModel& model, CHistoryTreeModel::ItemId id);

// After a playback to the end: the recording is seen in the store and in the model. False
// when `id` is no recording.
bool MarkPlayedToEnd(CRecordStore& store, CHistoryTreeModel& model, CHistoryTreeModel::ItemId id);

}  // namespace tovik
