#include "presence/DatabaseReader.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>

#include "base/Text.h"

namespace tovik {

namespace {
constexpr std::size_t kMaxEntryBytes = 4095;
// Skype holds its write lock for the moment of a commit; a read that meets it waits this
// long instead of failing, which would lose the change that caused it. Short: the read
// runs on the window's thread.
constexpr int kBusyWaitMs = 500;

// Finalizes a statement and closes the database on every way out of a read.
struct Statement {
  sqlite3_stmt* s = nullptr;
  ~Statement() { sqlite3_finalize(s); }
};
struct Database {
  sqlite3* db = nullptr;
  ~Database() { sqlite3_close_v2(db); }
};

// SQLite asks this every kProgressSteps steps of a statement; past the deadline the
// statement is interrupted.
constexpr int kProgressSteps = 1000;
int PastDeadline(void* deadline) {
  return std::chrono::steady_clock::now() >= *static_cast<std::chrono::steady_clock::time_point*>(deadline) ? 1 : 0;
}

// Whether `name` is a table of the main schema (not a view, an index or nothing).
bool IsTable(sqlite3* db, const std::string& name) {
  Statement query;
  if (sqlite3_prepare_v2(db, "SELECT type FROM sqlite_master WHERE name = ?1 COLLATE NOCASE", -1, &query.s, nullptr) !=
      SQLITE_OK)
    return false;
  sqlite3_bind_text(query.s, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  bool table = false;
  int rows = 0;
  while (sqlite3_step(query.s) == SQLITE_ROW) {
    ++rows;
    const unsigned char* type = sqlite3_column_text(query.s, 0);
    table = type && std::string(reinterpret_cast<const char*>(type)) == "table";
  }
  return rows == 1 && table;
}
}  // namespace

CallMarker MarkerIn(const std::wstring& text, const EditionValues& edition) {
  if (!edition.startMarker.empty() && text.find(edition.startMarker) != std::wstring::npos) return CallMarker::Start;
  if (!edition.endMarker.empty() && text.find(edition.endMarker) != std::wstring::npos) return CallMarker::End;
  return CallMarker::None;
}

std::optional<std::wstring> PartnerIn(const std::wstring& text, const EditionValues& edition) {
  for (const std::wstring& marker : edition.partnerMarkers) {
    if (marker.empty()) continue;
    const std::size_t at = text.find(marker);
    if (at == std::wstring::npos) continue;
    const std::size_t from = at + marker.size();
    const std::size_t to = edition.partnerTerminator.empty() ? std::wstring::npos
                                                             : text.find(edition.partnerTerminator, from);
    return text.substr(from, to == std::wstring::npos ? std::wstring::npos : to - from);
  }
  return std::nullopt;
}

DetectedCall CDatabaseCallReader::Read(const std::string& utf8Path) {
  Database db;
  if (sqlite3_open_v2(utf8Path.c_str(), &db.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return {};
  sqlite3_busy_timeout(db.db, kBusyWaitMs);
  auto deadline = std::chrono::steady_clock::now() + m_deadline;
  sqlite3_progress_handler(db.db, kProgressSteps, &PastDeadline, &deadline);
#ifdef SQLITE_DBCONFIG_TRUSTED_SCHEMA
  sqlite3_db_config(db.db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
#endif
  if (!IsTable(db.db, m_edition.table)) return {};

  Statement counter;
  if (sqlite3_prepare_v2(db.db, m_edition.counterQuery.c_str(), -1, &counter.s, nullptr) != SQLITE_OK) return {};
  if (sqlite3_step(counter.s) != SQLITE_ROW) return {};  // no row, or a locked or corrupt file
  const std::int32_t value = sqlite3_column_int(counter.s, 0);
  // The first read after start-up only learns where the database stands: what is in it
  // already happened before the program watched.
  if (m_lastCounter == 0) {
    m_lastCounter = value;
    return {};
  }
  if (value == m_lastCounter) return {};

  Statement entry;
  if (sqlite3_prepare_v2(db.db, m_edition.entryQuery.c_str(), -1, &entry.s, nullptr) != SQLITE_OK) return {};
  if (sqlite3_step(entry.s) != SQLITE_ROW) return {};
  m_lastCounter = value;
  // SQLite's text is UTF-8; decoded as such, names outside the ANSI code page survive.
  const unsigned char* raw = sqlite3_column_text(entry.s, 1);
  const int rawBytes = sqlite3_column_bytes(entry.s, 1);
  std::string bytes;
  if (raw && rawBytes > 0)
    bytes.assign(reinterpret_cast<const char*>(raw), std::min<std::size_t>(static_cast<std::size_t>(rawBytes), kMaxEntryBytes));
  const std::wstring text = Utf8ToWide(bytes);

  const CallMarker marker = MarkerIn(text, m_edition);
  if (marker == CallMarker::None) return {};
  DetectedCall call;
  call.found = true;
  call.active = marker == CallMarker::Start;
  // An end that names nobody ends the call of the last partner; a start never borrows a
  // name, so a new call is not filed under the last caller.
  const std::optional<std::wstring> named = PartnerIn(text, m_edition);
  if (named) call.partner = *named;
  else if (!call.active) call.partner = m_partner;
  m_partner = call.partner;
  return call;
}

}  // namespace tovik
