#include "app/TrayMenu.h"

namespace tovik {

TrayChecks TrayMenuChecks(const TraySettings& s) {
  TrayChecks c;
  c.stick = s.sticksky == 1;
  c.mySide = s.recside == SIDE_MINE;
  c.bothSides = s.recside == SIDE_BOTH;
  c.remoteSide = !c.mySide && !c.bothSides;
  c.autoRecording = s.rectype == 1;
  return c;
}

std::optional<TraySettings> ApplyTraySetting(const TraySettings& s, unsigned command) {
  TraySettings out = s;
  switch (command) {
    case TRAY_MY_SIDE: out.recside = SIDE_MINE; break;
    case TRAY_REMOTE_SIDE: out.recside = SIDE_REMOTE; break;
    case TRAY_BOTH_SIDES: out.recside = SIDE_BOTH; break;
    case TRAY_AUTO_RECORDING: out.rectype = s.rectype == 1 ? 0 : 1; break;
    default: return std::nullopt;
  }
  return out;
}

}  // namespace tovik
