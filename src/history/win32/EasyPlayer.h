#pragma once
// The history window's player: one recording decoded by the program itself and played on
// the default render endpoint by a render thread of its own (audio/player). Positions and
// lengths are in milliseconds. Used from the window's thread only.
#include <windows.h>

#include <memory>
#include <string>
#include <thread>

#include "audio/player/Player.h"

namespace tovik {

class CEasyPlayer {
 public:
  CEasyPlayer() = default;
  ~CEasyPlayer();
  CEasyPlayer(const CEasyPlayer&) = delete;
  CEasyPlayer& operator=(const CEasyPlayer&) = delete;

  // Opens `path`, paused at its start (what was open goes first). False when the file
  // cannot be decoded, with the reason in `error`; nothing is open then.
  bool Open(const std::wstring& path, std::wstring& error);
  // Stops playing and lets go of the file.
  void Close();
  bool HasMedia() const { return m_player != nullptr; }
  const std::wstring& File() const { return m_file; }

  void Play();
  void Pause();
  void Seek(long position);
  void Home() { Seek(0); }
  long Position() const;
  long Length() const;
  // Played to its end by itself.
  bool IsStopped() const;
  void SetVolume(int volume);  // 0..1000, kept for the files opened later

 private:
  std::unique_ptr<CPlayer> m_player;
  std::thread m_render;
  std::wstring m_file;
  int m_volume = CPlayer::kFullVolume;
};

}  // namespace tovik
