#pragma once
// The traces a crash leaves in the data folder and what the next start makes of them. The
// crash handler writes a minidump ("tovik-crash-<UTC time>.dmp") and adds a line naming it
// to the marker file (an empty line when no dump could be written). The next start reads
// the marker first thing, before anything that could crash again, and keeps the newest
// dumps only; the marker goes once the user has been told. A program that crashes while
// starting so never loses the count: each crash adds a line to what is not yet told.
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

// What the crashes not yet told left: the newest one's dump (full path, empty when none
// could be written) and how many crashes there were since the last told.
struct CrashTrace {
  std::wstring dump;
  int crashes = 1;
};
// The marker as it stands, nothing removed; nullopt when there is none.
std::optional<CrashTrace> ReadCrashTrace(const std::wstring& folder);
// The crashes were told: the marker goes. False when it could not be removed.
bool ForgetCrashTrace(const std::wstring& folder);
// Read and forget at once. A marker that cannot be removed (a read-only folder) gives
// nothing, so a crash is never told twice.
std::optional<CrashTrace> TakeCrashTrace(const std::wstring& folder);
// The notifier's line: short enough for its popup, and says where the report comes from
// (the log names the dump's path).
std::wstring CrashNoticeText(const CrashTrace& trace);
// The box shown at once when the program crashed again before it could tell the last crash
// (it crashes while starting): the notifier may never be reached.
std::wstring RepeatedCrashText(const CrashTrace& trace, const std::wstring& folder);
// First thing at start-up: the crashes not yet told (their newest dump's path goes to
// `log`), and only the newest dumps kept.
std::optional<CrashTrace> ReadCrashesAtStart(const std::wstring& folder, ILog* log);

}  // namespace tovik
