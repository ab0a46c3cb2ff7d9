#pragma once
// The tray menu's check marks and what its setting commands change, from the profile's
// values alone, so the Win32 menu only shows them.
#include <cstdint>
#include <optional>
#include <string>

#include "app/StatusLine.h"
#include "audio/common/StreamFormat.h"  // RecordSide: the values of "recside"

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

// What the tray icon shows: a picture for the state and a tip saying what is happening, so
// a recording is never mistaken for idle while the window is hidden.
enum class TrayPicture { Idle, Recording, Paused };

struct TrayView {
  TrayPicture picture = TrayPicture::Idle;
  std::wstring tip;
  bool operator==(const TrayView&) const = default;
};

// The shell keeps 127 characters of a tip; a longer partner is shortened, not the time.
constexpr std::size_t kTrayTipChars = 127;

// "Recording: <who> — H:MM" (the time recorded, in whole minutes), "Paused", "Ready for
// recording"; before Skype answers, "Waiting to access Skype". `who` is the partner or
// the program whose call is recorded.
TrayView TrayViewFor(StatusKind kind, const std::wstring& who, std::int64_t seconds);

// Decides when the icon is told again: on the first call, whenever the picture or the tip
// changes, and not otherwise. The tip shows whole minutes, so a recording changes it
// once a minute although the duration ticks every second.
class CTrayStatus {
 public:
  // The view to send to the shell, or nothing when the shell already shows it.
  std::optional<TrayView> Update(StatusKind kind, const std::wstring& who, std::int64_t seconds);

 private:
  std::optional<TrayView> m_shown;
};

}  // namespace tovik
