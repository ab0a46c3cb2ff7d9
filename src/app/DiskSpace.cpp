#include "app/DiskSpace.h"

#include <filesystem>
#include <system_error>

#include "base/FsPath.h"

namespace tovik {

bool IsDiskTight(std::optional<std::uint64_t> freeBytes, int bitrateKbps) {
  return freeBytes && *freeBytes < BytesPerHour(bitrateKbps);
}

bool IsDiskTight(std::optional<std::uint64_t> freeBytes, const RecordingSettings& settings) {
  return freeBytes && *freeBytes < FormatOf(settings.format).bytesPerSecond(settings) * 3600;
}

std::optional<std::uint64_t> FreeBytesAt(const std::wstring& folder) {
  if (folder.empty()) return std::nullopt;
  const std::filesystem::path p = PathFromWide(folder);
  std::error_code ec;
  const std::filesystem::space_info info = std::filesystem::space(p, ec);
  if (ec || info.available == static_cast<std::uintmax_t>(-1)) return std::nullopt;
  return static_cast<std::uint64_t>(info.available);
}

}  // namespace tovik
