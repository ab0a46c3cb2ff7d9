#include "history/RecordStore.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <system_error>

#include "base/DurableFile.h"
#include "base/FsPath.h"
#include "base/Text.h"
#include "history/RecordEvents.h"
#include "history/RecordingJournal.h"

static_assert(sizeof(pugi::char_t) == 1, "the store keeps its DOM in UTF-8 (pugixml without wchar mode)");

namespace tovik {
namespace fs = std::filesystem;

namespace {

// Keep the declaration so a loaded file keeps its own; drop white-space-only text; never
// read a DOCTYPE into the DOM, so no entity it declares is ever expanded.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration;
// Indentation grows with depth, so a deeply nested hand-made file would be written in
// quadratic size; beyond this depth the file is written without it.
constexpr unsigned kMaxIndentedDepth = 16;

constexpr const char* kValueNames[] = {"name", "time", "file", "type", "duration", "new", "note"};
constexpr std::string_view kLineBreak = "\r\n";
constexpr std::string_view kLineBreakMark = "alinedd";

fs::path ResolveHistoryPath(const std::wstring& path) {
  if (path.empty()) return {};
  const wchar_t last = path.back();
  fs::path p = PathFromWide(path);
  std::error_code ec;
  if (last == L'\\' || last == L'/') {
    p = PathFromWide(path + CRecordStore::kFileName);
  } else if (fs::is_directory(p, ec)) {
    p /= CRecordStore::kFileName;
  }
  return p.make_preferred();
}

std::int64_t SystemSeconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// "%Y%m%d%H%M%S" in UTC; empty when the moment has no four-digit year.
std::string FormatUtcStamp(std::int64_t secs) {
  using namespace std::chrono;
  constexpr std::int64_t kLast = 253402300799;  // 9999-12-31 23:59:59
  if (secs < 0 || secs > kLast) return {};
  const sys_seconds tp{seconds{secs}};
  const sys_days day = floor<days>(tp);
  const year_month_day ymd{day};
  const hh_mm_ss hms{tp - day};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02u%02u%02d%02d%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return buf;
}

std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  for (size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(s, pos, hit - pos);
    out.append(to);
  }
  out.append(s, pos, std::string::npos);
  return out;
}

// Characters XML 1.0 does not allow (C0 controls other than tab, LF, CR, and U+FFFE,
// U+FFFF) would make the whole file unreadable to a conforming parser; they become
// U+FFFD. The input is valid UTF-8.
std::string ToXmlText(const std::wstring& text) {
  const std::string in = WideToUtf8(text);
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      out += "\xEF\xBF\xBD";
    } else if (c == 0xEF && i + 2 < in.size() && static_cast<unsigned char>(in[i + 1]) == 0xBF &&
               (static_cast<unsigned char>(in[i + 2]) & 0xFE) == 0xBE) {
      out += "\xEF\xBF\xBD";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The text content of an element: all text below it, in document order. Walks without
// recursion, so nesting of any depth is safe.
std::string TextOf(pugi::xml_node element) {
  pugi::xml_node first = element.first_child();
  if (first && !first.next_sibling() && (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata))
    return first.value();
  std::string out;
  pugi::xml_node cur = first;
  while (cur) {
    if (cur.type() == pugi::node_pcdata || cur.type() == pugi::node_cdata) out += cur.value();
    if (cur.first_child()) {
      cur = cur.first_child();
      continue;
    }
    while (cur != element && !cur.next_sibling()) cur = cur.parent();
    if (cur == element) break;
    cur = cur.next_sibling();
  }
  return out;
}

bool SetText(pugi::xml_node element, const std::string& value) {
  if (!element.remove_children()) return false;
  if (value.empty()) return true;
  pugi::xml_node text = element.append_child(pugi::node_pcdata);
  return text && text.set_value(value.c_str());
}

pugi::xml_node ChildOrNew(pugi::xml_node parent, const char* name) {
  pugi::xml_node child = parent.child(name);
  return child ? child : parent.append_child(name);
}

// Stored text equals `key` (already converted by ToXmlText). Text that is not valid
// UTF-8 or holds characters XML forbids reads back altered, so it is compared the way
// the caller saw it.
bool SameText(const std::string& stored, const std::string& key) {
  if (stored == key) return true;
  const bool plain = std::all_of(stored.begin(), stored.end(), [](char ch) {
    const unsigned char c = static_cast<unsigned char>(ch);
    return c >= 0x20 && c < 0x80;
  });
  return !plain && ToXmlText(Utf8ToWide(stored)) == key;
}

void AddDeclaration(pugi::xml_document& doc) {
  pugi::xml_node decl = doc.prepend_child(pugi::node_declaration);
  if (!decl) return;
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  decl.append_attribute("standalone") = "no";
}

// The file is always written in UTF-8; a loaded declaration that names another encoding
// would make every reader, this store included, misread it.
void DeclareUtf8(pugi::xml_document& doc) {
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_declaration) continue;
    pugi::xml_attribute enc = n.attribute("encoding");
    if (enc && !EqualsNoCase(Utf8ToWide(enc.value()), L"UTF-8")) enc.set_value("UTF-8");
    return;
  }
}

