/*
 * Gathers the diagnostics report's files from the facts, the data folder's logs and its newest
 * dump. It zips them in memory under a DOS timestamp taken from local time. It then writes the
 * archive to the chosen path through a temporary file created in the same folder, flushes that
 * file to disk and renames it over the target. The text files are UTF-8 with CRLF line ends.
 */
#include "diagnostics/DiagnosticReport.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "base/FileCalls.h"
#include "base/FsPath.h"
#include "base/Text.h"
#include "diagnostics/CrashRecords.h"
#include "diagnostics/LogWriter.h"
#include "diagnostics/ZipWriter.h"

namespace tovik {

namespace {
std::optional<std::string> ReadWhole(const std::wstring& path) {
  std::ifstream in(PathFromWide(path), std::ios::binary);
  // A file that cannot be opened is left out of the report instead of failing it.
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Utf8Lines(const std::wstring& text) { return WideToUtf8(text); }

// The number of numbered temporary names tried before the save gives up.
constexpr int kReportTempTries = 100;

// Creates a file that is not there yet; null with `taken` set when a file has that name.
std::FILE* OpenNewFile(const std::filesystem::path& path, bool* taken) {
  *taken = false;
#ifdef _WIN32
  // Exclusive creation fails with EEXIST when any file already has the name, so an existing file
  // is never opened or truncated.
  const int fd = _wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
#endif
  if (fd < 0) {
    *taken = errno == EEXIST;
    return nullptr;
  }
#ifdef _WIN32
  std::FILE* file = _fdopen(fd, "wb");
  // The descriptor is closed when no stream could wrap it.
  if (!file) _close(fd);
#else
  std::FILE* file = fdopen(fd, "wb");
  if (!file) close(fd);
#endif
  return file;
}

std::wstring BaseName(const std::wstring& path) {
  // Either separator counts, so both path styles give the bare file name.
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}
}  // namespace

std::wstring MixFormatText(int rate, int channels, int bits, bool isFloat) {
  return std::to_wstring(rate) + L" Hz, " + std::to_wstring(channels) + L" ch, " + std::to_wstring(bits) + L"-bit " +
         (isFloat ? L"float" : L"integer");
}

std::wstring EndpointText(const EndpointReport& e) {
  // For example: microphone "Mic" active, 48000 Hz, 2 ch, 32-bit float, default, id followed by
  // the endpoint's id.
  std::wstring text = std::wstring(e.capture ? L"microphone" : L"speaker") + L" \"" + e.name + L"\" " + e.state;
  text += L", " + (e.format.empty() ? std::wstring(L"format unknown") : e.format);
  if (e.isDefault) text += L", default";
  text += L", id " + e.id;
  return text;
}

std::vector<ReportFile> ReportFiles(const ReportFacts& facts) {
  std::vector<ReportFile> files;
  const std::string eol = "\r\n";
  files.push_back({"system.txt", "Tovik Skype Recorder " + Utf8Lines(facts.version) + eol + "Windows " +
                                     Utf8Lines(facts.windowsBuild) + eol + "Report made " +
                                     CLogWriter::FormatTime(facts.nowMs) + eol});

  std::string endpoints;
  for (const EndpointReport& e : facts.endpoints) endpoints += Utf8Lines(EndpointText(e)) + eol;
  // An empty list still writes one line, so the file is not blank.
  if (facts.endpoints.empty()) endpoints = "no audio endpoints found" + eol;
  files.push_back({"endpoints.txt", endpoints});

  std::string settings;
  for (const SettingReport& s : facts.settings) {
    // The chat auto-reply is the user's own words, sent to their contacts: only its length.
    const std::wstring value = EqualsNoCase(s.name, L"replytxt")
                                   ? L"(" + std::to_wstring(s.value.size()) + L" characters, not included)"
                                   : CLogWriter::OneLine(s.value);
    // Each line reads name = type value; the value is first reduced to one line by OneLine.
    settings += Utf8Lines(s.name) + " = " + Utf8Lines(s.type) + " " + Utf8Lines(value) + eol;
  }
  files.push_back({"settings.txt", settings});

  files.push_back({"recordings.txt", "recordings: " + std::to_string(facts.recordings) + eol +
                                         "total length: " + std::to_string(facts.recordedSeconds) + " s" + eol});

  std::vector<std::wstring> logs = CLogWriter::FileNames(facts.dataFolder);
  // The spare log file name is added after the rotated ones. ReadWhole skips any name whose file
  // does not exist.
  logs.push_back(CLogWriter::SpareFileName(facts.dataFolder));
  for (const std::wstring& log : logs) {
    if (std::optional<std::string> bytes = ReadWhole(log))
      files.push_back({"logs/" + WideToUtf8(BaseName(log)), std::move(*bytes)});
  }
  // Only the newest dump is included, not every kept dump.
  if (const std::optional<std::wstring> dump = LatestDump(facts.dataFolder)) {
    if (std::optional<std::string> bytes = ReadWhole(*dump))
      files.push_back({"crash/" + WideToUtf8(BaseName(*dump)), std::move(*bytes)});
  }
  return files;
}

ReportSaved SaveReport(const std::wstring& target, const ReportFacts& facts) {
  std::tm local{};
  // nowMs is in milliseconds, so dividing by 1000 gives seconds. localtime reports the year from
  // 1900 and the month from 0, hence the +1900 and +1 below.
  const std::time_t seconds = static_cast<std::time_t>(facts.nowMs / 1000);
#ifdef _WIN32
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  std::uint16_t dosTime = 0, dosDate = 0;
  DosTimeOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, dosTime,
            dosDate);
  CZipWriter zip(dosTime, dosDate);
  for (const ReportFile& f : ReportFiles(facts))
    if (!zip.Add(f.name, f.bytes)) return ReportSaved::Failed;
  const std::string archive = zip.Finish();

