/*
 * Keeps the embedded player's state and answers each button and timer tick with what the window
 * must do. It also builds the strings handed to Explorer and the shell's recycle operation, the
 * offered copy name, and a path comparison. The state runs from NothingPlayed to Playing through
 * Open and Opened, toggles between Playing and Paused, and ends at Stopped.
 */
#include "history/HistoryActions.h"

#include "base/Text.h"

namespace tovik {

CHistoryPlayback::PlayAction CHistoryPlayback::OnPlay() {
  switch (m_state) {
    case Playing:
      m_state = Paused;
      return PlayAction::Pause;
    case Paused:
      m_state = Playing;
      return PlayAction::Resume;
    // Stopped and NothingPlayed both answer Open and leave the state alone until the caller
    // reports Opened.
    default:
      return PlayAction::Open;
  }
}

void CHistoryPlayback::Opened(std::int64_t length) {
  m_state = Playing;
  m_length = length;
  // Reset so that the end check never uses a position from the previous media.
  m_lastPosition = 0;
}

bool CHistoryPlayback::OnStop() {
  const bool active = ShowsStop();
  if (active) m_state = Stopped;
  return active;
}

bool CHistoryPlayback::OnPosition(std::int64_t position, bool playerStopped) {
  if (m_state != Playing || m_length <= 0) return false;
  // This uses the previous tick's position, because a player that rewinds reports the start. For a
  // length of 60000 and a last position of 59200, a player that stops by itself counts as done,
  // since 59200 + 1000 >= 60000.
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
  // The first zero ends the path and the second ends the list.
  list.push_back(L'\0');
  list.push_back(L'\0');
  return list;
}

std::wstring CopyFileName(const std::wstring& file, const std::wstring& partner, const std::wstring& time) {
  const size_t slash = file.find_last_of(L"\\/");
  std::wstring name = slash == std::wstring::npos ? file : file.substr(slash + 1);
  // An empty name (an empty path, or one ending in a separator) becomes the partner, or
  // "recording", then "_", the time and ".mp3".
  if (name.empty()) name = (partner.empty() ? std::wstring(L"recording") : partner) + L"_" + time + L".mp3";
  for (wchar_t& c : name)
    if (c < 0x20 || std::wstring_view(L"<>:\"/\\|?*").find(c) != std::wstring_view::npos) c = L'_';
  return name;
}

bool SameFilePath(const std::wstring& a, const std::wstring& b) {
  // Only slashes are mapped and case folded, so paths of different lengths never match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const wchar_t x = a[i] == L'/' ? L'\\' : a[i], y = b[i] == L'/' ? L'\\' : b[i];
    if (FoldCase(x) != FoldCase(y)) return false;
  }
  return true;
}

}  // namespace tovik