class FileWriter : public pugi::xml_writer {
 public:
  explicit FileWriter(CFileWriter& f) : m_file(f) {}
  void write(const void* data, size_t size) override {
    if (m_ok && !m_file.Write(data, size)) m_ok = false;
  }
  bool ok() const { return m_ok; }

 private:
  CFileWriter& m_file;
  bool m_ok = true;
};

bool DeeperThan(const pugi::xml_document& doc, unsigned limit) {
  unsigned depth = 0;
  pugi::xml_node cur = doc.first_child();
  while (cur) {
    if (cur.first_child()) {
      if (++depth > limit) return true;
      cur = cur.first_child();
      continue;
    }
    while (cur && !cur.next_sibling()) {
      cur = cur.parent();
      if (cur == doc) return false;
      --depth;
    }
    if (cur) cur = cur.next_sibling();
  }
  return false;
}

bool WriteDocument(const pugi::xml_document& doc, CFileWriter& file) {
  FileWriter writer(file);
  const unsigned layout = DeeperThan(doc, kMaxIndentedDepth) ? pugi::format_raw : pugi::format_indent;
  doc.save(writer, "\t", layout | pugi::format_no_declaration, pugi::encoding_utf8);
  return writer.ok();
}

}  // namespace

CRecordStore::CRecordStore() : CRecordStore(Clock{}) {}

CRecordStore::CRecordStore(Clock clock) : m_clock(clock ? std::move(clock) : Clock(SystemSeconds)) {}

void CRecordStore::Open(const std::wstring& path) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_doc.reset();
  m_list = pugi::xml_node();
  m_records.clear();
  m_keepUnreadable = false;
  m_unreadableBytes.clear();
  m_unreadableCopy.clear();
  m_read = HistoryRead::Read;
  m_readOnly = false;
  m_unsaved.clear();
  m_unsavedBlocked = false;
  m_failureTold = false;
  m_saved = true;
  m_path = ResolveHistoryPath(path);
  if (m_path.empty()) return;

  // A sharing violation (a virus scanner, a sync tool) or a network error passes; it is
  // never read as a missing or a broken file, which the next save would replace.
  std::string bytes;
  FileRead got = FileRead::Failed;
  for (int attempt = 0; attempt < kReadTries; ++attempt) {
    if (attempt > 0 && m_pause) m_pause();
    got = m_reader ? m_reader(m_path, bytes) : ReadFileBytes(m_path, bytes);
    if (got != FileRead::Failed) break;
  }
  if (got == FileRead::Missing) {
    AddDeclaration(m_doc);
  } else if (got == FileRead::Failed) {
    AddDeclaration(m_doc);
    m_read = HistoryRead::Unavailable;
    m_readOnly = true;
    m_failureTold = true;  // the user hears of the read instead
  } else if (!m_doc.load_buffer(bytes.data(), bytes.size(), kParseOptions, pugi::encoding_auto)) {
    // A failed parse leaves a partial tree behind; the history starts empty instead, and
    // the unreadable file is kept aside at once, so the user can be told where it is.
    m_doc.reset();
    AddDeclaration(m_doc);
    m_read = HistoryRead::Unreadable;
    m_keepUnreadable = true;
    m_unreadableBytes = std::move(bytes);
    KeepUnreadableCopyLocked();
  }
  EnsureListLocked();
  EnterUnsavedLocked();
}

HistoryRead CRecordStore::ReadState() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_read;
}

std::wstring CRecordStore::UnreadableCopy() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return WideFromPath(m_unreadableCopy);
}

std::filesystem::path CRecordStore::UnsavedPathLocked() const {
  if (m_path.empty()) return {};
  fs::path p = m_path;
  p += PathFromWide(kUnsavedSuffix);
  return p;
}

