#pragma once
// The history window's decisions that need no window: the player's state machine, and
// the texts handed to the shell when a recording is revealed or recycled.
#include <cstdint>
#include <string>

namespace tovik {

// Play, pause, resume, stop and "played to its end" of the embedded player. The window
// does what each answer says to the media window and feeds back what the media reported.
class CHistoryPlayback {
 public:
  enum State : std::int32_t { NothingPlayed = -1, Playing = 0, Paused = 1, Stopped = 2 };
  enum class PlayAction { Pause, Resume, Open };

  State GetState() const { return m_state; }
  // The Play button: what to do now. Pause and Resume change the state at once; Open asks
  // the caller to open the selected recording and report with Opened.
  PlayAction OnPlay();
  // The media is open and playing; `length` as the player reported it (0 or less when it
  // could not read the file).
  void Opened(std::int64_t length);
  // The Stop button. True when something was playing or paused.
  bool OnStop();
  // How close to the end the last position read must be for a player that stopped by
  // itself to count as having reached it: two periods of the position timer.
  static constexpr std::int64_t kEndSlack = 1000;

  // The position timer, with the player's position and whether the player reports itself
  // stopped. True once when the playback has reached its end: the position is the length,
  // or the player stopped by itself after a position within kEndSlack of the length (some
  // players go back to the start when they finish, so the position never shows the end).
  // Only for media that opened with a length above 0, so a file the player could not open
  // never counts as played to its end.
  bool OnPosition(std::int64_t position, bool playerStopped = false);
  // The menu's first entry reads "Stop" while something plays or is paused.
  bool ShowsStop() const { return m_state == Playing || m_state == Paused; }
  // Play is offered for a selected recording while nothing plays or is paused.
  bool PlayEnabledForSelection() const { return !ShowsStop(); }
  std::int64_t Length() const { return m_length; }

 private:
  State m_state = NothingPlayed;
  std::int64_t m_length = 0;
  std::int64_t m_lastPosition = 0;
};

// "explorer.exe /select," and the path, quoted so that spaces and commas in folder names
// stay one argument (Explorer takes the quoted path right after the comma; Wine's own
// Explorer reads it only there). Empty for a path that can't be a file (empty, or holding a quote or
// a line break, which no Windows path holds and which would break the quoting).
std::wstring RevealCommandLine(const std::wstring& path);

// The shell's file operation reads a list of paths, each ending in a zero, the list ending
// in one more zero. This is that list for one path, sized to it: never a fixed buffer that
// a long path would fill without its terminators. Empty for an empty path or one holding a
// zero (which would read as two names).
std::wstring RecyclePathList(const std::wstring& path);

// The name "Save a copy..." offers: the recording's own file name; for a record without
// a file path, the partner and start as the recorder names its files, with what a file
// name can't hold replaced.
std::wstring CopyFileName(const std::wstring& file, const std::wstring& partner, const std::wstring& time);

// Whether two full paths name one file as Windows compares them (case-folded, either
// slash): a copy onto its own source would destroy it.
bool SameFilePath(const std::wstring& a, const std::wstring& b);

}  // namespace tovik
