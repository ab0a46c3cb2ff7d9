#pragma once
// The tray menu's check marks and what its setting commands change, from the profile's
// values alone, so the Win32 menu only shows them.
#include <cstdint>
#include <optional>

#include "audio/input/StreamFormat.h"  // RecordSide: the values of "recside"

namespace tovik {

// Commands of the tray menu (menu resource 146).
enum TrayCommand : unsigned {
  TRAY_EXIT = 32772,
  TRAY_ABOUT_HIDDEN = 32773,
  TRAY_AUTO_RECORDING = 32774,
  TRAY_BOTH_SIDES = 32775,
  TRAY_REMOTE_SIDE = 32776,
  TRAY_MY_SIDE = 32777,
  TRAY_STICK = 32778,
  TRAY_ABOUT = 32779,
  TRAY_SAVE_REPORT = 32780,  // also in the Help button's menu
};


struct TraySettings {
  std::int32_t recside = static_cast<std::int32_t>(RecordSide::Both);
  std::uint8_t rectype = 1;
  std::uint8_t sticksky = 0;
};

struct TrayChecks {
  bool stick = false, mySide = false, remoteSide = false, bothSides = false, autoRecording = false;
  bool operator==(const TrayChecks&) const = default;
};

// Any "recside" other than 0 and 1 records the remote side, so it is the one checked.
TrayChecks TrayMenuChecks(const TraySettings& s);

// The settings after a side or auto-recording command; nullopt for every other command
// (they are not settings of this menu). The caller saves the profile when it changed.
std::optional<TraySettings> ApplyTraySetting(const TraySettings& s, unsigned command);

}  // namespace tovik
