#pragma once
// What the log and the diagnostics report say about the machine: Windows' build, every audio
// endpoint with its state and mix format, and the program's registry values as stored.
#include <windows.h>

#include <string>
#include <vector>

#include "diagnostics/DiagnosticReport.h"

namespace tovik {

// "10.0.19045" (RtlGetVersion: the real version, whatever the manifest says).
std::wstring WindowsBuild();
// Every render and capture endpoint, present or not. COM must be usable on the thread.
std::vector<EndpointReport> SurveyEndpoints();
// The values of HKCU\<subKey>, in the registry's order.
std::vector<SettingReport> ReadSettings(const std::wstring& subKey);

}  // namespace tovik
