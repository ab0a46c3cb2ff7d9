#include "diagnostics/DiagnosticReport.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/DurableFile.h"
#include "base/FsPath.h"
#include "base/Text.h"
#include "diagnostics/CrashRecords.h"
#include "diagnostics/LogWriter.h"
#include "diagnostics/ZipWriter.h"

namespace tovik {

namespace {
std::optional<std::string> ReadWhole(const std::wstring& path) {
  std::ifstream in(PathFromWide(path), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Utf8Lines(const std::wstring& text) { return WideToUtf8(text); }

std::wstring BaseName(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}
}  // namespace

std::wstring MixFormatText(int rate, int channels, int bits, bool isFloat) {
  return std::to_wstring(rate) + L" Hz, " + std::to_wstring(channels) + L" ch, " + std::to_wstring(bits) + L"-bit " +
         (isFloat ? L"float" : L"integer");
}

std::wstring EndpointText(const EndpointReport& e) {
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
  if (facts.endpoints.empty()) endpoints = "no audio endpoints found" + eol;
  files.push_back({"endpoints.txt", endpoints});

  std::string settings;
  for (const SettingReport& s : facts.settings)
    settings += Utf8Lines(s.name) + " = " + Utf8Lines(s.type) + " " + Utf8Lines(CLogWriter::OneLine(s.value)) + eol;
  files.push_back({"settings.txt", settings});

  files.push_back({"recordings.txt", "recordings: " + std::to_string(facts.recordings) + eol +
                                         "total length: " + std::to_string(facts.recordedSeconds) + " s" + eol});

  for (const std::wstring& log : CLogWriter::FileNames(facts.dataFolder)) {
    if (std::optional<std::string> bytes = ReadWhole(log))
      files.push_back({"logs/" + WideToUtf8(BaseName(log)), std::move(*bytes)});
  }
  if (const std::optional<std::wstring> dump = LatestDump(facts.dataFolder)) {
    if (std::optional<std::string> bytes = ReadWhole(*dump))
      files.push_back({"crash/" + WideToUtf8(BaseName(*dump)), std::move(*bytes)});
  }
  return files;
}

ReportSaved SaveReport(const std::wstring& target, const ReportFacts& facts) {
  std::tm local{};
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

  // Built beside the chosen name (".part") and renamed once whole on the disk: a report
  // that could not be finished never stands under the name the user picked.
  ReplaceOptions options;
  options.temporarySuffix = L".part";
  return ReplaceFile(PathFromWide(target), archive, options) ? ReportSaved::Saved : ReportSaved::Failed;
}

std::wstring ReportFileName(int year, int month, int day, int hour, int minute) {
  wchar_t text[64];
  std::swprintf(text, 64, L"Tovik diagnostics %04d-%02d-%02d %02d-%02d.zip", year, month, day, hour, minute);
  return text;
}

}  // namespace tovik
