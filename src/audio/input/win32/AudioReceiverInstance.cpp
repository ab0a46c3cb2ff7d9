// The program's single audio receiver: two Winsock servers and the engine's recorder, which
// is made beside the receiver and lent to it.
#include <memory>

#include "audio/input/win32/AudioReceiverInstance.h"

#include "audio/engine/Recorder.h"
#include "audio/input/AudioReceiver.h"
#include "audio/input/win32/AudioServer.h"

namespace tovik {
namespace {
// First use is on the UI thread during start-up; both go together in DeleteInstance.
CRecorder* g_recorder = nullptr;
CAudioReceiver* g_receiver = nullptr;
}  // namespace

CAudioReceiver& CAudioReceiver::Instance() {
  if (g_receiver == nullptr) {
    g_recorder = new CRecorder();
    g_receiver = new CAudioReceiver(std::make_unique<CAudioServer>(), std::make_unique<CAudioServer>(), g_recorder);
  }
  return *g_receiver;
}

CRecorder* ReceiverRecorder() { return g_recorder; }

void CAudioReceiver::DeleteInstance() {
  // The receive threads end before the recorder they feed; the recorder finishes its file.
  delete g_receiver;
  g_receiver = nullptr;
  delete g_recorder;
  g_recorder = nullptr;
}

}  // namespace tovik
