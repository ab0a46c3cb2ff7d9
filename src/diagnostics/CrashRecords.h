#pragma once
// The traces a crash leaves in the data folder and what the next start makes of them. The
// crash handler writes a minidump ("tovik-crash-<UTC time>.dmp") and a marker file naming
// it; the next start tells the user once (the marker goes) and keeps the newest dumps only.
#include <cstdint>
#include <optional>
#include <string>

#include "base/Log.h"

namespace tovik {

inline const wchar_t* const kCrashMarkerName = L"crash.pending";
inline const wchar_t* const kDumpPrefix = L"tovik-crash-";
inline const wchar_t* const kDumpSuffix = L".dmp";
// Dumps of a normal kind are a few hundred kilobytes; three say whether a crash repeats.
constexpr int kDumpsKept = 3;

// "tovik-crash-20261214-003612.dmp": names sort as times do.
std::wstring DumpFileName(int year, int month, int day, int hour, int minute, int second);

// The newest dump in `folder` (full path), if any.
std::optional<std::wstring> LatestDump(const std::wstring& folder);
// Deletes all but the newest `keep` dumps.
void PruneDumps(const std::wstring& folder, int keep = kDumpsKept);

// What the last run's crash left: the dump's full path, empty when none could be written.
struct CrashTrace {
  std::wstring dump;
};
// Once per crash: when the marker exists, it is removed and the trace returned. A marker
// that cannot be removed (a read-only folder) gives nothing, so a crash is never told twice.
std::optional<CrashTrace> TakeCrashTrace(const std::wstring& folder);
// The notifier's line: short enough for its popup, and says where the report comes from
// (the log names the dump's path).
std::wstring CrashNoticeText(const CrashTrace& trace);
// At start-up: the notice of the last run's crash, once (its dump's path goes to `log`),
// and only the newest dumps kept.
std::optional<std::wstring> TakeCrashNotice(const std::wstring& folder, ILog* log);

}  // namespace tovik