// The records an earlier run added while the file could not be written join the history;
// the file takes them with this save, or they stay journalled for the next.
void CRecordStore::EnterUnsavedLocked() {
  const fs::path journal = UnsavedPathLocked();
  std::string bytes;
  const FileRead got = m_reader ? m_reader(journal, bytes) : ReadFileBytes(journal, bytes);
  if (got == FileRead::Failed) m_unsavedBlocked = true;
  if (got != FileRead::Read || !EnsureListLocked()) return;
  std::string_view rest = bytes;
  bool entered = false;
  while (!rest.empty()) {
    const std::size_t end = rest.find("\n\n");
    const std::string_view one = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    if (one.find_first_not_of('\n') == std::string_view::npos) continue;
    const CRecordItem r = CRecordingJournal::Parse(one);
    m_unsaved.push_back(CRecordingJournal::Format(r));
    const std::string file = ToXmlText(r.file);
    if (FindLocked(ToXmlText(r.name), ToXmlText(r.time), &file)) continue;
    const std::string values[] = {
        ToXmlText(r.name), ToXmlText(r.time), file, std::to_string(r.type), std::to_string(r.duration),
        r.isNew ? "true" : "false", ReplaceAll(ToXmlText(r.note), kLineBreak, kLineBreakMark),
    };
    pugi::xml_node rec = m_list.append_child(NewElementNameLocked().c_str());
    if (!rec) continue;
    for (size_t i = 0; i < std::size(kValueNames); ++i) SetText(rec.append_child(kValueNames[i]), values[i]);
    m_records.push_back(rec);
    entered = true;
  }
  if (m_unsaved.empty()) return;
  // Entered or found there already: either way the next save that works clears the journal.
  m_saved = false;
  if (!m_readOnly) SaveLocked();
  (void)entered;
}

void CRecordStore::JournalUnsavedLocked(const CRecordItem& record) {
  m_unsaved.push_back(CRecordingJournal::Format(record));
  if (m_unsavedBlocked) return;
  std::string bytes;
  for (const std::string& one : m_unsaved) bytes += one + "\n";
  ReplaceFile(UnsavedPathLocked(), bytes);
}

bool CRecordStore::EnsureListLocked() {
  if (m_list) return true;
  pugi::xml_node root = m_doc.document_element();
  if (!root) root = m_doc.append_child("rezev");
  if (!root) return false;
  pugi::xml_node list = ChildOrNew(root, "list");
  if (!list) return false;
  m_list = list;
  m_records.clear();
  // Only elements can hold the value elements; stray text between records is no record.
  for (pugi::xml_node n = list.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_element) m_records.push_back(n);
  return true;
}

int CRecordStore::GetCount() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return static_cast<int>(std::min<size_t>(m_records.size(), INT_MAX));
}

bool CRecordStore::GetRecord(int index, CRecordItem& record) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!EnsureListLocked()) return false;
  if (index < 0 || static_cast<size_t>(index) >= m_records.size()) return false;
  return ReadLocked(m_records[static_cast<size_t>(index)], record);
}

bool CRecordStore::ReadLocked(pugi::xml_node rec, CRecordItem& record) {

  // Read in this order, each element found or created by name; empty or unknown values
  // are repaired in memory only.
  const auto text = [&](const char* name, std::string& out) {
    pugi::xml_node el = ChildOrNew(rec, name);
    if (!el) return pugi::xml_node();
    out = TextOf(el);
    return el;
  };
  const auto number = [&](const char* name, std::int32_t& out) {
    std::string s;
    pugi::xml_node el = text(name, s);
    if (!el) return false;
    if (s.empty()) {
      out = 0;
      return SetText(el, "0");
    }
    out = ParseLeadingInt(s);
    return true;
  };
  std::string s;
  if (!text("name", s)) return false;
  record.name = Utf8ToWide(s);
  if (!text("time", s)) return false;
  record.time = Utf8ToWide(s);
  if (!text("file", s)) return false;
  record.file = Utf8ToWide(s);
  if (!number("type", record.type)) return false;
  pugi::xml_node isNew = text("new", s);
  if (!isNew) return false;
  // Only an explicit "false" is a recording played to its end: a value a hand, a sync tool
  // or another program left ("TRUE", "yes", none at all) keeps the recording new, so nothing
  // that reads "played" (retention) ever takes it for one.
  record.isNew = s != "false";
  if (record.isNew && s != "true" && !SetText(isNew, "true")) return false;
  if (!number("duration", record.duration)) return false;
  if (!text("note", s)) return false;
  record.note = Utf8ToWide(ReplaceAll(s, kLineBreakMark, kLineBreak));
  return true;
}

