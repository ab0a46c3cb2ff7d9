/*
 * Tells whether the recording drive has less free space than an hour of recording, and keeps that
 * warning to once per folder a day. FreeBytesAt reads the space, IsDiskTight compares it with an
 * hour's bytes, and FirstToday says whether to warn.
 */
#include "app/DiskSpace.h"

#include <filesystem>
#include <system_error>

#include "base/FsPath.h"
#include "base/Text.h"

namespace tovik {

bool IsDiskTight(std::optional<std::uint64_t> freeBytes, int bitrateKbps) {
  return freeBytes && *freeBytes < BytesPerHour(bitrateKbps);
}

bool IsDiskTight(std::optional<std::uint64_t> freeBytes, const RecordingSettings& settings) {
  // Bytes per second of the chosen format times 3600 seconds gives an hour's bytes.
  return freeBytes && *freeBytes < FormatOf(settings.format).bytesPerSecond(settings) * 3600;
}

bool CDiskTightNotices::FirstToday(const std::wstring& folder, const std::tm& day) {
  std::wstring key = FoldCase(folder);
  while (key.size() > 1 && (key.back() == L'\\' || key.back() == L'/')) key.pop_back();
  // tm_year counts from 1900 and tm_mon from 0, so this packs the date into one yyyymmdd number.
  const int date = (day.tm_year + 1900) * 10000 + (day.tm_mon + 1) * 100 + day.tm_mday;
  for (auto& [told, on] : m_told) {
    if (told != key) continue;
    if (on == date) return false;
    // On a new day the folder's entry is overwritten rather than a second entry added.
    on = date;
    return true;
  }
  m_told.emplace_back(std::move(key), date);
  return true;
}

std::optional<std::uint64_t> FreeBytesAt(const std::wstring& folder) {
  if (folder.empty()) return std::nullopt;
  const std::filesystem::path p = PathFromWide(folder);
  std::error_code ec;
  const std::filesystem::space_info info = std::filesystem::space(p, ec);
  // The largest uintmax_t value is treated the same as an error: free space unknown.
  if (ec || info.available == static_cast<std::uintmax_t>(-1)) return std::nullopt;
  return static_cast<std::uint64_t>(info.available);
}

}  // namespace tovik
