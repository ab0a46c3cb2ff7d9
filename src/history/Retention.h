#pragma once
// Recordings kept as long as the user wants: with "Delete recordings older than N days"
// on, a pass at start-up and once a day sends the recordings older than that to the
// recycle bin and removes their records. What is never deleted: a recording still marked
// new (not played to its end), the one being recorded, one whose record or file is newer
// than N days, one whose age cannot be read, and any whose folder cannot be reached (a
// network share or a removable drive that is away would otherwise lose its records).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "history/OwnRecordings.h"
#include "history/RecordStore.h"

namespace tovik {

constexpr int kKeepDaysMin = 1, kKeepDaysMax = 3650;
// "keepdays" as the rule uses it: a stored value out of range is brought into it.
int KeepDaysFrom(std::int64_t stored);

// What the file system says of a recording's file.
struct FileLook {
  enum class State { Present, Gone, Unreachable };
  State state = State::Unreachable;
  std::int64_t modified = 0;  // last write, seconds since 1970 UTC, when present
};
using LookAtFileFn = std::function<FileLook(const std::wstring& file)>;

// The file system's own answer: Present with its last write time; Gone when its folder is
// there and the file is not; Unreachable when the folder cannot be read.
FileLook LookAtFile(const std::wstring& file);

struct RetentionChoice {
  CRecordItem record;
  bool recycleFile = false;  // false: the file is gone already, only the record goes
};

// The records a pass removes, in the store's order. `now` is seconds since 1970 UTC;
// `runningFile` the file being recorded (empty when none). A recording is old when its
// start and its file's last write are both more than `keepDays` days before `now`.
std::vector<RetentionChoice> ChooseOldRecordings(const std::vector<CRecordItem>& records, int keepDays,
                                                 std::int64_t now, const std::wstring& runningFile,
                                                 const LookAtFileFn& look);

struct RetentionPorts {
  LookAtFileFn look = LookAtFile;
  // Sends the file (its resolved path) to the recycle bin; false when it is still where it was.
  std::function<bool(const std::wstring& file)> recycle;
  // Whether the recycle bin takes the file (resolved path): false on a volume without a bin
  // (a network share, most removable drives, a bin switched off) or for a file larger than
  // the bin holds, where "recycling" would delete it for good. Empty: it takes every file.
  std::function<bool(const std::wstring& file)> binTakes;
  // Which files are ours: the folders recordings were created in, and how paths resolve.
  OwnFileRule own;
};

// The resolved path of a deleted record's file when it may go to the recycle bin with it:
// one of our recordings (see OwnRecording), not the running one, named by none of the
// records that stay, and one the bin takes. Nothing: the file stays where it is.
std::optional<std::wstring> FileToRecycle(const std::wstring& file, const std::vector<CRecordItem>& remaining,
                                          const std::wstring& runningFile, const RetentionPorts& ports);

// One pass over the store: each chosen recording's file goes to the recycle bin first and
// its record is removed only once the file has gone, so a file that stays keeps its
// record. Only our own recordings go (see FileToRecycle); a file another record still
// names stays with every record that names it. Returns the records removed (for the
// history window's rows).
std::vector<CRecordItem> RunRetention(CRecordStore& store, int keepDays, std::int64_t now,
                                      const std::wstring& runningFile, const RetentionPorts& ports);

// Whether the daily pass is due: a day after the last one, or at once when the clock was
// set back before it.
bool RetentionDue(std::int64_t lastPass, std::int64_t now);

}  // namespace tovik