pugi::xml_node CRecordStore::FindLocked(const std::string& name, const std::string& time, const std::string* file) {
  for (const pugi::xml_node rec : m_records) {
    const pugi::xml_node n = ChildOrNew(rec, "name");
    const pugi::xml_node t = ChildOrNew(rec, "time");
    if (!SameText(TextOf(n), name) || !SameText(TextOf(t), time)) continue;
    if (file && !SameText(TextOf(ChildOrNew(rec, "file")), *file)) continue;
    return rec;
  }
  return {};
}

bool CRecordStore::FindRecord(const std::wstring& name, const std::wstring& time, pugi::xml_node* element) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!EnsureListLocked()) return false;
  const pugi::xml_node found = FindLocked(ToXmlText(name), ToXmlText(time));
  if (element) *element = found;
  return static_cast<bool>(found);
}

std::string CRecordStore::NewElementNameLocked() const {
  // Readers ignore the name, but an older writer looks its record up by it, so two
  // records added within one second must not share one.
  const std::string base = "rec" + FormatUtcStamp(m_clock());
  std::string name = base;
  for (unsigned n = 2; m_list.child(name.c_str()); ++n) name = base + "_" + std::to_string(n);
  return name;
}

StoreResult CRecordStore::AddRecord(const CRecordItem& record, RecordCause cause) {
  std::unique_lock<std::mutex> guard(m_lock);
  if (!EnsureListLocked()) return StoreResult::Unchanged;
  const std::string name = ToXmlText(record.name);
  const std::string time = ToXmlText(record.time);
  // One record per file: two recordings of one partner in one second are two files (the
  // second's name has a suffix) and so two records.
  const std::string file = ToXmlText(record.file);
  if (FindLocked(name, time, &file)) return StoreResult::Unchanged;

  const std::string values[] = {
      name,
      time,
      file,
      std::to_string(record.type),
      std::to_string(record.duration),
      record.isNew ? "true" : "false",
      ReplaceAll(ToXmlText(record.note), kLineBreak, kLineBreakMark),
  };
  pugi::xml_node rec = m_list.append_child(NewElementNameLocked().c_str());
  if (!rec) return StoreResult::Unchanged;
  for (size_t i = 0; i < std::size(kValueNames); ++i) {
    pugi::xml_node el = rec.append_child(kValueNames[i]);
    if (!el || !SetText(el, values[i])) {
      // A half-built record would reach the file with the next save.
      m_list.remove_child(rec);
      return StoreResult::Unchanged;
    }
  }
  m_records.push_back(rec);
  const StoreResult result = SaveChangeLocked();
  if (result == StoreResult::Unsaved) JournalUnsavedLocked(record);
  guard.unlock();
  Tell(&IRecordEvents::OnRecordAdded, cause, record, result);
  return result;
}

StoreResult CRecordStore::AddRecording(const CRecordItem& record) {
  const StoreResult result = AddRecord(record, RecordCause::Recorded);
  if (m_events) m_events->OnRecordingFinished(FinishedRecording{record, result});
  return result;
}

void CRecordStore::Tell(void (IRecordEvents::*what)(const RecordEvent&), RecordCause cause, const CRecordItem& record,
                        StoreResult result) {
  if (m_events && result != StoreResult::Unchanged) (m_events->*what)(RecordEvent{cause, record, result});
}

StoreResult CRecordStore::DeleteRecord(const std::wstring& name, const std::wstring& time) {
  CRecordItem gone;
  StoreResult result;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!EnsureListLocked()) return StoreResult::Unchanged;
    result = DeleteLocked(FindLocked(ToXmlText(name), ToXmlText(time)), &gone);
  }
  Tell(&IRecordEvents::OnRecordRemoved, RecordCause::Deleted, gone, result);
  return result;
}

StoreResult CRecordStore::DeleteRecord(const CRecordItem& record, RecordCause cause) {
  CRecordItem gone;
  StoreResult result;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!EnsureListLocked()) return StoreResult::Unchanged;
    const std::string file = ToXmlText(record.file);
    result = DeleteLocked(FindLocked(ToXmlText(record.name), ToXmlText(record.time), &file), &gone);
  }
  Tell(&IRecordEvents::OnRecordRemoved, cause, gone, result);
  return result;
}