  // Built under a name of the program's own in the chosen folder (so the rename never
  // copies), created only where no file is, and renamed over the chosen name once whole on
  // the disk. Only that file of ours is ever removed: whatever else the folder holds, the
  // report neither writes nor deletes it.
  const std::filesystem::path chosen = PathFromWide(target);
  for (int n = 1; n <= kReportTempTries; ++n) {
    const std::filesystem::path temp = chosen.parent_path() / PathFromWide(ReportTempName(n));
    bool taken = false;
    std::FILE* file = OpenNewFile(temp, &taken);
    if (!file) {
      // A taken name moves on to the next number; if all 100 names are taken, the loop ends in
      // Failed.
      if (taken) continue;
      return ReportSaved::Failed;
    }
    // Every byte must be written and flushed to the disk before the rename, so the target is only
    // ever replaced by a whole archive.
    const bool written = std::fwrite(archive.data(), 1, archive.size(), file) == archive.size() &&
                         file_calls::FlushToDisk(file);
    // The stream is closed whether or not the write succeeded. A failed close also keeps the
    // rename from happening.
    const bool closed = std::fclose(file) == 0;
    if (written && closed && file_calls::MoveOver(temp, chosen)) return ReportSaved::Saved;
    std::error_code ec;
    // Only the temporary file this call created is removed; on failure the chosen target is left
    // as it was.
    std::filesystem::remove(temp, ec);
    return ReportSaved::Failed;
  }
  // Reached only when every numbered name was already taken.
  return ReportSaved::Failed;
}

std::wstring ReportTempName(int n) { return L"~tovik-report-" + std::to_wstring(n) + L".tmp"; }

std::wstring ReportFileName(int year, int month, int day, int hour, int minute) {
  wchar_t text[64];
  // The name has minutes but no seconds, so two saves in the same minute are offered the same
  // name.
  std::swprintf(text, 64, L"Tovik diagnostics %04d-%02d-%02d %02d-%02d.zip", year, month, day, hour, minute);
  return text;
}

}  // namespace tovik
