#include "history/RecordingJournal.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "audio/format/RecordingFormat.h"
#include "base/DurableFile.h"
#include "base/FsPath.h"
#include "base/Text.h"

namespace tovik {
namespace fs = std::filesystem;

namespace {

// One value per line: the breaks and the escape character itself are escaped.
std::string Escape(const std::wstring& value) {
  std::string out;
  for (char c : WideToUtf8(value)) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c; break;
    }
  }
  return out;
}

std::wstring Unescape(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\\' && i + 1 < value.size()) {
      const char n = value[++i];
      c = n == 'n' ? '\n' : (n == 'r' ? '\r' : n);
    }
    out += c;
  }
  return Utf8ToWide(out);
}

// A journal is a few lines; anything longer is not one. The kept ones are a few journals.
constexpr std::size_t kLargestJournal = 64 * 1024;
constexpr std::size_t kLargestKept = 1024 * 1024;

// Missing: no such file. Read: its bytes. Failed: there, but not readable now.
FileRead ReadSmallFile(const fs::path& p, std::size_t largest, std::string& bytes) {
  if (p.empty()) return FileRead::Missing;
  return ReadFileBytes(p, bytes, largest);
}

bool HistoryHoldsFile(CRecordStore& store, const std::wstring& file) {
  const int count = store.GetCount();
  for (int i = 0; i < count; ++i) {
    CRecordItem r;
    if (store.GetRecord(i, r) && r.file == file) return true;
  }
  return false;
}

}  // namespace

CRecordingJournal::CRecordingJournal(const std::wstring& dataFolder) {
  if (dataFolder.empty()) return;
  m_path = PathFromWide(dataFolder) / PathFromWide(kFileName);
  m_keptPath = PathFromWide(dataFolder) / PathFromWide(kKeptFileName);
  m_foldersPath = PathFromWide(dataFolder) / PathFromWide(kFoldersFileName);
}

std::string CRecordingJournal::Format(const CRecordItem& r) {
  std::string text = "file=" + Escape(r.file) + "\nname=" + Escape(r.name) + "\ntype=" + std::to_string(r.type) +
                     "\ntime=" + Escape(r.time) + "\n";
  if (r.duration != 0) text += "duration=" + std::to_string(r.duration) + "\n";
  if (!r.isNew) text += "new=false\n";
  if (!r.note.empty()) text += "note=" + Escape(r.note) + "\n";
  return text;
}

CRecordItem CRecordingJournal::Parse(std::string_view text) {
  CRecordItem r;
  r.isNew = true;
  r.duration = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq);
    const std::string_view value = line.substr(eq + 1);
    if (key == "file") r.file = Unescape(value);
    else if (key == "name") r.name = Unescape(value);
    else if (key == "time") r.time = Unescape(value);
    else if (key == "type") r.type = static_cast<std::int32_t>(std::strtol(std::string(value).c_str(), nullptr, 10));
    else if (key == "duration") r.duration = static_cast<std::int32_t>(std::strtol(std::string(value).c_str(), nullptr, 10));
    else if (key == "new") r.isNew = value != "false";
    else if (key == "note") r.note = Unescape(value);
  }
  return r;
}

bool CRecordingJournal::Begin(const CRecordItem& recording) {
  if (m_path.empty()) return false;
  const std::size_t slash = recording.file.find_last_of(L"\\/");
  if (slash != std::wstring::npos) AddRecordedFolder(recording.file.substr(0, slash));
  // Written beside the journal, on the disk, then renamed over it: the journal is either
  // the old one or the new one whole.
  return ReplaceFile(m_path, Format(recording));
}

std::vector<std::wstring> CRecordingJournal::RecordedFolders() const {
  std::vector<std::wstring> folders;
  std::string bytes;
  if (ReadSmallFile(m_foldersPath, kLargestKept, bytes) != FileRead::Read) return folders;
  for (const std::wstring& line : Split(Utf8ToWide(bytes), L"\n"))
    if (!line.empty()) folders.push_back(Unescape(WideToUtf8(line)));
  return folders;
}

bool CRecordingJournal::AddRecordedFolder(const std::wstring& folder) {
  if (m_foldersPath.empty() || folder.empty()) return false;
  std::string bytes;
  // A list that is there but cannot be read now is not replaced by one folder.
  if (ReadSmallFile(m_foldersPath, kLargestKept, bytes) == FileRead::Failed) return false;
  for (const std::wstring& known : RecordedFolders())
    if (FoldCase(known) == FoldCase(folder)) return true;
  return ReplaceFile(m_foldersPath, bytes + Escape(folder) + "\n");
}

bool CRecordingJournal::End() {
  if (m_path.empty()) return false;
  std::error_code ec;
  fs::remove(m_path, ec);
  return !ec;
}

std::optional<CRecordItem> CRecordingJournal::Read() const {
  std::string bytes;
  if (ReadSmallFile(m_path, kLargestJournal, bytes) != FileRead::Read) return std::nullopt;
  return Parse(bytes);
}

bool CRecordingJournal::Unreadable() const {
  std::string bytes;
  return ReadSmallFile(m_path, kLargestJournal, bytes) == FileRead::Failed;
}

