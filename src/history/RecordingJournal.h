#pragma once
// The journal of the recording in progress: a small file beside "record.xml" that names the
// recording while it runs and goes away once its record is in the history. When the program
// dies mid-call (killed, crashed, the power cut) the file on disk is playable but no record
// was written; the journal left behind lets the next start enter that record.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/RecordEvents.h"
#include "history/RecordStore.h"

namespace tovik {

class CRecordingJournal {
 public:
  static constexpr const wchar_t* kFileName = L"record.journal";
  // Journals an earlier start could not recover yet (their folder was not there: a network
  // or removable drive not mounted at autostart), one after another. Only start-up writes
  // it, so a recording that starts meanwhile, which replaces the journal, never touches them.
  static constexpr const wchar_t* kKeptFileName = L"record.journal.kept";
  // The folders recordings were created in, one a line: the program deletes (recycles) a
  // file only there (see OwnRecordings.h). Kept beside the history rather than read from
  // it, because "record.xml" may come from another machine, a hand or a sync tool; only
  // this program writes this list, as each recording's file is created.
  static constexpr const wchar_t* kFoldersFileName = L"record.folders";

  // `dataFolder` is the folder of "record.xml" (with or without a trailing separator). An
  // empty folder keeps no journal: Begin fails and Read finds nothing.
  explicit CRecordingJournal(const std::wstring& dataFolder);

  // Names the recording that just started (its file, partner, call type and start time).
  // Written beside the journal, flushed to disk and renamed over it, so the journal is
  // either the old one or the new one whole. One recording at a time: this replaces any
  // journal there is. The recording's folder joins RecordedFolders first.
  bool Begin(const CRecordItem& recording);
  // Every folder a recording was created in (as Begin named them), oldest first.
  std::vector<std::wstring> RecordedFolders() const;
  // Adds a folder to that list unless it holds it already (case ignored, as Windows does).
  bool AddRecordedFolder(const std::wstring& folder);
  // The recording's record is in the history: the journal goes.
  bool End();
  // The journal left by a run that ended mid-recording: the record fields it names (type,
  // name, time, file; duration 0). Nothing when there is no journal, or when it is there but
  // cannot be read now (see Unreadable).
  std::optional<CRecordItem> Read() const;
  // The journal (or the kept ones) is there but cannot be read now: another program holds
  // it, a network error. It is no empty journal, and must neither be given up nor replaced.
  bool Unreadable() const;
  bool KeptUnreadable() const;

  // The kept journals, oldest first; none when there is no such file.
  std::vector<CRecordItem> ReadKept() const;
  // Replaces the kept journals as a whole, the same way Begin writes (an empty list
  // removes the file).
  bool Keep(const std::vector<CRecordItem>& kept);

  const std::filesystem::path& Path() const { return m_path; }

  // The journal's text, and back; Parse never fails (unknown lines are skipped). Duration,
  // seen and note are written only when they differ from a new record's (a finished
  // record kept until the history file can be written has them).
  static std::string Format(const CRecordItem& recording);
  static CRecordItem Parse(std::string_view text);

 private:
  std::filesystem::path m_path;
  std::filesystem::path m_keptPath;
  std::filesystem::path m_foldersPath;
};

// The journal follows the history: once the history file holds the record of the recording
// that has ended, that recording's journal goes. A record kept in memory only (the file
// could not be written) keeps its journal, so the next start enters it should the program
// end before a save works. Told at once, on the thread of the store's change: the next
// recording's journal may be begun right after, and must not be the one that goes.
class CJournalFollowsHistory final : public IRecordEvents {
 public:
  explicit CJournalFollowsHistory(CRecordingJournal& journal) : m_journal(journal) {}
  void OnRecordingFinished(const FinishedRecording& finished) override;

 private:
  CRecordingJournal& m_journal;
};

// What the start-up found of one journal.
enum class RecoveryResult {
  None,       // no journal: the last run ended cleanly
  Recovered,  // the interrupted recording is in the history now, new
  Discarded,  // the journal named no usable recording (file missing from its folder, empty, no whole frame)
  Known,      // the history holds that recording already (its save was only late)
  Kept,       // its folder is not there (or the file cannot be read now): looked at again next start
};

struct RecoveryReport {
  RecoveryResult last = RecoveryResult::None;  // the last run's journal
  int recovered = 0;  // recordings entered as new: the last run's and kept ones now found
  int kept = 0;       // journals kept for the next start, the last run's included
};

// At start-up, after the store is open: a journal left behind means the last run ended
// mid-recording. Its file is measured by the whole units of its format (MP3 frames, Ogg
// pages; a torn last one is cut off), and
// its record entered with that duration. The journal is removed unless the record could
// not be saved (then the next start tries again; the file test keeps it from doubling).
// Only a file missing from a folder that is there is given up: a folder that is not there
// may be on a drive not mounted yet, so that journal joins the kept ones, which each start
// looks at again, before the last run's.
RecoveryReport RecoverRecording(CRecordingJournal& journal, CRecordStore& store);

// The notifier's line for the recordings recovered at a start (1: "1 recording recovered").
std::wstring RecoveredText(int count);

}  // namespace tovik
