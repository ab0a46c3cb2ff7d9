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
  for (; !ec && it != end; it.increment(ec)) {
    const std::wstring name = WideFromPath(it->path().filename());
    const std::wstring prefix = kDumpPrefix, suffix = kDumpSuffix;
    if (name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      names.push_back(name);
  }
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
  return folder + names.back();
}

void PruneDumps(const std::wstring& folder, int keep) {
  const std::vector<std::wstring> names = DumpNames(folder);
  std::error_code ec;
  for (std::size_t i = 0; i + static_cast<std::size_t>(std::max(keep, 0)) < names.size(); ++i)
    std::filesystem::remove(PathFromWide(folder + names[i]), ec);
}

std::wstring CrashNoticeText(const CrashTrace& trace) {
  if (trace.dump.empty()) return L"It ended unexpectedly last time (no crash report could be written)";
  return L"It ended unexpectedly last time: \"Save a diagnostics report...\" keeps the crash report";
}

std::optional<CrashTrace> TakeCrashTrace(const std::wstring& folder) {
  const std::filesystem::path marker = PathFromWide(folder + kCrashMarkerName);
  std::error_code ec;
  if (!std::filesystem::exists(marker, ec)) return std::nullopt;
  std::string name;
  {
    std::ifstream in(marker, std::ios::binary);
    name.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (!std::filesystem::remove(marker, ec) || ec) return std::nullopt;
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r' || name.back() == ' ')) name.pop_back();
  // Only a dump's own name counts: the marker is ours, but a file is no proof of it.
  std::wstring dump = Utf8ToWide(name);
  const bool plain = dump.find_first_of(L"\\/:") == std::wstring::npos && dump.rfind(kDumpPrefix, 0) == 0;
  if (!plain || !std::filesystem::exists(PathFromWide(folder + dump), ec)) return CrashTrace{};
  return CrashTrace{folder + dump};
}

std::optional<std::wstring> TakeCrashNotice(const std::wstring& folder, ILog* log) {
  const std::optional<CrashTrace> trace = TakeCrashTrace(folder);
  PruneDumps(folder);
  if (!trace) return std::nullopt;
  LogLine(log, L"the last run ended in a crash; " +
                   (trace->dump.empty() ? std::wstring(L"no minidump was written") : L"minidump " + trace->dump));
  return CrashNoticeText(*trace);
}

}  // namespace tovik
