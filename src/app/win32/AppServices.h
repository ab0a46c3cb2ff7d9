#pragma once
// The composition root: the system's adapters (registry, audio endpoints and captures,
// sockets, Skype's window messages, the file system, the update check), and the program's
// services built over them (app/Services.h) before any thread runs. Everything is destroyed
// in reverse order after StopThreads has ended every thread.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/Services.h"
#include "app/win32/Win32Ports.h"
#include "audio/input/win32/AudioSessions.h"
#include "audio/input/win32/MMDeviceEndpoints.h"
#include "audio/input/win32/StatusMapping.h"
#include "base/Site.h"
#include "diagnostics/DiagnosticReport.h"
#include "diagnostics/LogWriter.h"
#include "diagnostics/win32/CrashHandler.h"
#include "presence/win32/ConsentStoreWatch.h"
#include "presence/win32/DataFolderWatch.h"
#include "presence/win32/Win32DirectoryLister.h"
#include "presence/win32/Win32ProcessList.h"
#include "settings/win32/RegistryKeyStore.h"
#include "skype/win32/SkypeWindowWire.h"
#include "update/win32/UpdateService.h"

namespace tovik {

// The main window's handle for threads that post to it: set once the window exists,
// cleared before it goes; reads and writes are atomic.
class CPostTarget {
 public:
  void Set(HWND window) { m_window.store(window); }
  HWND Get() const { return m_window.load(); }
  PostToMainWindow Poster();

 private:
  std::atomic<HWND> m_window{nullptr};
};

class CAppServices {
 public:
  explicit CAppServices(HINSTANCE instance);
  ~CAppServices();
  CAppServices(const CAppServices&) = delete;
  CAppServices& operator=(const CAppServices&) = delete;

  // The main window exists: posted messages reach it from now on.
  void AttachWindow(HWND mainWindow) { m_post.Set(mainWindow); }
  // The update check's thread; its boxes and pages reach the UI thread through `post`.
  // It asks "Check for updates at start-up" when its first wait ends.
  void StartUpdateCheck(HWND mainWindow, IUiQueue& ui) {
    m_update.Start(mainWindow, ui, [&profile = m_core.Profile()] { return profile.updatecheck.Get() != 0; });
  }
  // The two threads that start the data-folder watches; the watchers' failure boxes
  // reach the UI thread through `post`.
  void StartDataFolderPolling(IUiQueue& ui);
  // Stops posting to the window and ends the update check's thread (the shell's own).
  void StopShellThreads();
  // Ends every thread (the shell's, then the services') and stops posting to the window.
  // Safe to call more than once.
  void StopThreads();

  const std::wstring& SiteRoot() const { return m_site.root; }
  const std::wstring& RecordingFolder() const { return m_recordingFolder; }
  const std::wstring& DataFolder() const { return m_dataFolder; }
  CServices& Core() { return m_core; }
  ILog& Log() { return m_log; }
  // What the diagnostics report holds, as things stand now (UI thread).
  ReportFacts DiagnosticFacts();

 private:
  ServicePorts Ports();

  HINSTANCE m_instance;
  std::wstring m_recordingFolder;
  std::wstring m_dataFolder;
  SiteSettings m_site;
  // The log and the crash handler outlive every service and thread that writes to them.
  CLogWriter m_log;
  CCrashHandler m_crash;
  CPostTarget m_post;
  // Boxes of services that have no window of their own (a port taken, an MP3 file that
  // cannot be created) have no owner either.
  CWin32MessageBox m_messageBox;
  // The system's side of the services; they outlive the services built over them.
  CRegistryKeyStore m_keyStore;
  CMMDeviceEndpoints m_endpointSource;
  CStatusMappingWin32 m_statusMapping;
  CSkypeWindowWire m_skypeWire;
  CWin32DirectoryLister m_directoryLister;
  CWin32ProcessList m_processList;
  CDataFolderWatch m_databaseWatch{m_directoryLister};  // stopped by the monitor, kept until it has gone
  CDataFolderWatch m_logWatch{m_directoryLister};
  CConsentStoreRecords m_micRecords;
  CConsentStoreNotifier m_micNotifier;
  CCaptureSessionsWin32 m_captureSessions;
  CRenderSessionsWin32 m_renderSessions;
  CUpdateService m_update;  // its internet session outlives its thread
  CServices m_core;
  bool m_threadsStopped = false;
};

}  // namespace tovik
