#pragma once
// The diagnostics report a user can save and send: one zip of what a support conversation
// needs, and nothing of the calls themselves. It holds the logs, the audio endpoints with
// their formats and states, the settings as the registry holds them, the number and total
// length of the recordings (never their names), the program's version and Windows' build,
// and the latest crash dump. Saving it is the user's act; nothing is sent anywhere.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovik {

struct EndpointReport {
  bool capture = false;  // a microphone; otherwise a speaker (render endpoint)
  std::wstring name;
  std::wstring id;
  std::wstring state;   // "active", "disabled", "not present", "unplugged"
  std::wstring format;  // the shared-mode mix format, empty when it cannot be read
  bool isDefault = false;  // the communications default of its kind
};

struct SettingReport {
  std::wstring name;
  std::wstring type;   // "REG_DWORD", "REG_SZ", "REG_BINARY", ...
  std::wstring value;  // a number, the text, or hex bytes
};

struct ReportFacts {
  std::wstring version;
  std::wstring windowsBuild;
  std::int64_t nowMs = 0;  // since 1970 UTC
  std::wstring dataFolder;  // the logs and dumps are read from here; ends with a separator
  std::vector<EndpointReport> endpoints;
  std::vector<SettingReport> settings;
  int recordings = 0;
  std::int64_t recordedSeconds = 0;
};

struct ReportFile {
  std::string name;  // inside the zip, UTF-8
  std::string bytes;
};

// One line per endpoint, as the log and the report write them.
std::wstring EndpointText(const EndpointReport& e);
// "48000 Hz, 2 ch, 32-bit float".
std::wstring MixFormatText(int rate, int channels, int bits, bool isFloat);

// The report's files, in the order the zip holds them: "system.txt", "endpoints.txt",
// "settings.txt", "recordings.txt", each log file that exists ("logs/..."), and the newest
// crash dump when there is one ("crash/...").
std::vector<ReportFile> ReportFiles(const ReportFacts& facts);

enum class ReportSaved { Saved, Failed };
// Writes the zip to `target` through a temporary file of the program's own in its folder
// (ReportTempName, the first number free), so a failed save leaves no half archive in its
// place and no other file of that folder is written or removed.
ReportSaved SaveReport(const std::wstring& target, const ReportFacts& facts);
// "~tovik-report-1.tmp" for 1.
std::wstring ReportTempName(int n);

// What the save dialog offers: "Tovik diagnostics 2026-12-14 00-36.zip" (local time).
std::wstring ReportFileName(int year, int month, int day, int hour, int minute);

}  // namespace tovik
