#include "history/HistoryEdits.h"

namespace tovik {

DeletedRecording DeleteRecording(CRecordStore& store, CHistoryTreeModel& model, CHistoryTreeModel::ItemId id) {
  DeletedRecording out;
  const CRecordItem* record = model.Record(id);
  if (!record) return out;
  out.record = *record;
  out.result = store.DeleteRecord(out.record);
  // Only a record that is gone from the store loses its row.
  if (out.result != StoreResult::Unchanged) model.RemoveRecording(id);
  return out;
}

bool MarkPlayedToEnd(CRecordStore& store, CHistoryTreeModel& model, CHistoryTreeModel::ItemId id) {
  const CRecordItem* record = model.Record(id);
  if (!record) return false;
  // The row shows it seen even when the store could not save it: the store keeps the
  // change in memory and writes it with the next save.
  store.MarkSeen(*record);
  model.MarkSeen(id);
  return true;
}

CHistoryTreeModel::ItemId FollowAdded(CHistoryTreeModel& model, const CRecordItem& record) {
  // The store holds one record per name, time and file; so does the list.
  if (model.Find(record)) return 0;
  return model.InsertRecord(record).recording;
}

CHistoryTreeModel::ItemId FollowRemoved(CHistoryTreeModel& model, const CRecordItem& record) {
  const CHistoryTreeModel::ItemId id = model.Find(record);
  return id && model.RemoveRecording(id) ? id : 0;
}

CHistoryTreeModel::ItemId FollowChanged(CHistoryTreeModel& model, const CRecordItem& record) {
  const CHistoryTreeModel::ItemId id = model.Find(record);
  const CRecordItem* shown = model.Record(id);
  if (!shown) return 0;
  bool changed = false;
  if (shown->note != record.note) changed = model.SetNote(id, record.note);
  // Seen stays seen: only a playback to the end changes it, and only that way.
  if (shown->isNew && !record.isNew) changed = model.MarkSeen(id) || changed;
  return changed ? id : 0;
}

}  // namespace tovik
