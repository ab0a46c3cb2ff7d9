#pragma once
// The history window's player: a thin owner of one MCI player window (MCIWnd of Video for
// Windows) inside a parent control, without its own play bar and menu. Positions and
// lengths are in the media's time format (milliseconds for MP3).
#include <windows.h>

#include <string>

namespace tovik {

class CEasyPlayer {
 public:
  CEasyPlayer() = default;
  ~CEasyPlayer();
  CEasyPlayer(const CEasyPlayer&) = delete;
  CEasyPlayer& operator=(const CEasyPlayer&) = delete;

  void SetParent(HWND parent, HINSTANCE instance) {
    m_parent = parent;
    m_instance = instance;
  }
  void SetFile(const std::wstring& path) { m_file = path; }
  const std::wstring& File() const { return m_file; }
  // A new MCI window for the file set (none: an empty player); the old one goes first.
  // A file MCI can't open is reported by the MCI window itself.
  bool Create();
  // Closes the media and the MCI window.
  void Destroy();
  bool HasMedia() const { return m_window && !m_file.empty(); }

  void Play();
  void Pause();
  void Stop();
  void Seek(long position);
  void Home();
  void Close();
  long Position() const;
  long Length() const;
  // The media window reports its media stopped (MCI_MODE_STOP).
  bool IsStopped() const;
  void SetVolume(int volume);  // 0..1000
  HWND Window() const { return m_window; }

 private:
  HWND m_parent = nullptr;
  HINSTANCE m_instance = nullptr;
  HWND m_window = nullptr;
  std::wstring m_file;
};

}  // namespace tovik
