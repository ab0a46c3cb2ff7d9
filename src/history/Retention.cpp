#include "history/Retention.h"

#include <chrono>
#include <filesystem>
#include <system_error>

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

std::vector<CRecordItem> RunRetention(CRecordStore& store, int keepDays, std::int64_t now,
                                      const std::wstring& runningFile, const RetentionPorts& ports) {
  std::vector<CRecordItem> records;
  for (int i = 0, n = store.GetCount(); i < n; ++i) {
    CRecordItem r;
    if (store.GetRecord(i, r)) records.push_back(std::move(r));
  }
  std::vector<CRecordItem> removed;
  for (const RetentionChoice& c : ChooseOldRecordings(records, keepDays, now, runningFile, ports.look)) {
    if (c.recycleFile && (!ports.recycle || !ports.recycle(c.record.file))) continue;
    // Unsaved still counts: the record is gone from memory and the next save writes it.
    if (store.DeleteRecord(c.record) != StoreResult::Unchanged) removed.push_back(c.record);
  }
  return removed;
}

bool RetentionDue(std::int64_t lastPass, std::int64_t now) { return now < lastPass || now - lastPass >= kDay; }

}  // namespace tovik
