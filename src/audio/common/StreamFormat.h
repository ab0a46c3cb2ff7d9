#pragma once
// Fixed facts about Skype's two audio streams and the recording state word the receive
// threads read.
#include <cstddef>

namespace tovik {

// Raw 16000 Hz, 16-bit, mono PCM; the receive path works in 10 ms frames.
constexpr std::size_t kStreamFrameBytes = 320;
constexpr int kStreamSampleRate = 16000;

enum RecordState : int {
  REC_RECORDING = 256,
  REC_PAUSED = 257,
  REC_RESUMED = 258,  // recording again after a pause
  REC_STOPPED = 259,
  REC_IDLE = 260,     // initial
};

// Which side of the conversation is recorded ("recside"): 0 both sides, 1 my side only
// (microphone), 2 remote side only (speaker).
enum class RecordSide : int { Both = 0, Mine = 1, Remote = 2 };

// Any other stored value means the remote side, as the tray menu shows it checked; every
// path records that same side, none drops both.
constexpr RecordSide RecordSideFrom(int recside) {
  return recside == 0 ? RecordSide::Both : recside == 1 ? RecordSide::Mine : RecordSide::Remote;
}

enum class AudioStream { Mic, Speaker };

// True when a frame of `stream` goes to the recorder for this state and side.
constexpr bool ShouldRecordFrame(AudioStream stream, int state, RecordSide side) {
  if (state != REC_RECORDING && state != REC_RESUMED) return false;
  if (side == RecordSide::Both) return true;
  return stream == AudioStream::Mic ? side == RecordSide::Mine : side == RecordSide::Remote;
}

}  // namespace tovik
