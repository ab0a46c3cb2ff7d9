/*
 * Finds, names and prunes crash dumps in the data folder, and turns the crash marker into a
 * CrashTrace. The marker's line count is the crash count, and its last line names the newest dump.
 * ReadCrashesAtStart prunes the dumps, then reads and logs the marker. TakeCrashTrace reads the
 * marker and removes it, and gives a trace only when the removal succeeds.
 */
#include "diagnostics/CrashRecords.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "base/FsPath.h"
#include "base/Text.h"

namespace tovik {

namespace {
// The dumps' names, oldest first.
std::vector<std::wstring> DumpNames(const std::wstring& folder) {
  std::vector<std::wstring> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(PathFromWide(folder), ec), end;
  // Iteration stops at the first error, so a missing or unreadable folder gives an empty or
  // partial list instead of throwing.
  for (; !ec && it != end; it.increment(ec)) {
    const std::wstring name = WideFromPath(it->path().filename());
    const std::wstring prefix = kDumpPrefix, suffix = kDumpSuffix;
    // The name must be longer than prefix and suffix together, so a name with nothing between them
    // is skipped.
    if (name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      names.push_back(name);
  }
  // The names carry fixed-width, zero-padded times, so sorting them as strings orders them by time
  // and the last one is the newest.
  std::sort(names.begin(), names.end());
  return names;
}
}  // namespace

std::wstring DumpFileName(int year, int month, int day, int hour, int minute, int second) {
  wchar_t text[64];
  std::swprintf(text, 64, L"%ls%04d%02d%02d-%02d%02d%02d%ls", kDumpPrefix, year, month, day, hour, minute, second,
                kDumpSuffix);
  return text;
}

std::optional<std::wstring> LatestDump(const std::wstring& folder) {
  const std::vector<std::wstring> names = DumpNames(folder);
  if (names.empty()) return std::nullopt;
  // The folder and the name are joined with no separator, so the folder must already end with one.
  return folder + names.back();
}

void PruneDumps(const std::wstring& folder, int keep) {
  const std::vector<std::wstring> names = DumpNames(folder);
  std::error_code ec;
  // A negative keep counts as zero. With keep 3 and 5 names, i runs over 0 and 1 and deletes the
  // two oldest. Removal errors are ignored.
  for (std::size_t i = 0; i + static_cast<std::size_t>(std::max(keep, 0)) < names.size(); ++i)
    std::filesystem::remove(PathFromWide(folder + names[i]), ec);
}

std::wstring CrashNoticeText(const CrashTrace& trace) {
  // Only a count above one takes the "times in a row" wording.
  const std::wstring ended = trace.crashes > 1
                                 ? L"It ended unexpectedly " + std::to_wstring(trace.crashes) + L" times in a row"
                                 : L"It ended unexpectedly last time";
  if (trace.dump.empty()) return ended + L" (no crash report could be written)";
  return ended + L": \"Save a diagnostics report...\" keeps the crash report";
}

std::wstring RepeatedCrashText(const CrashTrace& trace, const std::wstring& folder) {
  return L"Tovik Skype Recorder ended unexpectedly " + std::to_wstring(trace.crashes) +
         L" times in a row, the last time before it had finished starting.\n\nThe crash reports are kept in:\n" +
         folder + L"\n\nIf it happens again, please send them to support.";
}

std::optional<CrashTrace> ReadCrashTrace(const std::wstring& folder) {
  const std::filesystem::path marker = PathFromWide(folder + kCrashMarkerName);
  std::error_code ec;
  if (!std::filesystem::exists(marker, ec)) return std::nullopt;
  // A marker is a line per crash; a longer one than a crash loop of a day can write is cut.
  constexpr std::size_t kMostRead = 64 * 1024;
  // A missing or unreadable marker leaves gcount at zero, so the text shrinks to empty and still
  // counts as one crash.
  std::string text(kMostRead, '\0');
  {
    std::ifstream in(marker, std::ios::binary);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
  }
  std::vector<std::string> lines;
  std::size_t at = 0;
  // Splits on '\n' without adding an empty line after a final newline: "a\nb\n" gives "a" and "b",
  // while "a\n\n" gives "a" and an empty line (a crash with no dump).
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  CrashTrace trace;
  // An empty marker still counts as one crash.
  trace.crashes = lines.empty() ? 1 : static_cast<int>(lines.size());
  std::string name = lines.empty() ? std::string() : lines.back();
  while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
  // Only a dump's own name counts: the marker is ours, but a file is no proof of it.
  const std::wstring dump = Utf8ToWide(name);
  // The name must have no separator or drive colon and must start with the dump prefix, so the
  // path cannot lead outside the folder.
  const bool plain = dump.find_first_of(L"\\/:") == std::wstring::npos && dump.rfind(kDumpPrefix, 0) == 0;
  // dump stays empty unless the named file exists in the folder.
  if (plain && std::filesystem::exists(PathFromWide(folder + dump), ec)) trace.dump = folder + dump;
  return trace;
}

bool ForgetCrashTrace(const std::wstring& folder) {
  std::error_code ec;
  std::filesystem::remove(PathFromWide(folder + kCrashMarkerName), ec);
  // Removing a file that is not there is not an error, so a marker that is already gone also
  // counts as forgotten.
  return !ec && !std::filesystem::exists(PathFromWide(folder + kCrashMarkerName), ec);
}

std::optional<CrashTrace> TakeCrashTrace(const std::wstring& folder) {
  std::optional<CrashTrace> trace = ReadCrashTrace(folder);
  // Gives nothing when there is no marker or when it could not be removed.
  if (!trace || !ForgetCrashTrace(folder)) return std::nullopt;
  return trace;
}

std::optional<CrashTrace> ReadCrashesAtStart(const std::wstring& folder, ILog* log) {
  // Pruning uses the default keep count and runs before the marker is read.
  PruneDumps(folder);
  const std::optional<CrashTrace> trace = ReadCrashTrace(folder);
  if (!trace) return std::nullopt;
  LogLine(log, L"the last run ended in a crash" +
                   (trace->crashes > 1 ? L" (" + std::to_wstring(trace->crashes) + L" in a row)" : std::wstring()) +
                   L"; " + (trace->dump.empty() ? std::wstring(L"no minidump was written") : L"minidump " + trace->dump));
  return trace;
}

}  // namespace tovik
