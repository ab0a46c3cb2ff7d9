#pragma once
// A tight disk, seen before it bites: when a recording starts on a drive with less free
// space than an hour of the chosen quality, the user hears of it then, not when a write fails
// mid-call. The recording still starts. It is said once per recording folder and day: a
// drive that stays tight would otherwise say so at every call.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/format/RecordingFormat.h"

namespace tovik {

// Bytes an hour of MP3 at this constant bitrate takes.
constexpr std::uint64_t BytesPerHour(int bitrateKbps) {
  return bitrateKbps <= 0 ? 0 : static_cast<std::uint64_t>(bitrateKbps) * 1000 / 8 * 3600;
}

// True when the free space holds less than an hour at this bitrate. Unknown free space (the
// system could not tell) is not a warning.
bool IsDiskTight(std::optional<std::uint64_t> freeBytes, int bitrateKbps);
// The same for an hour of the recording's format at its settings.
bool IsDiskTight(std::optional<std::uint64_t> freeBytes, const RecordingSettings& settings);

// Free bytes for the caller on the drive holding `folder`; nothing when the system cannot tell.
std::optional<std::uint64_t> FreeBytesAt(const std::wstring& folder);

// Which folders have been told about on which local day.
class CDiskTightNotices {
 public:
  // True the first time `folder` is tight on the local day of `day`; false again for the same
  // folder that day (the same folder in another case or with a trailing separator included).
  bool FirstToday(const std::wstring& folder, const std::tm& day);

 private:
  std::vector<std::pair<std::wstring, int>> m_told;  // folded folder, yyyymmdd
};

inline const wchar_t* const kDiskTightText = L"Less than an hour of recording space is left on the recording drive!";

}  // namespace tovik
