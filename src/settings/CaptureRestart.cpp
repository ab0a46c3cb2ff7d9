/*
 * Passes a device choice, or a cancel, on to the captures one side at a time.
 */
#include "settings/CaptureRestart.h"

namespace tovik {

void CCaptureRestart::Cancelled(bool micTouched, bool speakerTouched) {
  if (micTouched) m_captures.DeviceChosen(EndpointFlow::Capture);
  if (speakerTouched) m_captures.DeviceChosen(EndpointFlow::Render);
}

}  // namespace tovik
