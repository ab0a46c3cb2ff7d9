// The save dialog (GetSaveFileNameW, as "Save a copy..." in the history) and the box that
// tells a save that failed.
#include "diagnostics/win32/ReportCommand.h"

#include <commdlg.h>

#include <vector>

#include "base/UiPort.h"

namespace tovik {

// The dialog offers a name built from the local time. A cancelled or failed dialog returns without
// logging anything. facts() runs only after a file is chosen. A failed save is logged and then
// shown in a warning box owned by `owner`.
void SaveDiagnosticsReport(HWND owner, const std::function<ReportFacts()>& facts, ILog* log) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  // The buffer is zero-filled, so the offered name, copied without a terminator, still ends in a
  // null for the dialog.
  std::vector<wchar_t> buffer(32768, L'\0');
  const std::wstring offered = ReportFileName(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute);
  offered.copy(buffer.data(), offered.size());
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = L"Zip archives (*.zip)\0*.zip\0All files (*.*)\0*.*\0";
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = static_cast<DWORD>(buffer.size());
  ofn.lpstrTitle = kSaveReportTitle;
  ofn.lpstrDefExt = L"zip";
  ofn.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
  if (!GetSaveFileNameW(&ofn)) return;
  const std::wstring target(buffer.data());
  if (SaveReport(target, facts()) == ReportSaved::Saved) {
    LogLine(log, L"diagnostics report saved: " + target);
    return;
  }
  LogLine(log, L"error: the diagnostics report could not be saved to " + target);
  const std::wstring text = L"The diagnostics report could not be written to '" + target + L"'.";
  MessageBoxW(owner, text.c_str(), kProductTitle, MB_OK | MB_ICONWARNING);
}

}  // namespace tovik
