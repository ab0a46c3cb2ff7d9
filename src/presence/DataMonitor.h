#pragma once
// Watches the data folders of the Skype edition that has no control interface and, when
// the main window asks after a change, reads its newest database or log to learn whether
// a call started or ended and with whom. Two watchers report changes through IDataEvents
// (the database's or the logs'); two polling threads start the watches once there is
// something to watch. The queries run on the UI thread; their waits (Skype is given time
// to finish writing) are continuations, and a busy flag turns a query asked for during
// the wait away. The system's side (change notifications, the log reader library) comes
// in through the ports.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "presence/DatabaseReader.h"
#include "presence/FileInformation.h"
#include "presence/LogReader.h"
#include "presence/SkypeProcess.h"

namespace tovik {

// A folder tree watched on a thread of its own.
class IFolderWatch {
 public:
  // Runs on the watcher's thread with each difference found (event as CompareSnapshots
  // gives it).
  using Changed = std::function<void(const CFileInformation& info, int event)>;
  virtual ~IFolderWatch() = default;
  virtual void Start(const std::wstring& folder, Changed changed) = 0;
  // Ends the watching and waits for the thread.
  virtual void Stop() = 0;
};

// Calls the log reader for one log path (scrambled, as it crosses into the library);
// nothing when the library or its entry point is missing.
using LogReaderCall = std::function<std::optional<LogReaderAnswer>(const char* scrambledUtf8Path)>;

// Which watcher saw the change.
enum class DataFolderKind : int { Database = 0, Log = 1 };

// Where the watchers report a change worth a query, on their own threads; the program's
// implementation hands it to the UI thread, in order with Skype's reports.
class IDataEvents {
 public:
  virtual ~IDataEvents() = default;
  virtual void OnDataChanged(DataFolderKind kind) = 0;
};

// Whether a difference a watcher found is worth a query: an entry that changed or went
// away (a new file alone says nothing, Skype's entries change or replace existing ones)
// whose path names the kind's files.
bool AsksForQuery(DataFolderKind kind, const std::wstring& fullPath, int event);

// The log reader's answer as a call: status 1 a start, 2 an end, anything else none.
DetectedCall CallFromLogAnswer(const LogReaderAnswer& answer);

class CSkypeDataMonitor {
 public:
  static constexpr unsigned kDatabaseWaitMs = 1100;
  static constexpr unsigned kLogWaitMs = 600;

  struct Ports {
    IDirectoryLister* lister = nullptr;
    IProcessList* processes = nullptr;
    IFolderWatch* databaseWatch = nullptr;
    IFolderWatch* logWatch = nullptr;
    LogReaderCall readLog;
    std::wstring localAppData;    // special folder 28
    std::wstring roamingAppData;  // special folder 26
    IDataEvents* events = nullptr;  // the watcher threads' changes; outlives the watches
  };
  // UI thread: run `task` once after `ms` milliseconds, on the main loop; false when it
  // could not be scheduled (the task then never runs).
  using RunAfter = std::function<bool(unsigned ms, std::function<void()> task)>;
  // UI thread: a query's answer.
  using Done = std::function<void(const DetectedCall& call)>;

  explicit CSkypeDataMonitor(Ports ports);
  ~CSkypeDataMonitor();
  CSkypeDataMonitor(const CSkypeDataMonitor&) = delete;
  CSkypeDataMonitor& operator=(const CSkypeDataMonitor&) = delete;

  // Polling threads: true once the watch has been started by this call.
  bool StartDatabaseWatch();
  bool StartLogWatch();

  // UI thread, after IDataEvents::OnDataChanged: the query of the folder that changed. A change during
  // a query's wait joins the query already on its way; `done` hears only of calls found.
  void OnDataChanged(DataFolderKind kind, const RunAfter& after, Done done);

  // UI thread. False (and nothing happens) while the same query is still waiting or
  // reading, or when its wait could not be scheduled; otherwise `done` runs after the
  // wait with what the query found.
  bool QueryDatabase(const RunAfter& after, Done done);
  bool QueryLog(const RunAfter& after, Done done);
  bool IsLogQueryBusy() const { return m_logBusy; }

  // Stops both watchers and waits for their threads.
  void Stop();

  const std::wstring& Partner() const { return m_partner; }

 private:
  DetectedCall ReadDatabase();
  DetectedCall ReadLog();
  // One query of one source: busy from the change until `read` has run after its wait.
  bool Query(bool& busy, unsigned waitMs, DetectedCall (CSkypeDataMonitor::*read)(), const RunAfter& after,
             Done done);
  std::optional<std::wstring> SkypeExecutable();
  void Changed(DataFolderKind kind, const CFileInformation& info, int event);

  Ports m_ports;
  EditionValues m_edition;
  CDatabaseCallReader m_database;
  std::wstring m_databaseFolder;  // written before the started flag, read after it
  std::wstring m_logFilePath;
  std::wstring m_partner;
  std::atomic<bool> m_databaseWatchStarted{false};
  std::atomic<bool> m_logWatchStarted{false};
  bool m_databaseBusy = false;  // UI thread only
  bool m_logBusy = false;
};

// The polling's schedule: after a first wait, try every `retryMs` until the watch has
// started. `wait` answers false once the polling is stopping, which ends it.
struct PollSchedule {
  unsigned firstWaitMs = 3000;
  unsigned retryMs = 2000;
};
void PollUntilStarted(const PollSchedule& schedule, const std::function<bool()>& tryStart,
                      const std::function<bool(unsigned ms)>& wait);

// The two threads that start the watches, each on the schedule above; they end early
// once their watch runs. Stop wakes and joins both.
class CDataFolderPolling {
 public:
  CDataFolderPolling() = default;
  ~CDataFolderPolling() { Stop(); }
  CDataFolderPolling(const CDataFolderPolling&) = delete;
  CDataFolderPolling& operator=(const CDataFolderPolling&) = delete;

  void Start(CSkypeDataMonitor& monitor);
  void Stop();

 private:
  bool WaitMs(unsigned ms);  // false once stopping

  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_stopping = false;
  std::thread m_database;
  std::thread m_log;
};

}  // namespace tovik
