// Drives the MCI player window (MCIWnd) through its window messages.
#include "history/win32/EasyPlayer.h"

#include <vfw.h>

namespace tovik {

CEasyPlayer::~CEasyPlayer() { Destroy(); }

bool CEasyPlayer::Create() {
  Destroy();
  const DWORD style = WS_CHILD | WS_VISIBLE | MCIWNDF_NOPLAYBAR | MCIWNDF_NOMENU | MCIWNDF_NOTIFYALL;
  m_window = MCIWndCreateW(m_parent, m_instance, style, m_file.empty() ? nullptr : m_file.c_str());
  if (!m_window) return false;
  MCIWndSetTimers(m_window, 500, 500);
  return true;
}

void CEasyPlayer::Destroy() {
  if (!m_window) return;
  MCIWndClose(m_window);
  MCIWndDestroy(m_window);
  // MCIWndDestroy posts its WM_CLOSE; the window must be gone before the file is touched.
  if (IsWindow(m_window)) DestroyWindow(m_window);
  m_window = nullptr;
}

void CEasyPlayer::Play() {
  if (m_window) MCIWndPlay(m_window);
}
void CEasyPlayer::Pause() {
  if (m_window) MCIWndPause(m_window);
}
void CEasyPlayer::Stop() {
  if (m_window) MCIWndStop(m_window);
}
void CEasyPlayer::Seek(long position) {
  if (m_window) MCIWndSeek(m_window, position);
}
void CEasyPlayer::Home() {
  if (m_window) MCIWndHome(m_window);
}
void CEasyPlayer::Close() {
  if (m_window) MCIWndClose(m_window);
}
long CEasyPlayer::Position() const { return m_window ? MCIWndGetPosition(m_window) : 0; }
bool CEasyPlayer::IsStopped() const {
  return m_window && MCIWndGetMode(m_window, nullptr, 0) == MCI_MODE_STOP;
}

long CEasyPlayer::Length() const { return m_window ? MCIWndGetLength(m_window) : 0; }

void CEasyPlayer::SetVolume(int volume) {
  if (m_window) MCIWndSetVolume(m_window, volume);
}

}  // namespace tovik
