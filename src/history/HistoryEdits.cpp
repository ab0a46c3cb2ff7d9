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

}  // namespace tovik
