/*
 * Holds the history tree: a top row, one day item per local date, and under each day its
 * recordings newest first. It also keeps the totals, the text filter and the spoken row names.
 * Days and recordings take ids from the one counter m_nextId, and m_recordings is indexed by id.
 * Slots taken by days, and removed recordings, keep day 0, which is how RecordingAt tells a live
 * recording. Each day's list stays sorted by NewerFirst on every insert, except between BeginFill
 * and EndFill, when rows are appended and sorted once. The name-and-time index is built on the
 * first Find and kept up by later inserts and removes.
 */
#include "history/HistoryTree.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <utility>

#include "base/FsPath.h"
#include "base/Text.h"

namespace tovik {
namespace {

// Every moment the conversion refuses shares one day item, so no record is dropped.
constexpr std::int64_t kNoDate = INT64_MIN;

// The key is (year*100 + month)*100 + day, so day 7 of month 3 adds 307 to the year times 10000,
// and later dates give greater keys.
std::int64_t KeyOf(const LocalTime& t) {
  return (std::int64_t{t.year} * 100 + t.month) * 100 + t.day;
}

// Widens byte by byte; it is fed only the ASCII that snprintf writes below.
std::wstring Ascii(const char* s) {
  std::wstring out;
  for (; *s; ++s) out += static_cast<wchar_t>(static_cast<unsigned char>(*s));
  return out;
}

}  // namespace

std::optional<LocalTime> SystemLocalTime(std::int64_t utcSeconds) {
  const std::time_t t = static_cast<std::time_t>(utcSeconds);
  // Where time_t is narrower than 64 bits, a value that does not survive the cast is refused
  // rather than wrapped.
  if (static_cast<std::int64_t>(t) != utcSeconds) return std::nullopt;
  std::tm tm{};
#ifdef _WIN32
  if (localtime_s(&tm, &t) != 0) return std::nullopt;
#else
  if (!localtime_r(&t, &tm)) return std::nullopt;
#endif
  // tm_year counts from 1900 and tm_mon from 0.
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// An empty localTime or fileSize falls back to the system's; formatNames may stay empty, and then
// partner names are neither searched nor shown.
CHistoryTreeModel::CHistoryTreeModel(std::int64_t createdAt, LocalTimeFn localTime, FormatNamesFn formatNames,
                                     FileSizeFn fileSize)
    : m_localTime(localTime ? std::move(localTime) : LocalTimeFn(SystemLocalTime)),
      m_formatNames(std::move(formatNames)),
      m_fileSize(fileSize ? std::move(fileSize) : FileSizeFn(FileSizeOnDisk)) {
  bool made = false;
  // The creation moment's day exists before any recording is inserted.
  DayFor(createdAt, made);
}

std::int64_t CHistoryTreeModel::DateKey(std::int64_t utcSeconds) const {
  const auto t = m_localTime(utcSeconds);
  // Every moment the clock refuses lands on the single kNoDate day.
  return t ? KeyOf(*t) : kNoDate;
}

CHistoryTreeModel::ItemId CHistoryTreeModel::DayFor(std::int64_t time, bool& made) {
  const std::int64_t key = DateKey(time);
  if (const auto it = m_dayByDate.find(key); it != m_dayByDate.end()) {
    made = false;
    return it->second;
  }
  const ItemId id = m_nextId++;
  Day& day = m_days[id];
  // A day keeps the first moment seen on its date; DayText later names the day from that moment.
  day.time = time;
  day.dateKey = key;
  m_dayByDate.emplace(key, id);
  m_dayOrder.push_back(id);
  made = true;
  return id;
}

bool CHistoryTreeModel::NewerFirst(const Entry& a, const Entry& b) {
  // Newer times come first, and equal times keep their insertion order; this is the strict
  // ordering that sort and lower_bound need.
  return a.time != b.time ? a.time > b.time : a.order < b.order;
}

std::size_t CHistoryTreeModel::FindKey(const std::wstring& name, const std::wstring& time) {
  // Only a hash: Find compares the texts themselves.
  const std::size_t h = std::hash<std::wstring>{}(name);
  // Equal name and time always give equal keys, but different pairs may share a key.
  return h ^ (std::hash<std::wstring>{}(time) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

const CHistoryTreeModel::Recording* CHistoryTreeModel::RecordingAt(ItemId id) const {
  // Ids past the end, and slots whose day is 0, are no recordings.
  if (id >= m_recordings.size() || m_recordings[id].day == 0) return nullptr;
  return &m_recordings[id];
}

CHistoryTreeModel::Recording* CHistoryTreeModel::RecordingAt(ItemId id) {
  return const_cast<Recording*>(std::as_const(*this).RecordingAt(id));
}

void CHistoryTreeModel::BeginFill() { m_filling = true; }

void CHistoryTreeModel::EndFill() {
  m_filling = false;
  for (auto& [id, day] : m_days) {
    // Only days flagged during the fill are sorted.
    if (!day.unsorted) continue;
    std::sort(day.recordings.begin(), day.recordings.end(), NewerFirst);
    day.unsorted = false;
  }
}

CHistoryTreeModel::Inserted CHistoryTreeModel::InsertRecord(const CRecordItem& record) {
  return InsertRecord(CRecordItem(record));
}

CHistoryTreeModel::Inserted CHistoryTreeModel::InsertRecord(CRecordItem&& record) {
  Inserted result;
  // The leading number of the record's time is the moment used for the day and the order.
  const std::int64_t time = ParseLeadingInt64(record.time);
  result.day = DayFor(time, result.newDay);
  result.recording = m_nextId++;
  const std::uint64_t order = m_nextOrder++;
  // Before the first Find the index does not exist yet, and FindWith builds it whole.
  if (m_indexed) m_byKey.emplace(FindKey(record.name, record.time), result.recording);
  ++m_totals.total;
  if (record.isNew) ++m_totals.fresh;
  // Growing to id + 1 also leaves day 0 in the slots of any day ids taken in between.
  m_recordings.resize(result.recording + 1);
  Recording& added = m_recordings[result.recording];
  added = Recording{};
  added.bytes = record.file.empty() ? 0 : m_fileSize(record.file);
  m_totals.bytes += added.bytes;
  added.record = std::move(record);
  added.day = result.day;
  added.order = order;
  // The shown flag and m_shown are kept only while a filter is active.
  if (Filtered() && (added.shown = Matches(added))) ++m_shown;

  Day& day = m_days[result.day];
  const Entry entry{time, order, result.recording};
  if (m_filling) {
    // Sorted once at EndFill: a day of many recordings would otherwise cost n^2.
    if (!day.recordings.empty() && !day.unsorted) day.unsorted = !NewerFirst(day.recordings.back(), entry);
    day.recordings.push_back(entry);
    return result;
  }
  const auto at = std::lower_bound(day.recordings.begin(), day.recordings.end(), entry, NewerFirst);
  // after names the recording just above the new one; when the new one goes first, after keeps
  // Inserted's own value.
  if (at != day.recordings.begin()) result.after = std::prev(at)->id;
  day.recordings.insert(at, entry);
  return result;
}

bool CHistoryTreeModel::RemoveRecording(ItemId recording) {
  Recording* found = RecordingAt(recording);
  if (!found) return false;
  Recording& rec = *found;
  Day& day = m_days[rec.day];
  auto& list = day.recordings;
  const Entry key{ParseLeadingInt64(rec.record.time), rec.order, recording};
  // While a day is unsorted, binary search cannot work, so it is searched entry by entry.
  auto at = day.unsorted ? std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.id == recording; })
                         : std::lower_bound(list.begin(), list.end(), key, NewerFirst);
  // lower_bound gives a position, so the id is checked before erasing.
  if (at != list.end() && at->id == recording) list.erase(at);

  if (m_indexed) {
    const auto [first, last] = m_byKey.equal_range(FindKey(rec.record.name, rec.record.time));
    for (auto k = first; k != last; ++k) {
      if (k->second != recording) continue;
      m_byKey.erase(k);
      break;
    }
  }
  --m_totals.total;
  if (rec.record.isNew) --m_totals.fresh;
  m_totals.bytes -= rec.bytes;
  if (Filtered() && rec.shown) --m_shown;
  // Day 0 marks the slot as gone; the id is not reused, because m_nextId only grows.
  rec = Recording{};
  return true;
}

bool CHistoryTreeModel::SetNote(ItemId recording, std::wstring note) {
  Recording* rec = RecordingAt(recording);
  if (!rec) return false;
  rec->record.note = std::move(note);
  if (Filtered()) {
    const bool was = rec->shown;
    rec->shown = Matches(*rec);
    // Changes m_shown by the difference: a row that was shown and no longer matches takes away 1.
    m_shown += static_cast<int>(rec->shown) - static_cast<int>(was);
  }
  return true;
}

bool CHistoryTreeModel::SetFile(ItemId recording, std::wstring file) {
  Recording* rec = RecordingAt(recording);
  if (!rec) return false;
  rec->record.file = std::move(file);
  // The size is measured again for the new file and replaces the old one in the total.
  m_totals.bytes -= rec->bytes;
  rec->bytes = rec->record.file.empty() ? 0 : m_fileSize(rec->record.file);
  m_totals.bytes += rec->bytes;
  return true;
}

// Partner names are computed only when the name and note fail to match. They are cached per
// m_partnerRound, which grows each time filtering starts from an empty query.
bool CHistoryTreeModel::Matches(Recording& rec) {
  if (ContainsFolded(rec.record.name, m_query) || ContainsFolded(rec.record.note, m_query)) return true;
  if (!m_formatNames) return false;
  if (rec.partnerRound != m_partnerRound) {
    rec.partner = m_formatNames(rec.record.name);
    rec.partnerRound = m_partnerRound;
  }
  return ContainsFolded(rec.partner, m_query);
}

int CHistoryTreeModel::SetFilter(std::wstring_view query) {
  std::wstring folded = FoldCase(TrimW(query));
  if (folded == m_query) return ShownCount();
  // Typing on: whatever holds the longer text holds the shorter one too.
  const bool narrowing = !m_query.empty() && folded.find(m_query) != std::wstring::npos;
  if (m_query.empty()) ++m_partnerRound;
  m_query = std::move(folded);
  // Counted again from zero: when narrowing, hidden rows are skipped and only shown rows are
  // checked again.
  m_shown = 0;
  for (Recording& rec : m_recordings) {
    if (!rec.day) continue;
    if (m_query.empty()) {
      rec.shown = true;
      continue;
    }
    if (narrowing && !rec.shown) continue;
    rec.shown = Matches(rec);
    m_shown += rec.shown ? 1 : 0;
  }
  return ShownCount();
}

bool CHistoryTreeModel::Shown(ItemId recording) const {
  const Recording* rec = RecordingAt(recording);
  return rec && (!Filtered() || rec->shown);
}

std::vector<CHistoryTreeModel::ItemId> CHistoryTreeModel::Rows() const {
  std::vector<ItemId> rows;
  rows.reserve(static_cast<size_t>(ShownCount()) + m_dayOrder.size() + 1);
  // Rows list the top, then each day in creation order with its shown recordings; while filtering,
  // a day with none is dropped again.
  rows.push_back(kTopId);
  for (const ItemId id : m_dayOrder) {
    const size_t mark = rows.size();
    rows.push_back(id);
    for (const Entry& e : m_days.at(id).recordings)
      if (!Filtered() || m_recordings[e.id].shown) rows.push_back(e.id);
    if (Filtered() && rows.size() == mark + 1) rows.pop_back();
  }
  return rows;
}

bool CHistoryTreeModel::MarkSeen(ItemId recording) {
  Recording* rec = RecordingAt(recording);
  if (!rec) return false;
  if (rec->record.isNew) {
    rec->record.isNew = false;
    --m_totals.fresh;
  }
  return true;
}

CHistoryTreeModel::ItemId CHistoryTreeModel::Find(const std::wstring& name, const std::wstring& time) const {
  return FindWith(name, time, nullptr);
}

CHistoryTreeModel::ItemId CHistoryTreeModel::Find(const CRecordItem& record) const {
  return FindWith(record.name, record.time, &record.file);
}

CHistoryTreeModel::ItemId CHistoryTreeModel::FindWith(const std::wstring& name, const std::wstring& time,
                                                      const std::wstring* file) const {
  if (!m_indexed) {
    // The first Find indexes every live recording.
    m_byKey.reserve(static_cast<size_t>(m_totals.total));
    for (ItemId id = 0; id < m_recordings.size(); ++id)
      if (m_recordings[id].day)
        m_byKey.emplace(FindKey(m_recordings[id].record.name, m_recordings[id].record.time), id);
    m_indexed = true;
  }
  const auto [first, last] = m_byKey.equal_range(FindKey(name, time));
  ItemId best = 0;
  std::uint64_t bestOrder = 0;
  for (auto k = first; k != last; ++k) {
    const Recording& rec = m_recordings[k->second];
    if (rec.record.name != name || rec.record.time != time) continue;
    if (file && rec.record.file != *file) continue;
    // Of several records with the same name and time (and file, when given), the one inserted
    // first wins.
    if (!best || rec.order < bestOrder) {
      best = k->second;
      bestOrder = rec.order;
    }
  }
  return best;
}

std::optional<CHistoryTreeModel::Kind> CHistoryTreeModel::KindOf(ItemId item) const {
  if (item == kTopId) return Kind::Top;
  if (m_days.count(item)) return Kind::Day;
  if (RecordingAt(item)) return Kind::Recording;
  return std::nullopt;
}

std::vector<CHistoryTreeModel::ItemId> CHistoryTreeModel::RecordingsOf(ItemId day) const {
  std::vector<ItemId> out;
  const auto it = m_days.find(day);
  if (it == m_days.end()) return out;
  out.reserve(it->second.recordings.size());
  for (const Entry& e : it->second.recordings) out.push_back(e.id);
  return out;
}

CHistoryTreeModel::ItemId CHistoryTreeModel::DayOf(ItemId recording) const {
  const Recording* rec = RecordingAt(recording);
  return rec ? rec->day : 0;
}

const CRecordItem* CHistoryTreeModel::Record(ItemId recording) const {
  const Recording* rec = RecordingAt(recording);
  return rec ? &rec->record : nullptr;
}

std::wstring CHistoryTreeModel::TopText() const {
  // For example, "3 of 10 records".
  if (Filtered()) return std::to_wstring(m_shown) + L" of " + std::to_wstring(m_totals.total) + L" records";
  return L"Total " + std::to_wstring(m_totals.total) + L" records";
}

std::wstring CHistoryTreeModel::CountLine() const {
  // The size is left out while a filter is active.
  return Filtered() ? TopText() : TopText() + L", " + SizeText(m_totals.bytes);
}

std::wstring CHistoryTreeModel::SizeText(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_wstring(bytes) + L" bytes";
  static const wchar_t* const kUnits[] = {L"KB", L"MB", L"GB", L"TB"};
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  // Three figures at most: what would read "1000 KB" or more is said in the next unit.
  while (value >= 999.5 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  wchar_t buf[32];
  // One decimal below ten: "9.5 KB", "12 MB", "640 GB".
  std::swprintf(buf, 32, value < 9.95 ? L"%.1f %ls" : L"%.0f %ls", value, kUnits[unit]);
  return buf;
}

std::uint64_t CHistoryTreeModel::FileSizeOnDisk(const std::wstring& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(PathFromWide(file), ec);
  // A file that cannot be read counts as 0 bytes.
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

std::wstring CHistoryTreeModel::BadgeText() const {
  return m_totals.fresh > 0 ? std::to_wstring(m_totals.fresh) + L" new" : std::wstring();
}

std::wstring CHistoryTreeModel::DayText(ItemId day, std::int64_t now) const {
  const auto it = m_days.find(day);
  if (it == m_days.end()) return {};
  const auto d = m_localTime(it->second.time);
  if (!d) return {};  // a moment the clock can't show has no date to name
  // Today and Yesterday are only said within the same year and month; any other day shows its
  // digits.
  if (const auto today = m_localTime(now); today && today->year == d->year && today->month == d->month) {
    if (today->day == d->day) return L"Today";
    // Only the day before; a day after today (a clock set back) shows its date.
    if (today->day == d->day + 1) return L"Yesterday";
  }
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d->year, d->month, d->day);
  return Ascii(buf);
}

std::wstring CHistoryTreeModel::PartnerText(const CRecordItem& record) const {
  if (m_formatNames) {
    std::wstring names = m_formatNames(record.name);
    if (!names.empty()) return names;
  }
  // An empty name shows as "Null".
  return record.name.empty() ? std::wstring(L"Null") : record.name;
}

std::wstring CHistoryTreeModel::StartTimeText(const CRecordItem& record) const {
  const auto t = m_localTime(ParseLeadingInt64(record.time));
  if (!t) return {};
  // Hour 0 gives "AM 12", and hour 13 gives "PM 01".
  const int hour12 = t->hour % 12 == 0 ? 12 : t->hour % 12;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s %02d:%02d:%02d", t->hour < 12 ? "AM" : "PM", hour12, t->minute, t->second);
  return Ascii(buf);
}

std::wstring CHistoryTreeModel::DurationText(std::int32_t seconds) {
  // A damaged negative length shows as nothing recorded rather than as negative clock digits.
  const std::int32_t s = seconds < 0 ? 0 : seconds;
  char buf[32];
  // 3725 s gives "01:02:05" after three leading blanks, which RowName trims.
  std::snprintf(buf, sizeof buf, "   %02d:%02d:%02d", (s / 3600) % 24, (s / 60) % 60, s % 60);
  return Ascii(buf);
}

std::wstring CHistoryTreeModel::NoteLine(const std::wstring& note) {
  std::wstring line;
  line.reserve(note.size());
  bool gap = false;
  // Any run of blanks inside the note becomes one space, so "a\r\n\r\nb" gives "a b"; blanks at
  // the ends are dropped.
  for (const wchar_t c : TrimW(note)) {
    const bool blank = c == L' ' || c == L'\r' || c == L'\n' || c == L'\t';
    if (blank) {
      gap = true;
      continue;
    }
    if (gap && !line.empty()) line += L' ';
    gap = false;
    line += c;
  }
  return line;
}

std::wstring CHistoryTreeModel::RowName(ItemId item, std::int64_t now) const {
  const auto kind = KindOf(item);
  if (!kind) return {};
  if (*kind == Kind::Top) {
    const std::wstring badge = BadgeText();
    return badge.empty() ? CountLine() : CountLine() + L", " + badge;
  }
  if (*kind == Kind::Day) return DayText(item, now);
  const CRecordItem& rec = m_recordings[item].record;
  // For example: "Today, Ann, incoming, AM 09:15:00, 00:12:30, new, note: call back".
  std::wstring name = DayText(DayOf(item), now) + L", " + PartnerText(rec);
  // Only types 1 and 2 add a direction; any other type adds nothing.
  if (rec.type == 1) name += L", incoming";
  if (rec.type == 2) name += L", outgoing";
  name += L", " + StartTimeText(rec) + L", " + TrimW(DurationText(rec.duration));
  name += rec.isNew ? L", new" : L", seen";
  const std::wstring note = NoteLine(rec.note);
  if (!note.empty()) name += L", note: " + note;
  return name;
}

}  // namespace tovik
