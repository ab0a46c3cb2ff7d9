#include "audio/input/AudioReceiver.h"

#include <array>
#include <system_error>
#include <utility>

#include "base/UiPort.h"

namespace tovik {

CAudioReceiver::CAudioReceiver(std::unique_ptr<IAudioServer> micServer,
                               std::unique_ptr<IAudioServer> speakerServer,
                               IStreamRecorder* recorder)
    : m_recorder(recorder) {
  m_mic.server = std::move(micServer);
  m_speaker.server = std::move(speakerServer);
}

CAudioReceiver::~CAudioReceiver() { Destroy(); }

void CAudioReceiver::SetWindow(PostToMainWindow post) {
  std::lock_guard lock(m_hooksMutex);
  m_post = std::move(post);
}

void CAudioReceiver::SetRedirectAgain(std::function<void()> redirectAgain) {
  std::lock_guard lock(m_hooksMutex);
  m_redirectAgain = std::move(redirectAgain);
}

void CAudioReceiver::SetPorts(std::uint16_t micPort, std::uint16_t speakerPort) {
  m_micPort = micPort;
  m_speakerPort = speakerPort;
}

std::wstring ListenFailedText(std::uint16_t port) {
  return L"Create socket failed! Please make sure your firewall/anti-virus software does NOT block the port '" +
         std::to_wstring(port) + L"'!";
}

bool CAudioReceiver::StartMicServer() { return StartServer(AudioStream::Mic); }
bool CAudioReceiver::StartSpeakerServer() { return StartServer(AudioStream::Speaker); }

void CAudioReceiver::StopThread(StreamChannel& channel) {
  channel.stop.store(true);
  // The server holds no socket by now, so the thread's next poll step reports
  // kWsaNotConnected and the loop ends by itself.
  if (channel.thread.joinable()) channel.thread.join();
}

bool CAudioReceiver::StartServer(AudioStream stream) {
  StreamChannel& channel = Channel(stream);
  if (!channel.server) return false;
  IAudioServer& server = *channel.server;
  if (channel.active) {
    if (server.SocketCount() > 0) server.CloseAll();
    if (server.SocketCount() > 0) return false;
    // The old thread must be gone before a new listening socket exists, or it would go on
    // polling the new server beside the new thread.
    StopThread(channel);
  } else if (server.SocketCount() > 0) {
    return false;
  }

  const std::uint16_t port = stream == AudioStream::Mic ? m_micPort : m_speakerPort;
  if (server.Listen(kAddress, port) != 0) {
    if (m_listenFailed) m_listenFailed(port);
    else ShowMessage(ListenFailedText(port), kProductTitle, MessageIcon::Information);
    if (server.SocketCount() > 0) server.CloseAll();
    return false;
  }

  channel.connections.clear();
  channel.stop.store(false);
  try {
    channel.thread = std::thread([this, stream] { ReceiveLoop(stream); });
  } catch (const std::system_error&) {
    server.CloseAll();  // a listener nobody reads would only fill up with connections
    return false;
  }
  channel.active = true;
  return true;
}

void CAudioReceiver::ReceiveLoop(AudioStream stream) {
  StreamChannel& channel = Channel(stream);
  std::array<std::uint8_t, kReceiveBufferBytes> buffer{};
  for (;;) {
    PollResult result;
    const int status = channel.server->Poll(buffer.data(), kMaxReceiveBytes, result);
    if (channel.stop.load()) break;
    if (!OnPoll(stream, status, result, buffer.data())) break;
  }
}

void CAudioReceiver::HandleData(AudioStream stream, StreamChannel& channel, std::uint64_t socket,
                                const std::uint8_t* data, std::size_t size) {
  CFrameAssembler& assembler = channel.connections[socket];
  // The meter reads whole samples: a read that starts inside a sample (odd bytes pending)
  // is measured from the next sample boundary.
  const std::size_t misaligned = assembler.Pending() % 2;
  const std::uint8_t* meterData = data + misaligned;
  const std::size_t meterSize = size > misaligned ? size - misaligned : 0;

  // Frames are cut in every state so the stream stays aligned through a pause; only the
  // wanted ones are handed over.
  const bool record = ShouldRecordFrame(stream, m_state.load(), m_side.load());
  IStreamRecorder* recorder = m_recorder;
  assembler.Append(data, size, [&](const std::uint8_t* frame) {
    if (!record || recorder == nullptr) return;
    if (stream == AudioStream::Mic) {
      recorder->PutMicFrame(frame, kStreamFrameBytes);
    } else {
      recorder->PutSpeakerFrame(frame, kStreamFrameBytes);
    }
  });

  int level = 0;
  if (channel.meter.Feed(meterData, meterSize, level)) {
    channel.level.store(level);
    PostToMainWindow post;
    {
      std::lock_guard lock(m_hooksMutex);
      post = m_post;
    }
    if (post) post(stream == AudioStream::Mic ? WM_STREAM_LEVEL_MIC : WM_STREAM_LEVEL_SPK, level, 0);
  }
}

bool CAudioReceiver::OnPoll(AudioStream stream, int status, const PollResult& result, const std::uint8_t* data) {
  StreamChannel& channel = Channel(stream);
  if (status == kWsaTimedOut) return true;

  if ((result.events & kNetRead) != 0 && result.received > 0 && data != nullptr) {
    HandleData(stream, channel, result.socket, data, result.received);
  }

  // A connection that is gone (closed, reset or failed) drops its unfinished frame, and
  // Skype is asked to redirect again: without that the rest of the call is not heard.
  if ((result.events & kNetClose) != 0 || result.removed) {
    channel.connections.erase(result.socket);
    std::function<void()> redirect;
    {
      std::lock_guard lock(m_hooksMutex);
      redirect = m_redirectAgain;
    }
    if (redirect) redirect();
  }

  switch (status) {
    case 0:
    case kWsaConnAborted:
    case kWsaConnReset:
    case kWsaConnRefused:
      return true;
    case kWsaNotConnected:
      return false;
    default:
      if (channel.server && channel.server->SocketCount() > 0) channel.server->CloseAll();
      return false;
  }
}

std::size_t CAudioReceiver::PendingBytes(AudioStream stream, std::uint64_t socket) const {
  const StreamChannel& channel = Channel(stream);
  const auto it = channel.connections.find(socket);
  return it == channel.connections.end() ? 0 : it->second.Pending();
}

bool CAudioReceiver::StartRecording(const std::wstring& fileName, const RecordingSettings& settings, bool withEngine) {
  const int state = m_state.load();
  if (state == REC_RECORDING || state == REC_PAUSED || state == REC_RESUMED) return false;

  std::wstring path = fileName + FormatOf(settings.format).extension;
  {
    std::lock_guard lock(m_fileMutex);
    m_fileName = path;
  }
  // The device path records this call instead: the name and the state are still kept here.
  if (!withEngine) return true;
  // A failed start has already been reported to the user by the recorder.
  return m_recorder != nullptr && m_recorder->Start(path, settings);
}

std::wstring CAudioReceiver::GetFileName() const {
  std::lock_guard lock(m_fileMutex);
  return m_fileName;
}

bool CAudioReceiver::StopRecording() {
  // Frames still arriving are no longer handed over.
  m_state.store(REC_STOPPED);
  return m_recorder != nullptr && m_recorder->StopAsync();
}

void CAudioReceiver::Destroy() {
  for (StreamChannel* channel : {&m_mic, &m_speaker}) {
    if (channel->server && channel->server->SocketCount() > 0) channel->server->CloseAll();
  }
  // The threads are ended before the recorder they feed is let go.
  StopThread(m_speaker);
  StopThread(m_mic);
  m_recorder = nullptr;
  {
    std::lock_guard lock(m_fileMutex);
    m_fileName.clear();
  }
  m_speaker.server.reset();
  m_mic.server.reset();
}

}  // namespace tovik
