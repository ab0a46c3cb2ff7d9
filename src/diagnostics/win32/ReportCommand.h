#pragma once
// "Save a diagnostics report...": the shell's save dialog asks where, then the report is
// written there. Nothing is sent anywhere.
#include <windows.h>

#include <functional>
#include <string>

#include "base/Log.h"
#include "diagnostics/DiagnosticReport.h"

namespace tovik {

inline const wchar_t* const kSaveReportTitle = L"Save a diagnostics report";

// `facts` is read after the user chose the file, so the report is as of the save.
void SaveDiagnosticsReport(HWND owner, const std::function<ReportFacts()>& facts, ILog* log);

}  // namespace tovik
