// The data-folder monitor's Win32 side: the watchers, the special folders, the database
// and log queries on the UI thread, and the two polling threads.
#include "presence/win32/SkypeDataMonitor.h"

#include "base/Debug.h"
#include "base/Text.h"
#include "base/UiPort.h"
#include "presence/DataFolders.h"
#include "presence/LogReader.h"
#include "presence/win32/LogReaderLibrary.h"

namespace tovik {

namespace {
CSkypeDataMonitor* g_monitor = nullptr;  // set by the composition root before threads start
}  // namespace

void CSkypeDataMonitor::SetInstance(CSkypeDataMonitor* monitor) { g_monitor = monitor; }
CSkypeDataMonitor* CSkypeDataMonitor::Instance() { return g_monitor; }

CSkypeDataMonitor::CSkypeDataMonitor(Ports ports)
    : m_ports(std::move(ports)),
      m_edition(Edition()),
      m_databaseWatcher(*m_ports.lister),
      m_logWatcher(*m_ports.lister),
      m_database(m_edition) {
  // A refused notification is told on the UI thread: a box held open on a watcher thread
  // would hold up the join at exit.
  auto report = [this](const std::wstring& text) {
    if (m_postToUi) m_postToUi([text] { ShowMessage(text, kProductTitle, MessageIcon::Error); });
  };
  m_databaseWatcher.SetFailureReport(report);
  m_logWatcher.SetFailureReport(report);
}

CSkypeDataMonitor::~CSkypeDataMonitor() { Stop(); }

void CSkypeDataMonitor::Stop() {
  m_databaseWatcher.Stop();
  m_logWatcher.Stop();
}

std::optional<std::wstring> CSkypeDataMonitor::SkypeExecutable() {
  if (!m_ports.processes) return std::nullopt;
  return FindSkypeExecutable(*m_ports.processes);
}

bool CSkypeDataMonitor::StartDatabaseWatch() {
  if (m_databaseWatchStarted.load()) return false;
  const auto exe = SkypeExecutable();
  if (!exe) return false;
  const std::wstring folder = DatabaseFolderFor(m_ports.localAppData, exe, m_edition);
  // Skype may run before it has made its folder: wait for it rather than have the system
  // refuse to watch a folder that is not there (a box, and no watch for the whole run).
  if (!m_ports.lister->List(folder)) return false;
  m_databaseWatcher.SetFolder(folder);
  m_databaseWatchStarted.store(true);
  m_databaseWatcher.Start(&CSkypeDataMonitor::DatabaseChanged, this);
  DebugOutput(L"Tovik Skype Recorder: watching " + folder);
  return true;
}

bool CSkypeDataMonitor::StartLogWatch() {
  if (m_logWatchStarted.load()) return false;
  const auto log = NewestLogFile(*m_ports.lister, LogBaseFor(m_ports.roamingAppData, m_edition), m_edition.logEnding);
  if (!log) return false;
  const std::wstring folder = log->substr(0, log->rfind(L'\\'));
  m_logWatcher.SetFolder(folder);
  m_logWatchStarted.store(true);
  m_logWatcher.Start(&CSkypeDataMonitor::LogChanged, this);
  DebugOutput(L"Tovik Skype Recorder: watching " + folder);
  return true;
}

int CSkypeDataMonitor::DatabaseChanged(CFileInformation info, int event, void* self) {
  // A new file alone says nothing: Skype's entries change or replace existing ones.
  if (event != kSnapshotDisappeared && event != kSnapshotChanged) return 0;
  auto* monitor = static_cast<CSkypeDataMonitor*>(self);
  if (info.FullPath().find(L".db") != std::wstring::npos && monitor->m_ports.post)
    monitor->m_ports.post(WM_DATA_CHANGED, 0, 0);
  return 0;
}

int CSkypeDataMonitor::LogChanged(CFileInformation info, int event, void* self) {
  if (event != kSnapshotDisappeared && event != kSnapshotChanged) return 0;
  auto* monitor = static_cast<CSkypeDataMonitor*>(self);
  if (info.FullPath().find(L".log") != std::wstring::npos && monitor->m_ports.post)
    monitor->m_ports.post(WM_DATA_CHANGED, 1, 0);
  return 0;
}

bool CSkypeDataMonitor::QueryDatabase(const RunAfter& after, Done done) {
  if (m_databaseBusy) return false;
  m_databaseBusy = true;
  after(kDatabaseWaitMs, [this, done = std::move(done)] {
    const DetectedCall call = ReadDatabase();
    m_databaseBusy = false;
    if (done) done(call);
  });
  return true;
}

bool CSkypeDataMonitor::QueryLog(const RunAfter& after, Done done) {
  if (m_logBusy) return false;
  m_logBusy = true;
  after(kLogWaitMs, [this, done = std::move(done)] {
    const DetectedCall call = ReadLog();
    m_logBusy = false;
    if (done) done(call);
  });
  return true;
}

DetectedCall CSkypeDataMonitor::ReadDatabase() {
  // The watched folder, not one built afresh: Skype may have ended since the change (a
  // call ends, Skype is closed), and without its path the folder would be another.
  if (!m_databaseWatchStarted.load()) return {};
  const std::wstring& folder = m_databaseWatcher.Folder();
  const auto path = NewestFileWithEnding(*m_ports.lister, folder, m_edition.databaseEnding);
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
  const auto answer = CallLogReader(m_ports.programFolder, kLogReaderName, kLogReaderEntry, scrambled.data());
  DebugOutput(L"Tovik Skype Recorder: log query " + m_logFilePath + (answer ? L"" : L" (no log reader)"));
  if (!answer) return {};
  m_partner = answer->partner;
  DetectedCall call;
  call.partner = answer->partner;
  if (answer->status == 1 || answer->status == 2) {
    call.found = true;
    call.active = answer->status == 1;
  }
  return call;
}

void CDataFolderPolling::Start(CSkypeDataMonitor& monitor) {
  if (m_database.joinable() || m_log.joinable()) return;
  m_stopping = false;
  CSkypeDataMonitor* m = &monitor;
  m_database = std::thread([this, m] { Poll([m] { return m->StartDatabaseWatch(); }); });
  m_log = std::thread([this, m] { Poll([m] { return m->StartLogWatch(); }); });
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

void CDataFolderPolling::Poll(const std::function<bool()>& tryStart) {
  if (!WaitMs(kFirstWaitMs)) return;
  // Once the watch runs there is nothing more to try; the thread ends early.
  while (!tryStart()) {
    if (!WaitMs(kRetryMs)) return;
  }
}

}  // namespace tovik
