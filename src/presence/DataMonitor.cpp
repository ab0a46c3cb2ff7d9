#include "presence/DataMonitor.h"

#include "base/Debug.h"
#include "base/Text.h"
#include "presence/DataFolders.h"

namespace tovik {

bool AsksForQuery(DataFolderKind kind, const std::wstring& fullPath, int event) {
  if (event != kSnapshotDisappeared && event != kSnapshotChanged) return false;
  const wchar_t* marker = kind == DataFolderKind::Database ? L".db" : L".log";
  return fullPath.find(marker) != std::wstring::npos;
}

DetectedCall CallFromLogAnswer(const LogReaderAnswer& answer) {
  DetectedCall call;
  call.partner = answer.partner;
  if (answer.status == kLogCallActive || answer.status == kLogCallEnded) {
    call.found = true;
    call.active = answer.status == kLogCallActive;
  }
  return call;
}

CSkypeDataMonitor::CSkypeDataMonitor(Ports ports)
    : m_ports(std::move(ports)), m_edition(Edition()), m_database(m_edition) {}

CSkypeDataMonitor::~CSkypeDataMonitor() { Stop(); }

void CSkypeDataMonitor::Stop() {
  if (m_ports.databaseWatch) m_ports.databaseWatch->Stop();
  if (m_ports.logWatch) m_ports.logWatch->Stop();
}

std::optional<std::wstring> CSkypeDataMonitor::SkypeExecutable() {
  if (!m_ports.processes) return std::nullopt;
  return FindSkypeExecutable(*m_ports.processes);
}

void CSkypeDataMonitor::Changed(DataFolderKind kind, const CFileInformation& info, int event) {
  if (AsksForQuery(kind, info.FullPath(), event) && m_ports.events) m_ports.events->OnDataChanged(kind);
}

bool CSkypeDataMonitor::StartDatabaseWatch() {
  if (m_databaseWatchStarted.load() || !m_ports.databaseWatch) return false;
  const auto exe = SkypeExecutable();
  if (!exe) return false;
  const std::wstring folder = DatabaseFolderFor(m_ports.localAppData, exe, m_edition);
  // Skype may run before it has made its folder: wait for it rather than have the system
  // refuse to watch a folder that is not there (a box, and no watch for the whole run).
  if (!m_ports.lister->List(folder)) return false;
  m_databaseFolder = folder;
  m_databaseWatchStarted.store(true);
  m_ports.databaseWatch->Start(
      folder, [this](const CFileInformation& info, int event) { Changed(DataFolderKind::Database, info, event); });
  DebugOutput(L"Tovik Skype Recorder: watching " + folder);
  return true;
}

bool CSkypeDataMonitor::StartLogWatch() {
  if (m_logWatchStarted.load() || !m_ports.logWatch) return false;
  const auto log = NewestLogFile(*m_ports.lister, LogBaseFor(m_ports.roamingAppData, m_edition), m_edition.logEnding);
  if (!log) return false;
  const std::wstring folder = log->substr(0, log->rfind(L'\\'));
  m_logWatchStarted.store(true);
  m_ports.logWatch->Start(folder,
                          [this](const CFileInformation& info, int event) { Changed(DataFolderKind::Log, info, event); });
  DebugOutput(L"Tovik Skype Recorder: watching " + folder);
  return true;
}

void CSkypeDataMonitor::OnDataChanged(DataFolderKind kind, const RunAfter& after, Done done) {
  auto found = [done = std::move(done)](const DetectedCall& call) {
    if (call.found && done) done(call);
  };
  if (kind == DataFolderKind::Database) QueryDatabase(after, std::move(found));
  else if (kind == DataFolderKind::Log) QueryLog(after, std::move(found));
}

bool CSkypeDataMonitor::QueryDatabase(const RunAfter& after, Done done) {
  return Query(m_databaseBusy, kDatabaseWaitMs, &CSkypeDataMonitor::ReadDatabase, after, std::move(done));
}

bool CSkypeDataMonitor::QueryLog(const RunAfter& after, Done done) {
  return Query(m_logBusy, kLogWaitMs, &CSkypeDataMonitor::ReadLog, after, std::move(done));
}

bool CSkypeDataMonitor::Query(bool& busy, unsigned waitMs, DetectedCall (CSkypeDataMonitor::*read)(),
                              const RunAfter& after, Done done) {
  if (busy) return false;
  busy = true;
  const bool waiting = after(waitMs, [this, &busy, read, done = std::move(done)] {
    const DetectedCall call = (this->*read)();
    busy = false;
    if (done) done(call);
  });
  // A wait that never ends would leave the query busy, and every later change unread.
  if (!waiting) busy = false;
  return waiting;
}

DetectedCall CSkypeDataMonitor::ReadDatabase() {
  // The watched folder, not one built afresh: Skype may have ended since the change (a
  // call ends, Skype is closed), and without its path the folder would be another.
  if (!m_databaseWatchStarted.load()) return {};
  const auto path = NewestFileWithEnding(*m_ports.lister, m_databaseFolder, m_edition.databaseEnding);
  DebugOutput(L"Tovik Skype Recorder: database query " + path.value_or(L"(no database)"));
  if (!path) return {};
  const DetectedCall call = m_database.Read(WideToUtf8(*path));
  if (call.found) m_partner = call.partner;
  return call;
}

DetectedCall CSkypeDataMonitor::ReadLog() {
  const auto log = NewestLogFile(*m_ports.lister, LogBaseFor(m_ports.roamingAppData, m_edition), m_edition.logEnding);
  m_logFilePath = log.value_or(L"");
  const LibraryPath scrambled = ScrambledLibraryPath(m_logFilePath, EditionKey());
  const auto answer = m_ports.readLog ? m_ports.readLog(scrambled.data()) : std::nullopt;
  DebugOutput(L"Tovik Skype Recorder: log query " + m_logFilePath + (answer ? L"" : L" (no log reader)"));
  if (!answer) return {};
  m_partner = answer->partner;
  return CallFromLogAnswer(*answer);
}

void PollUntilStarted(const PollSchedule& schedule, const std::function<bool()>& tryStart,
                      const std::function<bool(unsigned ms)>& wait) {
  if (!wait(schedule.firstWaitMs)) return;
  // Once the watch runs there is nothing more to try; the thread ends early.
  while (!tryStart()) {
    if (!wait(schedule.retryMs)) return;
  }
}

void CDataFolderPolling::Start(CSkypeDataMonitor& monitor) {
  if (m_database.joinable() || m_log.joinable()) return;
  m_stopping = false;
  CSkypeDataMonitor* m = &monitor;
  auto wait = [this](unsigned ms) { return WaitMs(ms); };
  m_database = std::thread([m, wait] { PollUntilStarted({}, [m] { return m->StartDatabaseWatch(); }, wait); });
  m_log = std::thread([m, wait] { PollUntilStarted({}, [m] { return m->StartLogWatch(); }, wait); });
}

void CDataFolderPolling::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_stopping = true;
  }
  m_wake.notify_all();
  if (m_database.joinable()) m_database.join();
  if (m_log.joinable()) m_log.join();
}

bool CDataFolderPolling::WaitMs(unsigned ms) {
  std::unique_lock<std::mutex> lock(m_lock);
  return !m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
}

}  // namespace tovik
