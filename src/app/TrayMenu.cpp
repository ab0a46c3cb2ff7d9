/*
 * Turns the profile's tray values into the menu's check marks and applies the menu's setting
 * commands to a copy of those values. It also builds what the tray icon shows from the recording
 * state, partner and elapsed time. CTrayStatus remembers the last view it handed out and returns a
 * new one only when the picture or the tip differs from it.
 */
#include "app/TrayMenu.h"

#include <cwchar>

namespace tovik {

TrayChecks TrayMenuChecks(const TraySettings& s) {
  TrayChecks c;
  c.stick = s.sticksky == 1;
  const RecordSide side = RecordSideFrom(s.recside);
  c.mySide = side == RecordSide::Mine;
  c.bothSides = side == RecordSide::Both;
  c.remoteSide = side == RecordSide::Remote;
  // Only the value 1 counts as on, so any other stored rectype leaves the mark clear.
  c.autoRecording = s.rectype == 1;
  return c;
}

std::optional<TraySettings> ApplyTraySetting(const TraySettings& s, unsigned command) {
  TraySettings out = s;
  switch (command) {
    case TRAY_MY_SIDE: out.recside = static_cast<std::int32_t>(RecordSide::Mine); break;
    case TRAY_REMOTE_SIDE: out.recside = static_cast<std::int32_t>(RecordSide::Remote); break;
    case TRAY_BOTH_SIDES: out.recside = static_cast<std::int32_t>(RecordSide::Both); break;
    // A toggle: 1 becomes 0, and any other value, including an odd stored one, becomes 1.
    case TRAY_AUTO_RECORDING: out.rectype = s.rectype == 1 ? 0 : 1; break;
    default: return std::nullopt;
  }
  return out;
}

TrayView TrayViewFor(StatusKind kind, const std::wstring& who, std::int64_t seconds) {
  switch (kind) {
    case StatusKind::Recording: {
      // A clock set back mid-call gives no negative time.
      const std::int64_t minutes = (seconds < 0 ? 0 : seconds) / 60;
      wchar_t elapsed[32];
      std::swprintf(elapsed, 32, L" \u2014 %lld:%02d", static_cast<long long>(minutes / 60), int(minutes % 60));
      const std::wstring head = L"Recording: ";
      std::wstring name = who;
      // The room left for the partner. "Recording: " takes 11 characters and " — 1:02" takes 7, so
      // that tip leaves 127 - 11 - 7 = 109 characters.
      const std::size_t room = kTrayTipChars - head.size() - std::wcslen(elapsed);
      if (name.size() > room) {
        // One place is kept for the ellipsis, so the shortened name fills the room exactly. A
        // 200-character name becomes its first 108 characters plus "…".
        std::size_t keep = room - 1;
        // Half of a UTF-16 pair would show as a box.
        if (sizeof(wchar_t) == 2 && name[keep - 1] >= 0xD800 && name[keep - 1] <= 0xDBFF) --keep;
        name = name.substr(0, keep) + L"\u2026";
      }
      return {TrayPicture::Recording, head + name + elapsed};
    }
    case StatusKind::Paused: return {TrayPicture::Paused, L"Paused"};
    case StatusKind::Ready: return {TrayPicture::Idle, L"Ready for recording"};
    case StatusKind::Init: break;
  }
  return {TrayPicture::Idle, L"Waiting to access Skype"};
}

std::optional<TrayView> CTrayStatus::Update(StatusKind kind, const std::wstring& who, std::int64_t seconds) {
  TrayView view = TrayViewFor(kind, who, seconds);
  // The shell already shows this view, so it is not sent again.
  if (m_shown && *m_shown == view) return std::nullopt;
  // The view is recorded before it is returned, so the next identical update is suppressed.
  m_shown = view;
  return view;
}

}  // namespace tovik
