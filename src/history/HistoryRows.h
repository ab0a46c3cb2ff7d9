#pragma once
// The history window's rows as start-up fills them; from then on they follow the store's
// events (RecordEvents.h).
#include "history/RecordStore.h"

namespace tovik {

struct IHistoryRows {
  virtual ~IHistoryRows() = default;
  virtual void InsertRecord(const CRecordItem& item) = 0;
  virtual void RefreshTotals() = 0;
  // Around the rows inserted at start-up: the window sorts its days once, at the end.
  virtual void BeginFill() = 0;
  virtual void EndFill() = 0;
};

}  // namespace tovik
