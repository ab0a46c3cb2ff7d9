// Starts the player's render thread (COM for WASAPI there) and forwards the window's
// commands to it.
#include "history/win32/EasyPlayer.h"

#include "audio/input/win32/AudioThreadPriority.h"
#include "audio/player/win32/WasapiRender.h"
#include "base/win32/ComHolder.h"

namespace tovik {

// Wraps one CPlayer and the thread that runs it. Open decodes the file, builds the player with the
// kept volume, and starts a thread that sets up COM and audio priority, then stays in Run on the
// WASAPI endpoints. Close asks the player to quit, joins that thread and only then destroys the
// player, so the thread's raw pointer never outlives it. Every other call goes to the player when
// one exists.
CEasyPlayer::~CEasyPlayer() { Close(); }

bool CEasyPlayer::Open(const std::wstring& path, std::wstring& error) {
  // Joins any earlier render thread before m_render is assigned again; assigning to a still
  // joinable std::thread calls std::terminate.
  Close();
  OpenedDecoder opened = OpenAudioDecoder(path);
  if (!opened.decoder) {
    error = opened.error;
    return false;
  }
  m_player = std::make_unique<CPlayer>(std::move(opened.decoder));
  m_player->SetVolume(m_volume);
  m_file = path;
  CPlayer* player = m_player.get();
  m_render = std::thread([player] {
    CComScope com;
    CAudioThreadPriority priority(nullptr);
    CWasapiRenderEndpoints endpoints;
    player->Run(endpoints);
  });
  return true;
}

void CEasyPlayer::Close() {
  if (m_player) m_player->Quit();
  if (m_render.joinable()) m_render.join();
  m_player.reset();
  m_file.clear();
}

void CEasyPlayer::Play() {
  if (m_player) m_player->Play();
}
void CEasyPlayer::Pause() {
  if (m_player) m_player->Pause();
}
void CEasyPlayer::Seek(long position) {
  if (m_player) m_player->Seek(position);
}
long CEasyPlayer::Position() const { return m_player ? static_cast<long>(m_player->PositionMs()) : 0; }
long CEasyPlayer::Length() const { return m_player ? static_cast<long>(m_player->LengthMs()) : 0; }
bool CEasyPlayer::IsStopped() const { return m_player && m_player->GetState() == CPlayer::State::Ended; }

void CEasyPlayer::SetVolume(int volume) {
  m_volume = volume;
  if (m_player) m_player->SetVolume(volume);
}

}  // namespace tovik
