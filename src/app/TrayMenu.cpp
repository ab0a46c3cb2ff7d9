#include "app/TrayMenu.h"

namespace tovik {

TrayChecks TrayMenuChecks(const TraySettings& s) {
  TrayChecks c;
  c.stick = s.sticksky == 1;
  c.mySide = s.recside == kSideMine;
  c.bothSides = s.recside == kSideBoth;
  c.remoteSide = !c.mySide && !c.bothSides;
  c.autoRecording = s.rectype == 1;
  return c;
}

std::optional<TraySettings> ApplyTraySetting(const TraySettings& s, unsigned command) {
  TraySettings out = s;
  switch (command) {
    case TRAY_MY_SIDE: out.recside = kSideMine; break;
    case TRAY_REMOTE_SIDE: out.recside = kSideRemote; break;
    case TRAY_BOTH_SIDES: out.recside = kSideBoth; break;
    case TRAY_AUTO_RECORDING: out.rectype = s.rectype == 1 ? 0 : 1; break;
    default: return std::nullopt;
  }
  return out;
}

}  // namespace tovik