bool CRecordingJournal::KeptUnreadable() const {
  std::string bytes;
  return ReadSmallFile(m_keptPath, kLargestKept, bytes) == FileRead::Failed;
}

// One journal after another, a blank line between them (a value holds no line break).
std::vector<CRecordItem> CRecordingJournal::ReadKept() const {
  std::vector<CRecordItem> kept;
  std::string bytes;
  if (ReadSmallFile(m_keptPath, kLargestKept, bytes) != FileRead::Read) return kept;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const std::size_t end = rest.find("\n\n");
    const std::string_view one = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    if (one.find_first_not_of('\n') != std::string_view::npos) kept.push_back(Parse(one));
  }
  return kept;
}

bool CRecordingJournal::Keep(const std::vector<CRecordItem>& kept) {
  if (m_keptPath.empty()) return false;
  if (kept.empty()) {
    std::error_code ec;
    fs::remove(m_keptPath, ec);
    return !ec;
  }
  std::string bytes;
  for (const CRecordItem& r : kept) bytes += Format(r) + "\n";
  return ReplaceFile(m_keptPath, bytes);
}

namespace {

struct Entered {
  RecoveryResult result = RecoveryResult::None;
  bool done = false;  // nothing is left for a later start: its journal may go
};

// One journal's recording, entered into the history when its file can be measured.
Entered EnterRecording(CRecordItem record, CRecordStore& store) {
  if (record.file.empty()) return {RecoveryResult::Discarded, true};
  if (HistoryHoldsFile(store, record.file)) return {RecoveryResult::Known, true};
  const fs::path file = PathFromWide(record.file);
  std::error_code ec;
  const bool exists = fs::exists(file, ec);
  if (ec) return {RecoveryResult::Kept, false};
  if (!exists) {
    // Given up only when its folder is there; a drive not mounted yet shows no folder.
    const bool folderThere = fs::is_directory(file.parent_path(), ec) && !ec;
    return folderThere ? Entered{RecoveryResult::Discarded, true} : Entered{RecoveryResult::Kept, false};
  }
  // By the file's format; a name without a known extension is read as MP3, as every
  // recording was before there was a choice.
  const RecordingFormat* format = FormatOfFile(record.file);
  if (format == nullptr) format = &FormatOf(RecordingFormatId::Mp3);
  const std::optional<RecordingExtent> extent = format->recover(file);
  // There but not readable now (another program holds it): the next start looks again.
  if (!extent) return {RecoveryResult::Kept, false};
  if (extent->units == 0) return {RecoveryResult::Discarded, true};
  record.duration = extent->WholeSeconds();
  record.isNew = true;
  record.note.clear();
  const StoreResult saved = store.AddRecord(record, RecordCause::Recovered);
  // A record kept in memory only is written by the next save; the journal stays until the
  // file holds it, and the test above keeps a later start from entering it twice.
  const bool done = saved == StoreResult::Saved || saved == StoreResult::Unchanged;
  return {saved == StoreResult::Unchanged ? RecoveryResult::Known : RecoveryResult::Recovered, done};
}

}  // namespace

RecoveryReport RecoverRecording(CRecordingJournal& journal, CRecordStore& store) {
  RecoveryReport report;
  // A journal that is there but cannot be opened now is no empty one: it is left as it is
  // for the next start. Kept ones that cannot be read are not replaced either.
  const bool keptReadable = !journal.KeptUnreadable();
  std::vector<CRecordItem> kept;
  auto keep = [&kept](const CRecordItem& r) {
    // A start cut off between keeping the last run's journal and removing it names it twice.
    for (const CRecordItem& k : kept)
      if (k.file == r.file) return;
    kept.push_back(r);
  };
  // The older ones first, so the history takes them in the order they were recorded.
  const std::vector<CRecordItem> earlier = keptReadable ? journal.ReadKept() : std::vector<CRecordItem>();
  for (const CRecordItem& r : earlier) {
    const Entered e = EnterRecording(r, store);
    if (e.result == RecoveryResult::Recovered) ++report.recovered;
    if (!e.done) keep(r);
  }
  const std::optional<CRecordItem> left = journal.Read();
  if (!left && journal.Unreadable()) report.last = RecoveryResult::Kept;
  Entered last;
  if (left) {
    last = EnterRecording(*left, store);
    report.last = last.result;
    if (last.result == RecoveryResult::Recovered) ++report.recovered;
    if (last.result == RecoveryResult::Kept) keep(*left);
  }
  // The kept ones are on disk before the last run's journal goes: never in neither place.
  const bool keptSaved = keptReadable && ((earlier.empty() && kept.empty()) || journal.Keep(kept));
  if (left && (last.done || (last.result == RecoveryResult::Kept && keptSaved))) journal.End();
  report.kept = static_cast<int>(kept.size());
  return report;
}

std::wstring RecoveredText(int count) {
  return count == 1 ? std::wstring(L"1 recording recovered") : std::to_wstring(count) + L" recordings recovered";
}

void CJournalFollowsHistory::OnRecordingFinished(const FinishedRecording& finished) {
  if (finished.result != StoreResult::Saved) return;
  // Only the journal of this recording: one naming another file is not this one's to end.
  if (const std::optional<CRecordItem> named = m_journal.Read(); named && named->file != finished.record.file) return;
  m_journal.End();
}

}  // namespace tovik
