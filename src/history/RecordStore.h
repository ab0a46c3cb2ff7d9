#pragma once
// The history of finished recordings, kept in "record.xml" in the data folder. The store
// holds the whole file as a DOM and writes it back whole after every change; it is the
// only code that reads or writes that file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "base/DurableFile.h"

namespace tovik {

// One finished recording, as the recording controller fills it and the history window
// shows it.
struct CRecordItem {
  std::int32_t type = 3;      // 1 incoming, 2 outgoing; anything else leaves it open
  bool isNew = true;          // until it has been played to its end
  std::int32_t duration = 0;  // whole seconds, paused time included
  std::wstring name;          // partners' Skype names separated by ","
  std::wstring time;          // start, decimal seconds since 1970 UTC
  std::wstring file;          // full path of the recording
  std::wstring note;          // free text, may hold line breaks
};

// What Open found of the history file.
enum class HistoryRead {
  Read,         // read whole, or there was none yet
  Unreadable,   // no XML the store can read: kept aside as a dated copy, the history starts empty
  Unavailable,  // there, but it could not be read (held by another program, a network error):
                // the store never replaces it this session and keeps its changes for the next
};

// The user's lines for the history file's troubles (the notifier shows them).
std::wstring HistoryReadText(HistoryRead read, const std::wstring& file, const std::wstring& copy);
std::wstring HistoryUnsavedText(const std::wstring& file);

// What a change of the history did. Only Unchanged means nothing happened; Unsaved is a
// change the caller must treat as made (it is in memory and every later save writes it)
// and must tell the user may not survive the program's end.
enum class StoreResult {
  Saved,      // made, and the file holds it (with every earlier change)
  Unsaved,    // made in memory, the file could not be written: the next save retries
  Unchanged,  // nothing changed: no such record, a record with that name, time and file exists
              // already, or the document could not take it
};

// Why a record came, changed or went; told with each of the store's events (RecordEvents.h).
enum class RecordCause {
  Recorded,    // a recording that has just ended
  Recovered,   // a recording an earlier run left unfinished, entered at start-up
  Deleted,     // the user deleted it in the history window
  Retention,   // older than the user keeps recordings: gone with its file
  NoteEdited,  // the user wrote its note
  Played,      // played to its end: no longer new
};

class IRecordEvents;
struct RecordEvent;

class CRecordStore {
 public:
  // Seconds since 1970-01-01 UTC; names new record elements and dated copies.
  using Clock = std::function<std::int64_t()>;
  // Called after the temporary file is complete and before it replaces "record.xml".
  // Returning false stops the save right there, as a crash at that moment would.
  using BeforeReplaceHook = std::function<bool()>;

  static constexpr const wchar_t* kFileName = L"record.xml";
  // Beside the history file: the records added while it could not be written, entered at
  // the next Open (or the next save that works), so no recording is lost meanwhile.
  static constexpr const wchar_t* kUnsavedSuffix = L".unsaved";
  // Reads of a file that is there but cannot be read now are tried this often at Open.
  static constexpr int kReadTries = 3;

  CRecordStore();
  explicit CRecordStore(Clock clock);
  CRecordStore(const CRecordStore&) = delete;
  CRecordStore& operator=(const CRecordStore&) = delete;

  // `path` names the data folder (when it ends in a separator or is an existing folder,
  // "record.xml" is taken inside it) or the history file itself. Reads the file when it
  // exists. A file that is no XML leaves an empty history and is kept as a dated copy
  // beside it (UnreadableCopy) before anything replaces it. A file that is there but
  // cannot be read is tried again (kReadTries); when it still cannot be, the history is
  // read-only for this session (every change Unsaved, the file never replaced). The records
  // an earlier run could not save are entered. An empty path leaves the store without a
  // file: every change then reports a failed save.
  void Open(const std::wstring& path);
  HistoryRead ReadState() const;
  // Where Open kept an unreadable file; empty when it did not (yet).
  std::wstring UnreadableCopy() const;

  int GetCount() const;
  // Fills `record` from the record at `index` (0-based, file order). False when out of
  // range; the fields already read stay in `record`.
  bool GetRecord(int index, CRecordItem& record);
  // The first record in file order whose name and time equal these texts exactly.
  bool FindRecord(const std::wstring& name, const std::wstring& time, pugi::xml_node* element = nullptr);

