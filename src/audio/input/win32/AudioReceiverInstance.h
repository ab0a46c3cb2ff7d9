#pragma once
// The engine's recorder made beside the program's receiver, for the main window's own calls
// (SetSide, Abort, SetEvents). Null once the receiver has been destroyed.
#include "audio/engine/Recorder.h"

namespace tovik {

CRecorder* ReceiverRecorder();

}  // namespace tovik
