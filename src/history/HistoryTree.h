#pragma once
// What the history window's tree shows, without the window: one top item with the totals,
// under it one item per local calendar day in the order the days were first met, under
// each day its recordings, newest first. The window mirrors this model into its tree
// control and asks it for every text it paints.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "history/RecordStore.h"

namespace tovik {

// A moment in local time, as the window's clock and time zone see it.
struct LocalTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0, minute = 0, second = 0;
};

// The system's conversion (localtime); nothing when the moment can't be converted.
std::optional<LocalTime> SystemLocalTime(std::int64_t utcSeconds);

class CHistoryTreeModel {
 public:
  // Stable for the model's life and never reused; 0 is no item.
  using ItemId = std::uint64_t;
  enum class Kind { Top = 0, Day = 1, Recording = 3 };

  using LocalTimeFn = std::function<std::optional<LocalTime>(std::int64_t utcSeconds)>;
  // The partners' full names for a comma-separated list of Skype names, e.g. the contact
  // directory's FormatNames; may give an empty text.
  using FormatNamesFn = std::function<std::wstring(const std::wstring& names)>;

  // A recording's file size in bytes; 0 for a file that is not there.
  using FileSizeFn = std::function<std::uint64_t(const std::wstring& file)>;

  struct Totals {
    int total = 0;
    int fresh = 0;  // records not yet played to their end
    std::uint64_t bytes = 0;  // the recordings' files, as they were when inserted
  };

  struct Inserted {
    ItemId recording = 0;
    ItemId day = 0;
    bool newDay = false;  // the day item was made for this record (appended last)
    ItemId after = 0;     // the recording just above it in its day; 0 when it is on top
  };

  // `createdAt` (seconds since 1970 UTC) makes the "today" item, which always exists.
  explicit CHistoryTreeModel(std::int64_t createdAt, LocalTimeFn localTime = SystemLocalTime,
                             FormatNamesFn formatNames = {}, FileSizeFn fileSize = FileSizeOnDisk);
  // The file system's answer (std::filesystem), 0 when it has none.
  static std::uint64_t FileSizeOnDisk(const std::wstring& file);

  // A start-up fill inserts every stored record between these two; the days are sorted
  // once at EndFill instead of after each record, with the same order as a record-by-record
  // insert. Inside a fill `Inserted::after` means nothing: read the order after EndFill.
  void BeginFill();
  void EndFill();

  // Files a copy of `record` under the day of its "time". Equal times keep the order in
  // which they were inserted.
  Inserted InsertRecord(const CRecordItem& record);
  Inserted InsertRecord(CRecordItem&& record);
  // A recording's item goes; its day item stays, also when it becomes empty.
  bool RemoveRecording(ItemId recording);
  // After a playback to the end: the copy is no longer new.
  bool MarkSeen(ItemId recording);
  // The copy's note, after the store took it; a search running meanwhile is asked again.
  bool SetNote(ItemId recording, std::wstring note);
  // The copy's file, after the store took it (a recording converted to another format);
  // the totals count the new file's size.
  bool SetFile(ItemId recording, std::wstring file);

  // The search: only recordings whose partner (Skype names or the full names shown) or
  // note holds `query` are shown, compared case-folded (src/base), blanks at both ends
  // ignored; days without such a recording are hidden. An empty query shows everything.
  // Returns how many recordings are shown. Typing on (a query that holds the last one)
  // looks only at the last matches. Records inserted meanwhile are matched as they come.
  int SetFilter(std::wstring_view query);
  bool Filtered() const { return !m_query.empty(); }
  bool Shown(ItemId recording) const;
  int ShownCount() const { return Filtered() ? m_shown : m_totals.total; }
  // The rows as the list shows them: the top item, then each shown day followed by its
  // shown recordings, newest first.
  std::vector<ItemId> Rows() const;
  // The recording with exactly this name and time; of equal ones, the earliest inserted
  // (the store acts on the first in file order, which the start-up fill follows).
  ItemId Find(const std::wstring& name, const std::wstring& time) const;
  // The recording with this name, time and file, as the store tells one record from another.
  ItemId Find(const CRecordItem& record) const;