StoreResult CRecordStore::DeleteLocked(pugi::xml_node rec, CRecordItem* gone) {
  if (!rec) return StoreResult::Unchanged;
  // As it was, for those told of its going.
  if (gone) ReadLocked(rec, *gone);
  // Gone from memory only together with the mark that the file still holds it, so the
  // next save that works removes it there too.
  if (!m_list.remove_child(rec)) return StoreResult::Unchanged;
  m_records.erase(std::find(m_records.begin(), m_records.end(), rec));
  return SaveChangeLocked();
}

StoreResult CRecordStore::MarkSeen(const std::wstring& name, const std::wstring& time) {
  CRecordItem seen;
  StoreResult result;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!EnsureListLocked()) return StoreResult::Unchanged;
    result = MarkSeenLocked(FindLocked(ToXmlText(name), ToXmlText(time)), &seen);
  }
  Tell(&IRecordEvents::OnRecordChanged, RecordCause::Played, seen, result);
  return result;
}

StoreResult CRecordStore::MarkSeen(const CRecordItem& record) {
  CRecordItem seen;
  StoreResult result;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!EnsureListLocked()) return StoreResult::Unchanged;
    const std::string file = ToXmlText(record.file);
    result = MarkSeenLocked(FindLocked(ToXmlText(record.name), ToXmlText(record.time), &file), &seen);
  }
  Tell(&IRecordEvents::OnRecordChanged, RecordCause::Played, seen, result);
  return result;
}

StoreResult CRecordStore::MarkSeenLocked(pugi::xml_node rec, CRecordItem* seen) {
  if (!rec) return StoreResult::Unchanged;
  const pugi::xml_node isNew = ChildOrNew(rec, "new");
  if (!isNew) return StoreResult::Unchanged;
  // Should memory run out half way, the old text is gone already and the empty element
  // reads as seen too: the change is made either way.
  SetText(isNew, "false");
  const StoreResult result = SaveChangeLocked();
  if (seen) ReadLocked(rec, *seen);
  return result;
}

StoreResult CRecordStore::SetNote(const CRecordItem& record, const std::wstring& note) {
  std::unique_lock<std::mutex> guard(m_lock);
  if (!EnsureListLocked()) return StoreResult::Unchanged;
  const std::string name = ToXmlText(record.name), time = ToXmlText(record.time), file = ToXmlText(record.file);
  pugi::xml_node rec;
  for (const pugi::xml_node r : m_records) {
    if (SameText(TextOf(ChildOrNew(r, "name")), name) && SameText(TextOf(ChildOrNew(r, "time")), time) &&
        SameText(TextOf(ChildOrNew(r, "file")), file)) {
      rec = r;
      break;
    }
  }
  if (!rec) return StoreResult::Unchanged;
  const pugi::xml_node el = ChildOrNew(rec, "note");
  if (!el || !SetText(el, ReplaceAll(ToXmlText(note), kLineBreak, kLineBreakMark))) return StoreResult::Unchanged;
  const StoreResult result = SaveChangeLocked();
  CRecordItem changed;
  if (!ReadLocked(rec, changed)) {
    changed = record;
    changed.note = note;
  }
  guard.unlock();
  Tell(&IRecordEvents::OnRecordChanged, RecordCause::NoteEdited, changed, result);
  return result;
}

StoreResult CRecordStore::SetFile(const CRecordItem& record, const std::wstring& file) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!EnsureListLocked() || file.empty()) return StoreResult::Unchanged;
  const std::string name = ToXmlText(record.name), time = ToXmlText(record.time), old = ToXmlText(record.file);
  pugi::xml_node match;
  for (const pugi::xml_node r : m_records) {
    if (SameText(TextOf(ChildOrNew(r, "name")), name) && SameText(TextOf(ChildOrNew(r, "time")), time) &&
        SameText(TextOf(ChildOrNew(r, "file")), old)) {
      match = r;
      break;
    }
  }
  if (!match) return StoreResult::Unchanged;
  const pugi::xml_node el = ChildOrNew(match, "file");
  if (!el || !SetText(el, ToXmlText(file))) return StoreResult::Unchanged;
  return SaveChangeLocked();
}

StoreResult CRecordStore::SaveChangeLocked() {
  m_saved = false;
  return SaveLocked() ? StoreResult::Saved : StoreResult::Unsaved;
}

bool CRecordStore::Save() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!EnsureListLocked()) return false;
  return SaveLocked();
}