  // Each change is saved at once. A save writes the whole document, so one that works
  // also writes every earlier change whose own save failed: a deletion that could not be
  // saved is in the file as soon as any later change is.
  // Every change that is made (Saved or Unsaved) is told to the events' receiver as its
  // cause says, once the store's lock is released.
  StoreResult AddRecord(const CRecordItem& record, RecordCause cause = RecordCause::Recorded);
  // A recording that has just ended: its record is added, then it is told as finished
  // (also when its record was not added, so later work on its file still takes it).
  StoreResult AddRecording(const CRecordItem& record);
  StoreResult DeleteRecord(const std::wstring& name, const std::wstring& time);
  StoreResult MarkSeen(const std::wstring& name, const std::wstring& time);
  // The same for one row the user picked: the record with this name, time and file. Two
  // records may share name and time (files of older versions do); the file tells them
  // apart, and it is the file that goes to the recycle bin with the row.
  StoreResult DeleteRecord(const CRecordItem& record, RecordCause cause = RecordCause::Deleted);
  StoreResult MarkSeen(const CRecordItem& record);

  // Writes the whole document again; true when the file now holds every change.
  bool Save();
  // The exit path's last try: writes only when a change exists in memory alone. True
  // when the file holds every change afterwards (also when nothing was pending).
  bool SaveUnsaved();
  // False while a change exists only in memory because its save failed.
  bool IsSaved() const;

  // Writes `note` into the "note" of the record with the name, time and file of `record`
  // (the file tells apart two records that share name and time). Unchanged when there is
  // no such record. Line breaks are kept as the format has always kept them.
  StoreResult SetNote(const CRecordItem& record, const std::wstring& note);

  // The record with the name, time and file of `record` names `file` from now on (a
  // recording converted to another format). Unchanged when there is no such record.
  StoreResult SetFile(const CRecordItem& record, const std::wstring& file);

  std::wstring GetFilePath() const;

  // Where the store tells its changes (null: nowhere). Set before anything changes it;
  // the receiver is told on the thread that made the change, after the lock is released,
  // so it may read the store again.
  void SetEvents(IRecordEvents* events) { m_events = events; }

  // Told (with the history file's path) when a save fails after the last one worked, once
  // until a save works again. Runs under the store's lock: it must not show a box itself.
  void SetSaveFailedHook(std::function<void(const std::wstring& file)> hook);

  // Test seams.
  void SetClock(Clock clock);
  void SetBeforeReplaceHook(BeforeReplaceHook hook);
  // How Open reads a file, and what it does between two tries of one that failed.
  void SetFileReader(ReadFileFn reader, std::function<void()> pause = {});

 private:
  bool EnsureListLocked();
  bool SaveLocked();
  StoreResult SaveChangeLocked();
  bool KeepUnreadableCopyLocked();
  bool SaveFileLocked();
  void EnterUnsavedLocked();
  void JournalUnsavedLocked(const CRecordItem& record);
  std::filesystem::path UnsavedPathLocked() const;
  pugi::xml_node FindLocked(const std::string& name, const std::string& time, const std::string* file = nullptr);
  bool ReadLocked(pugi::xml_node rec, CRecordItem& record);
  StoreResult DeleteLocked(pugi::xml_node rec, CRecordItem* gone);
  StoreResult MarkSeenLocked(pugi::xml_node rec, CRecordItem* seen);
  // Tells the receiver of a change that was made (nothing for Unchanged).
  void Tell(void (IRecordEvents::*what)(const RecordEvent&), RecordCause cause, const CRecordItem& record,
            StoreResult result);
  std::string NewElementNameLocked() const;

  mutable std::mutex m_lock;
  pugi::xml_document m_doc;
  pugi::xml_node m_list;
  std::vector<pugi::xml_node> m_records;  // element children of "list", file order
  std::filesystem::path m_path;
  bool m_keepUnreadable = false;  // the file on disk could not be parsed at Open and is not copied yet
  std::string m_unreadableBytes;  // what it held, for that copy
  std::filesystem::path m_unreadableCopy;
  HistoryRead m_read = HistoryRead::Read;
  bool m_readOnly = false;        // the file could not be read: never replaced this session
  std::vector<std::string> m_unsaved;  // journal texts of records added since the last save that worked
  bool m_unsavedBlocked = false;  // a journal of them is there but unreadable: not replaced
  bool m_failureTold = false;
  std::function<void(const std::wstring&)> m_saveFailed;
  ReadFileFn m_reader;
  std::function<void()> m_pause;
  bool m_saved = true;
  Clock m_clock;
  BeforeReplaceHook m_beforeReplace;
  IRecordEvents* m_events = nullptr;
};

}  // namespace tovik
