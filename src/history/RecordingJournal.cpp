#include "history/RecordingJournal.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "audio/engine/Mp3Frames.h"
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

std::FILE* OpenForWriting(const fs::path& p) {
#ifdef _WIN32
  return _wfopen(p.c_str(), L"wb");
#else
  return std::fopen(p.c_str(), "wb");
#endif
}

// The bytes must be on disk before the rename gives them the journal's name; otherwise a
// power cut could leave the name on an empty file.
bool WriteDurably(const fs::path& p, const std::string& bytes) {
  std::FILE* f = OpenForWriting(p);
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0;
#ifdef _WIN32
  ok = ok && _commit(_fileno(f)) == 0;
#else
  ok = ok && fsync(fileno(f)) == 0;
#endif
  return std::fclose(f) == 0 && ok;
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
  if (!dataFolder.empty()) m_path = PathFromWide(dataFolder) / PathFromWide(kFileName);
}

std::string CRecordingJournal::Format(const CRecordItem& r) {
  return "file=" + Escape(r.file) + "\nname=" + Escape(r.name) + "\ntype=" + std::to_string(r.type) +
         "\ntime=" + Escape(r.time) + "\n";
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
  }
  return r;
}

bool CRecordingJournal::Begin(const CRecordItem& recording) {
  if (m_path.empty()) return false;
  fs::path temp = m_path;
  temp += ".tmp";
  std::error_code ec;
  if (!WriteDurably(temp, Format(recording))) {
    fs::remove(temp, ec);
    return false;
  }
  fs::rename(temp, m_path, ec);
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

bool CRecordingJournal::End() {
  if (m_path.empty()) return false;
  std::error_code ec;
  fs::remove(m_path, ec);
  return !ec;
}

std::optional<CRecordItem> CRecordingJournal::Read() const {
  std::error_code ec;
  if (m_path.empty() || !fs::exists(m_path, ec)) return std::nullopt;
  std::ifstream in(m_path, std::ios::binary);
  // A journal is a few lines; anything longer is not one.
  constexpr std::size_t kLargestJournal = 64 * 1024;
  if (in) {
    std::string bytes(kLargestJournal, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return Parse(bytes);
  }
  return CRecordItem{};
}

RecoveryResult RecoverRecording(CRecordingJournal& journal, CRecordStore& store) {
  const std::optional<CRecordItem> left = journal.Read();
  if (!left) return RecoveryResult::None;
  CRecordItem record = *left;
  if (!record.file.empty() && HistoryHoldsFile(store, record.file)) {
    journal.End();
    return RecoveryResult::Known;
  }
  const std::optional<Mp3Extent> extent =
      record.file.empty() ? std::nullopt : MeasureAndTrimMp3File(PathFromWide(record.file));
  if (!extent || extent->frames == 0) {
    journal.End();
    return RecoveryResult::Discarded;
  }
  record.duration = extent->WholeSeconds();
  record.isNew = true;
  record.note.clear();
  const StoreResult saved = store.AddRecord(record);
  // A record kept in memory only is written by the next save; the journal stays until the
  // file holds it, and the test above keeps a later start from entering it twice.
  if (saved == StoreResult::Saved || saved == StoreResult::Unchanged) journal.End();
  return saved == StoreResult::Unchanged ? RecoveryResult::Known : RecoveryResult::Recovered;
}

}  // namespace tovik
