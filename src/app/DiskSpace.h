#pragma once
// A tight disk, seen before it bites: when a recording starts on a drive with less free
// space than an hour of the chosen quality, the user hears of it then, not when a write fails
// mid-call. The recording still starts.
#include <cstdint>
#include <optional>
#include <string>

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

inline const wchar_t* const kDiskTightText = L"Less than an hour of recording space is left on the recording drive!";

}  // namespace tovik
