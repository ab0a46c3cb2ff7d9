#include "app/TrayMenu.h"

namespace tovik {

TrayChecks TrayMenuChecks(const TraySettings& s) {
  TrayChecks c;
  c.stick = s.sticksky == 1;
  const RecordSide side = RecordSideFrom(s.recside);
  c.mySide = side == RecordSide::Mine;
  c.bothSides = side == RecordSide::Both;
  c.remoteSide = side == RecordSide::Remote;
  c.autoRecording = s.rectype == 1;
  return c;
}

std::optional<TraySettings> ApplyTraySetting(const TraySettings& s, unsigned command) {
  TraySettings out = s;
  switch (command) {
    case TRAY_MY_SIDE: out.recside = static_cast<std::int32_t>(RecordSide::Mine); break;
    case TRAY_REMOTE_SIDE: out.recside = static_cast<std::int32_t>(RecordSide::Remote); break;
    case TRAY_BOTH_SIDES: out.recside = static_cast<std::int32_t>(RecordSide::Both); break;
    case TRAY_AUTO_RECORDING: out.rectype = s.rectype == 1 ? 0 : 1; break;
    default: return std::nullopt;
  }
  return out;
}

}  // namespace tovik
