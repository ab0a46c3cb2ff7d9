#pragma once
// CAudioReceiver: the one object that owns both audio servers (microphone stream on
// 38377, call output on 38376) and their receive threads. It cuts each connection's bytes
// into frames, hands them to the recorder when the recording state and side want them,
// and posts the stream levels to the main window in every state.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "audio/input/AudioServerPort.h"
#include "audio/input/FrameAssembler.h"
#include "audio/common/RecorderPort.h"
#include "audio/common/StreamFormat.h"
#include "audio/input/StreamLevelMeter.h"
#include "base/Messages.h"

namespace tovik {

// What the user is told when a stream's port cannot be listened on.
std::wstring ListenFailedText(std::uint16_t port);

class CAudioReceiver {
 public:
  static constexpr std::uint16_t kMicPort = 38377;
  static constexpr std::uint16_t kSpeakerPort = 38376;
  static constexpr const char* kAddress = "127.0.0.1";

  // `recorder` is borrowed (the program's composition root owns it and it outlives the
  // receiver); null means frames go nowhere.
  CAudioReceiver(std::unique_ptr<IAudioServer> micServer, std::unique_ptr<IAudioServer> speakerServer,
                 IStreamRecorder* recorder);
  ~CAudioReceiver();
  CAudioReceiver(const CAudioReceiver&) = delete;
  CAudioReceiver& operator=(const CAudioReceiver&) = delete;

  // Where level messages go; empty = not posted.
  void SetWindow(PostToMainWindow post);
  // Called from a receive thread when a connection closes, to ask Skype to redirect again.
  void SetRedirectAgain(std::function<void()> redirectAgain);
  // A port that cannot be listened on is told through `hook` instead of a box shown inside
  // StartMicServer or StartSpeakerServer (at start-up, whose steps the box's own loop would
  // interleave with the program's messages). Before the servers start; empty shows the box.
  void SetListenFailedHook(std::function<void(std::uint16_t port)> hook) { m_listenFailed = std::move(hook); }

  bool StartMicServer();
  bool StartSpeakerServer();
  // Other ports than Skype's (tests on a shared machine listen on free ports).
  void SetPorts(std::uint16_t micPort, std::uint16_t speakerPort);

  // Stores fileName + the format's extension and starts the engine on it; without the engine (the device
  // path records) only the name is kept, and the result is true. False when nothing was
  // started: the engine could not open the file (the writer has already told the user),
  // there is no engine, or a recording is already running or paused (nothing changes then).
  bool StartRecording(const std::wstring& fileName, const RecordingSettings& settings, bool withEngine = true);
  bool StartRecording(const std::wstring& fileName, int outputRate, int bitrateKbps, int channelMode,
                      bool withEngine = true) {
    return StartRecording(fileName, Mp3Settings(outputRate, bitrateKbps, channelMode), withEngine);
  }
  void SetSide(RecordSide side) { m_side.store(side); }
  RecordSide GetSide() const { return m_side.load(); }
  void SetRecordingState(int state) { m_state.store(state); }
  int GetRecordingState() const { return m_state.load(); }
  std::wstring GetFileName() const;
  // State 259, and the engine finishes the file on its own thread. True when the engine's
  // drained event will follow (it was recording).
  bool StopRecording();
  // Ends the receive threads, releases the servers and lets go of the recorder (its owner
  // stops it). Idempotent.
  void Destroy();

  // One poll step's outcome for `stream` (what a receive thread does with it). `data`
  // holds result.received bytes. Returns false when the receive loop must end.
  bool OnPoll(AudioStream stream, int status, const PollResult& result, const std::uint8_t* data);

  int Level(AudioStream stream) const { return Channel(stream).level.load(); }
  // Bytes of an unfinished frame held for one connection (0 when it has none).
  std::size_t PendingBytes(AudioStream stream, std::uint64_t socket) const;
  IStreamRecorder* Recorder() { return m_recorder; }

 private:
  struct StreamChannel {
    std::unique_ptr<IAudioServer> server;
    std::thread thread;
    std::atomic<bool> stop{false};
    bool active = false;  // a receive thread was started at least once
    // Touched only by this stream's receive thread (or with it joined).
    std::unordered_map<std::uint64_t, CFrameAssembler> connections;
    CStreamLevelMeter meter;
    std::atomic<int> level{0};
  };

  StreamChannel& Channel(AudioStream stream) { return stream == AudioStream::Mic ? m_mic : m_speaker; }
  const StreamChannel& Channel(AudioStream stream) const {
    return stream == AudioStream::Mic ? m_mic : m_speaker;
  }
  bool StartServer(AudioStream stream);
  void StopThread(StreamChannel& channel);
  void ReceiveLoop(AudioStream stream);
  void HandleData(AudioStream stream, StreamChannel& channel, std::uint64_t socket, const std::uint8_t* data,
                  std::size_t size);

  StreamChannel m_mic;
  StreamChannel m_speaker;
  std::uint16_t m_micPort = kMicPort;
  std::uint16_t m_speakerPort = kSpeakerPort;
  IStreamRecorder* m_recorder = nullptr;
  std::atomic<int> m_state{REC_IDLE};
  std::atomic<RecordSide> m_side{RecordSide::Both};

  mutable std::mutex m_hooksMutex;  // the hooks are set by the main thread, used by receive threads
  PostToMainWindow m_post;
  std::function<void()> m_redirectAgain;
  std::function<void(std::uint16_t)> m_listenFailed;  // UI thread only, as the servers' start

  mutable std::mutex m_fileMutex;
  std::wstring m_fileName;
};

}  // namespace tovik
