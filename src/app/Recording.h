#pragma once
// One recording, as the recording controller makes it at its start and hands it to the
// audio side: its file and format, the path that hears it, what it is called after, the
// call it records and when it began on the steady clock. Its state is one typed value;
// the audio side publishes it to its threads in one step.
#include <cstdint>
#include <string>

#include "app/CallOrigin.h"
#include "audio/common/StreamFormat.h"
#include "audio/format/RecordingFormat.h"

namespace tovik {

// Which engine records a call: the call program's two redirected streams, or the microphone
// and the speaker loopback captured by the program itself ("capf" non-zero).
enum class AudioPath { Streams, Devices };
AudioPath AudioPathFor(int capf);

enum class RecordingState { Idle, Recording, Paused, Resumed, Stopped };
// The stream receiver's code for a state (REC_*), as its threads read it.
constexpr int RecCode(RecordingState state) {
  switch (state) {
    case RecordingState::Recording: return REC_RECORDING;
    case RecordingState::Paused: return REC_PAUSED;
    case RecordingState::Resumed: return REC_RESUMED;
    case RecordingState::Stopped: return REC_STOPPED;
    case RecordingState::Idle: break;
  }
  return REC_IDLE;
}
constexpr bool IsPaused(RecordingState state) { return state == RecordingState::Paused; }

// How a stopped recording's file closes: at once, or once the engine has written what it
// holds (its drained report follows).
enum class Closing { Closed, Draining };

struct Recording {
  std::wstring base;                // the file's path without its extension
  AudioPath path = AudioPath::Devices;
  RecordingSettings settings;       // the format, its encoder's settings and the file's tags
  std::wstring name;                // the partner, the program or the start time
  CallOrigin origin;                // the call's source and program
  std::int64_t startedMs = 0;       // the steady clock at its start
  RecordingState state = RecordingState::Idle;

  std::wstring File() const { return base + FormatOf(settings.format).extension; }
};

}  // namespace tovik
