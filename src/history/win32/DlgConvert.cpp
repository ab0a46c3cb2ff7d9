/*
 * Runs the "Convert to Opus" box. Run fills one outcome slot per record and shows the box modally.
 * At WM_INITDIALOG a worker thread converts the records in order, writing each result into its own
 * slot, and reaches the box only through posted kProgress and kDone messages. The box joins the
 * worker on kDone before it ends, and Run and the destructor also set the cancel flag and join, so
 * the worker never outlives the object.
 */
#include "history/win32/DlgConvert.h"

#include <commctrl.h>

#include "resource.h"

namespace tovik {

CDlgConvert::~CDlgConvert() {
  // The flag goes up before the join, so a worker still converting gets the cancel it was handed
  // and does not hold the destructor until its conversion ends.
  m_cancel = true;
  if (m_worker.joinable()) m_worker.join();
}

std::vector<ConversionOutcome> CDlgConvert::Run(HINSTANCE instance, HWND owner) {
  // Every slot starts as Cancelled with the store unchanged; a recording the worker never reaches
  // keeps exactly that.
  m_outcomes.assign(m_records.size(), ConversionOutcome{ConversionEnd::Cancelled, {}, {}, StoreResult::Unchanged});
  RunModal(instance, IDD_HISTORY_CONVERT, owner);
  m_cancel = true;
  if (m_worker.joinable()) m_worker.join();
  return m_outcomes;
}

void CDlgConvert::ShowRecording(size_t index) {
  // Progress for the recording already shown leaves the text alone; m_shown starts at the largest
  // size_t, so index 0 is shown the first time.
  if (index == m_shown || index >= m_records.size()) return;
  m_shown = index;
  const CRecordItem& r = m_records[index];
  const size_t slash = r.file.find_last_of(L"\\/");
  std::wstring text = L"Converting ";
  if (m_records.size() > 1) text += std::to_wstring(index + 1) + L" of " + std::to_wstring(m_records.size()) + L": ";
  text += slash == std::wstring::npos ? r.file : r.file.substr(slash + 1);
  SetDlgItemTextW(Hwnd(), IDC_CONVERT_TEXT, text.c_str());
}

INT_PTR CDlgConvert::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      // A range of 0 to 1000 matches the per mille the worker posts: a share of 0.25 becomes
      // position 250.
      SendDlgItemMessageW(Hwnd(), IDC_CONVERT_PROGRESS, PBM_SETRANGE32, 0, 1000);
      ShowRecording(0);
      const HWND box = Hwnd();
      // The worker only posts to the box; the box waits for it before it goes.
      m_worker = std::thread([this, box] {
        // The flag is checked before each recording, so a cancel lets the one under way end and
        // begins no further one.
        for (size_t i = 0; i < m_records.size() && !m_cancel.load(); ++i) {
          PostMessageW(box, kProgress, i, 0);
          m_outcomes[i] = ConvertRecordingToOpus(m_store, m_records[i], m_bitrate, m_cancel, [box, i](double share) {
            PostMessageW(box, kProgress, i, static_cast<LPARAM>(share * 1000));
          });
        }
        PostMessageW(box, kDone, 0, 0);
      });
      return TRUE;
    }
    case kProgress:
      ShowRecording(static_cast<size_t>(wParam));
      SendDlgItemMessageW(Hwnd(), IDC_CONVERT_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(lParam), 0);
      return TRUE;
    case kDone:
      // kDone is the worker's last post, so this join waits only for the thread to return.
      if (m_worker.joinable()) m_worker.join();
      EndDialog(Hwnd(), IDOK);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL) {
        // The box stays until the worker has cleaned up and said so.
        m_cancel = true;
        EnableWindow(GetDlgItem(Hwnd(), IDCANCEL), FALSE);
        SetDlgItemTextW(Hwnd(), IDC_CONVERT_TEXT, L"Cancelling...");
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace tovik
