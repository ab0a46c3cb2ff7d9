#pragma once
// The progress box of "Convert to Opus..." (dialog IDD_HISTORY_CONVERT): the recordings are
// converted one after another on a thread of its own, the bar shows how far, Cancel (or
// Escape) stops the one under way, which then leaves nothing behind, and the rest.
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "history/Conversion.h"
#include "history/RecordStore.h"
#include "ui/win32/Window.h"

namespace tovik {

class CDlgConvert : public CDialogBase {
 public:
  CDlgConvert(CRecordStore& store, std::vector<CRecordItem> records, int bitrateKbps)
      : m_store(store), m_records(std::move(records)), m_bitrate(bitrateKbps) {}
  ~CDlgConvert() override;

  // Runs the box until every recording is done or the user cancelled; one outcome for each
  // recording, in order (Cancelled for those never begun).
  std::vector<ConversionOutcome> Run(HINSTANCE instance, HWND owner);

 protected:
  INT_PTR OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  static constexpr UINT kProgress = WM_APP + 40;  // wParam: the recording, lParam: per mille
  static constexpr UINT kDone = WM_APP + 41;      // all done
  void ShowRecording(size_t index);

  CRecordStore& m_store;
  std::vector<CRecordItem> m_records;
  int m_bitrate;
  std::vector<ConversionOutcome> m_outcomes;
  std::atomic<bool> m_cancel{false};
  std::thread m_worker;
  size_t m_shown = static_cast<size_t>(-1);
};

}  // namespace tovik