bool CRecordStore::SaveUnsaved() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_saved) return true;
  if (!EnsureListLocked()) return false;
  return SaveLocked();
}

bool CRecordStore::IsSaved() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_saved;
}

std::wstring CRecordStore::GetFilePath() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return WideFromPath(m_path);
}

void CRecordStore::SetClock(Clock clock) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_clock = clock ? std::move(clock) : Clock(SystemSeconds);
}

void CRecordStore::SetBeforeReplaceHook(BeforeReplaceHook hook) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_beforeReplace = std::move(hook);
}

bool CRecordStore::KeepUnreadableCopyLocked() {
  const std::string stamp = FormatUtcStamp(m_clock());
  const fs::path stem = m_path.stem();
  const fs::path ext = m_path.extension();
  for (unsigned n = 1; n < 1000; ++n) {
    fs::path name = stem;
    name += "-unreadable-" + stamp + (n > 1 ? "-" + std::to_string(n) : std::string());
    name += ext;
    const fs::path copy = m_path.parent_path() / name;
    // Never over an earlier copy: created only where the name is free.
    CFileWriter out;
    if (!out.Open(copy, CFileWriter::Mode::CreateNew, CFileWriter::Buffering::Buffered)) {
      std::error_code ec;
      if (fs::exists(copy, ec) || ec) continue;
      return false;
    }
    const bool written = out.Write(m_unreadableBytes.data(), m_unreadableBytes.size()) && out.Commit();
    if (!out.Close() || !written) {
      std::error_code ec;
      fs::remove(copy, ec);
      return false;
    }
    m_keepUnreadable = false;
    m_unreadableBytes.clear();
    m_unreadableBytes.shrink_to_fit();
    m_unreadableCopy = copy;
    return true;
  }
  return false;
}

bool CRecordStore::SaveLocked() {
  const bool saved = SaveFileLocked();
  if (saved) {
    m_failureTold = false;
    // Every journalled record is in the file now.
    if (!m_unsaved.empty() && !m_unsavedBlocked) {
      std::error_code ec;
      fs::remove(UnsavedPathLocked(), ec);
      m_unsaved.clear();
    }
  } else if (!m_failureTold && !m_path.empty()) {
    m_failureTold = true;
    if (m_saveFailed) m_saveFailed(WideFromPath(m_path));
  }
  return saved;
}

bool CRecordStore::SaveFileLocked() {
  m_saved = false;
  if (m_path.empty()) return false;
  // What could not be read is never replaced by what little this session holds.
  if (m_readOnly) return false;
  if (m_keepUnreadable && !KeepUnreadableCopyLocked()) return false;

  // A read-only history is the user's decision; replacing it by rename would override it
  // wherever the folder stays writable.
  std::error_code ec;
  const fs::file_status st = fs::status(m_path, ec);
  if (!ec && fs::exists(st) && (st.permissions() & fs::perms::owner_write) == fs::perms::none) return false;

  // Written whole beside the file ("record.xml.tmp"), put on the disk, then swapped in by
  // rename: a crash or a full disk leaves the previous history whole.
  DeclareUtf8(m_doc);
  ReplaceOptions options;
  options.beforeReplace = m_beforeReplace;
  if (!ReplaceFile(m_path, [this](CFileWriter& file) { return WriteDocument(m_doc, file); }, options)) return false;
  m_saved = true;
  return true;
}

void CRecordStore::SetSaveFailedHook(std::function<void(const std::wstring& file)> hook) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_saveFailed = std::move(hook);
}

void CRecordStore::SetFileReader(ReadFileFn reader, std::function<void()> pause) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_reader = std::move(reader);
  m_pause = std::move(pause);
}

std::wstring HistoryReadText(HistoryRead read, const std::wstring& file, const std::wstring& copy) {
  switch (read) {
    case HistoryRead::Read: return {};
    case HistoryRead::Unreadable:
      return L"The recording history could not be read and starts empty. The unreadable file is kept as " +
             (copy.empty() ? file : copy);
    case HistoryRead::Unavailable:
      return L"The recording history " + file +
             L" could not be read (another program may hold it). It is left as it is; this session's "
             L"recordings are added to it at the next start.";
  }
  return {};
}

std::wstring HistoryUnsavedText(const std::wstring& file) {
  return L"The recording history " + file +
         L" cannot be saved (read-only, held by another program or a full disk). New records are kept and "
         L"saved as soon as it can be written.";
}

}  // namespace tovik
