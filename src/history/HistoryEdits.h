#pragma once
// The history window's row changes that touch the store: deleting a recording and marking
// it seen once it was played to its end. Both act on the row the user picked, in the
// store and in the tree model alike, so the record that leaves the file is the one whose
// row goes and whose file is recycled. And the rows following the store's events.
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

// The rows follow the store's events: each returns the recording whose row it changed, 0
// when the model shows the change already. The window's own deletions, notes and
// playbacks change the model at once, and the start-up fill may hold a record whose
// "added" arrives after it, so an event is never applied twice.
CHistoryTreeModel::ItemId FollowAdded(CHistoryTreeModel& model, const CRecordItem& record);
CHistoryTreeModel::ItemId FollowRemoved(CHistoryTreeModel& model, const CRecordItem& record);
// The note and the seen mark of the row as the record now has them.
CHistoryTreeModel::ItemId FollowChanged(CHistoryTreeModel& model, const CRecordItem& record);

}  // namespace tovik
