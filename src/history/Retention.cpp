#include "history/Retention.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "base/Text.h"

namespace tovik {

namespace {
constexpr std::int64_t kDay = 86400;

bool SameFile(const std::wstring& a, const std::wstring& b) {
  // Windows paths compare without case.
  return !a.empty() && FoldCase(a) == FoldCase(b);
}
}  // namespace

int KeepDaysFrom(std::int64_t stored) {
  if (stored < kKeepDaysMin) return kKeepDaysMin;
  if (stored > kKeepDaysMax) return kKeepDaysMax;
  return static_cast<int>(stored);
}

FileLook LookAtFile(const std::wstring& file) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path path(file);
  const fs::file_status status = fs::status(path, ec);
  if (!ec && fs::is_regular_file(status)) {
    const auto written = fs::last_write_time(path, ec);
    if (ec) return {};
    const auto sys = std::chrono::file_clock::to_sys(written);
    return {FileLook::State::Present,
            std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count()};
  }
  // Not there: gone only when its folder answers; a share or drive that is away is not.
  std::error_code folderError;
  if (fs::status(path, ec).type() == fs::file_type::not_found && path.has_parent_path() &&
      fs::is_directory(path.parent_path(), folderError) && !folderError)
    return {FileLook::State::Gone, 0};
  return {};
}

std::vector<RetentionChoice> ChooseOldRecordings(const std::vector<CRecordItem>& records, int keepDays,
                                                 std::int64_t now, const std::wstring& runningFile,
                                                 const LookAtFileFn& look) {
  std::vector<RetentionChoice> out;
  const std::int64_t limit = now - static_cast<std::int64_t>(KeepDaysFrom(keepDays)) * kDay;
  for (const CRecordItem& r : records) {
    if (r.isNew || SameFile(r.file, runningFile) || r.file.empty()) continue;
    // A start the record does not hold is no age.
    const std::wstring time = TrimW(r.time);
    if (time.empty() || time.find_first_not_of(L"-0123456789") != std::wstring::npos) continue;
    const std::int64_t start = ParseLeadingInt64(time);
    if (start <= 0 || start >= limit) continue;
    const FileLook f = look(r.file);
    if (f.state == FileLook::State::Unreachable) continue;
    if (f.state == FileLook::State::Present && f.modified >= limit) continue;
    out.push_back({r, f.state == FileLook::State::Present});
  }
  return out;
}

namespace {

// The files of the records that stay (and the running one), by LeafKey: a file is asked of
// the file system only for the few that could name it, not for every record.
using FilesByLeaf = std::unordered_map<std::wstring, std::vector<std::wstring>>;

FilesByLeaf IndexFiles(const std::vector<CRecordItem>& records, const std::wstring& runningFile) {
  FilesByLeaf index;
  for (const CRecordItem& r : records)
    if (!r.file.empty()) index[LeafKey(r.file)].push_back(r.file);
  if (!runningFile.empty()) index[LeafKey(runningFile)].push_back(runningFile);
  return index;
}

std::optional<std::wstring> Recyclable(const std::wstring& file, const FilesByLeaf& others,
                                       const RetentionPorts& ports) {
  const std::optional<std::wstring> own = OwnRecording(file, ports.own);
  if (!own) return std::nullopt;
  for (const std::wstring& key : {LeafKey(file), LeafKey(*own)}) {
    const auto it = others.find(key);
    if (it != others.end() && NamedByAny(*own, file, it->second, ports.own.resolve)) return std::nullopt;
  }
  if (ports.binTakes && !ports.binTakes(*own)) return std::nullopt;
  return own;
}

}  // namespace

std::optional<std::wstring> FileToRecycle(const std::wstring& file, const std::vector<CRecordItem>& remaining,
                                          const std::wstring& runningFile, const RetentionPorts& ports) {
  return Recyclable(file, IndexFiles(remaining, runningFile), ports);
}

std::vector<CRecordItem> RunRetention(CRecordStore& store, int keepDays, std::int64_t now,
                                      const std::wstring& runningFile, const RetentionPorts& ports) {
  std::vector<CRecordItem> records;
  for (int i = 0, n = store.GetCount(); i < n; ++i) {
    CRecordItem r;
    if (store.GetRecord(i, r)) records.push_back(std::move(r));
  }
  const std::vector<RetentionChoice> chosen = ChooseOldRecordings(records, keepDays, now, runningFile, ports.look);
  const auto key = [](const CRecordItem& r) { return r.name + L'\x1f' + r.time + L'\x1f' + r.file; };
  std::unordered_set<std::wstring> chosenKeys;
  for (const RetentionChoice& c : chosen) chosenKeys.insert(key(c.record));
  // The records that stay whatever this pass does: a file any of them names stays too.
  std::vector<CRecordItem> staying;
  for (const CRecordItem& r : records)
    if (!chosenKeys.count(key(r))) staying.push_back(r);
  const FilesByLeaf others = IndexFiles(staying, runningFile);
  // Judged before anything moves: two chosen records may name one file.
  std::vector<std::optional<std::wstring>> targets;
  for (const RetentionChoice& c : chosen)
    targets.push_back(c.recycleFile ? Recyclable(c.record.file, others, ports) : std::nullopt);

  std::unordered_set<std::wstring> recycled;  // resolved paths, case folded
  std::vector<CRecordItem> removed;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const RetentionChoice& c = chosen[i];
    if (c.recycleFile) {
      if (!targets[i]) continue;  // not ours, needed by another record, or the bin would not take it
      if (!recycled.count(FoldCase(*targets[i]))) {
        if (!ports.recycle || !ports.recycle(*targets[i])) continue;
        recycled.insert(FoldCase(*targets[i]));
      }
    }
    // Unsaved still counts: the record is gone from memory and the next save writes it.
    if (store.DeleteRecord(c.record, RecordCause::Retention) != StoreResult::Unchanged) removed.push_back(c.record);
  }
  return removed;
}

bool RetentionDue(std::int64_t lastPass, std::int64_t now) { return now < lastPass || now - lastPass >= kDay; }

}  // namespace tovik
