#include "history/HistoryActions.h"

namespace tovik {

CHistoryPlayback::PlayAction CHistoryPlayback::OnPlay() {
  switch (m_state) {
    case Playing:
      m_state = Paused;
      return PlayAction::Pause;
    case Paused:
      m_state = Playing;
      return PlayAction::Resume;
    default:
      return PlayAction::Open;
  }
}

void CHistoryPlayback::Opened(std::int64_t length) {
  m_state = Playing;
  m_length = length;
  m_lastPosition = 0;
}

bool CHistoryPlayback::OnStop() {
  const bool active = ShowsStop();
  if (active) m_state = Stopped;
  return active;
}

bool CHistoryPlayback::OnPosition(std::int64_t position, bool playerStopped) {
  if (m_state != Playing || m_length <= 0) return false;
  const bool atEnd = position >= m_length || (playerStopped && m_lastPosition + kEndSlack >= m_length);
  m_lastPosition = position;
  if (!atEnd) return false;
  m_state = Stopped;
  return true;
}

std::wstring RevealCommandLine(const std::wstring& path) {
  if (path.empty() || path.find_first_of(L"\"\r\n", 0) != std::wstring::npos ||
      path.find(L'\0') != std::wstring::npos)
    return {};
  return L"explorer.exe /select,\"" + path + L"\"";
}

std::wstring RecyclePathList(const std::wstring& path) {
  if (path.empty() || path.find(L'\0') != std::wstring::npos) return {};
  std::wstring list = path;
  list.push_back(L'\0');
  list.push_back(L'\0');
  return list;
}

}  // namespace tovik