  ItemId Top() const { return kTopId; }
  std::optional<Kind> KindOf(ItemId item) const;
  const std::vector<ItemId>& Days() const { return m_dayOrder; }
  // Newest first; empty for anything but a day.
  std::vector<ItemId> RecordingsOf(ItemId day) const;
  ItemId DayOf(ItemId recording) const;
  const CRecordItem* Record(ItemId recording) const;
  Totals GetTotals() const { return m_totals; }

  // Texts of the rows. `now` is the present, seconds since 1970 UTC.
  std::wstring TopText() const;    // "Total 3 records"; while searching "2 of 3 records"
  std::wstring BadgeText() const;  // "2 new"; empty when nothing is new (no badge)
  // The top row's line: TopText and, beside the count, the recordings' size in all
  // ("Total 3 records, 1.2 MB"); while searching TopText alone.
  std::wstring CountLine() const;
  // Bytes as Explorer counts them (1 KB = 1024 bytes): "812 bytes", "9.5 KB", "12 MB".
  static std::wstring SizeText(std::uint64_t bytes);
  std::wstring DayText(ItemId day, std::int64_t now) const;
  std::wstring PartnerText(const CRecordItem& record) const;
  std::wstring StartTimeText(const CRecordItem& record) const;  // "PM 01:02:05"
  static std::wstring DurationText(std::int32_t seconds);       // "   01:02:05"
  // The note on one line, as the list shows it beside the partner: each run of blanks and
  // line breaks as one space.
  static std::wstring NoteLine(const std::wstring& note);
  // What a screen reader says for a row: for a recording its day, partner, direction,
  // start, duration, new or seen, and its note.
  std::wstring RowName(ItemId item, std::int64_t now) const;
 private:
  static constexpr ItemId kTopId = 1;

  struct Entry {
    std::int64_t time;
    std::uint64_t order;  // insertion order, which breaks ties between equal times
    ItemId id;
  };
  struct Day {
    std::int64_t time = 0;  // one moment of that day
    std::int64_t dateKey = 0;
    std::vector<Entry> recordings;  // newest first once sorted
    bool unsorted = false;
  };
  struct Recording {
    CRecordItem record;
    ItemId day = 0;  // 0 while the slot holds no recording
    std::uint64_t order = 0;
    bool shown = true;  // matches the search
    std::uint64_t bytes = 0;
    // The full names of the partners as the search last read them (see m_partnerRound).
    std::wstring partner;
    std::uint32_t partnerRound = 0;
  };

  static bool NewerFirst(const Entry& a, const Entry& b);
  static std::size_t FindKey(const std::wstring& name, const std::wstring& time);
  ItemId FindWith(const std::wstring& name, const std::wstring& time, const std::wstring* file) const;
  const Recording* RecordingAt(ItemId id) const;
  Recording* RecordingAt(ItemId id);
  std::int64_t DateKey(std::int64_t utcSeconds) const;
  ItemId DayFor(std::int64_t time, bool& made);
  bool Matches(Recording& rec);

  LocalTimeFn m_localTime;
  FormatNamesFn m_formatNames;
  FileSizeFn m_fileSize;
  ItemId m_nextId = kTopId + 1;
  std::uint64_t m_nextOrder = 0;
  bool m_filling = false;
  Totals m_totals;
  std::wstring m_query;  // folded; empty when not searching
  int m_shown = 0;       // recordings matching m_query
  // Full names are read once per search (the contact directory may learn names at any
  // time; a new search reads them again), not at every keystroke.
  std::uint32_t m_partnerRound = 1;
  std::vector<ItemId> m_dayOrder;
  std::unordered_map<ItemId, Day> m_days;
  std::unordered_map<std::int64_t, ItemId> m_dayByDate;
  // Indexed by id; ids are handed out in order, so this stays dense (day ids leave a gap).
  std::vector<Recording> m_recordings;
  // Hash of (name, time); built by the first Find, so a start-up fill does not pay for it.
  mutable std::unordered_multimap<std::size_t, ItemId> m_byKey;
  mutable bool m_indexed = false;
};

}  // namespace tovik
