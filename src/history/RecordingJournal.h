#pragma once
// The journal of the recording in progress: a small file beside "record.xml" that names the
// recording while it runs and goes away once its record is in the history. When the program
// dies mid-call (killed, crashed, the power cut) the MP3 on disk is playable but no record
// was written; the journal left behind lets the next start enter that record.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "history/RecordStore.h"

namespace tovik {

class CRecordingJournal {
 public:
  static constexpr const wchar_t* kFileName = L"record.journal";

  // `dataFolder` is the folder of "record.xml" (with or without a trailing separator). An
  // empty folder keeps no journal: Begin fails and Read finds nothing.
  explicit CRecordingJournal(const std::wstring& dataFolder);

  // Names the recording that just started (its file, partner, call type and start time).
  // Written beside the journal, flushed to disk and renamed over it, so the journal is
  // either the old one or the new one whole. One recording at a time: this replaces any
  // journal there is.
  bool Begin(const CRecordItem& recording);
  // The recording's record is in the history: the journal goes.
  bool End();
  // The journal left by a run that ended mid-recording: the record fields it names (type,
  // name, time, file; duration 0). Nothing when there is no journal; a journal that cannot
  // be read gives a record without a file.
  std::optional<CRecordItem> Read() const;

  const std::filesystem::path& Path() const { return m_path; }

  // The journal's text, and back; Parse never fails (unknown lines are skipped).
  static std::string Format(const CRecordItem& recording);
  static CRecordItem Parse(std::string_view text);

 private:
  std::filesystem::path m_path;
};

// What the start-up found.
enum class RecoveryResult {
  None,       // no journal: the last run ended cleanly
  Recovered,  // the interrupted recording is in the history now, new
  Discarded,  // the journal named no usable recording (file missing, empty, no whole frame)
  Known,      // the history holds that recording already (its save was only late)
};

// At start-up, after the store is open: a journal left behind means the last run ended
// mid-recording. Its MP3 is measured by whole frames (a torn last frame is cut off), and
// its record entered with that duration. The journal is removed unless the record could
// not be saved (then the next start tries again; the file test keeps it from doubling).
RecoveryResult RecoverRecording(CRecordingJournal& journal, CRecordStore& store);

// The notifier's line for a recovered recording.
inline const wchar_t* const kRecoveredText = L"1 recording recovered";

}  // namespace tovik
