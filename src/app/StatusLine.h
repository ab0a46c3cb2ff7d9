#pragma once
// The main window's status line and duration display: what they say and in which colour.
#include <cstdint>
#include <string>

namespace tovik {

enum class StatusKind : int { Init = 0, Ready = 1, Recording = 2, Paused = 3 };

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct StatusText {
  std::wstring text;
  Rgb colour;
};

StatusText StatusFor(StatusKind kind);

// The duration display: "%H:%M:%S" within the day while a duration runs or a recording
// is on (recording or paused), else "Ready" once initialised, else "Waiting...".
StatusText DurationText(std::int64_t seconds, StatusKind kind);

}  // namespace tovik
