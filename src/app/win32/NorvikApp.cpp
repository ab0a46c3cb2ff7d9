// Process start and exit: the single-instance mutex, common controls, Winsock and COM; and
// the program's one composition root.
#include "app/win32/NorvikApp.h"

#include <winsock2.h>
#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "resource.h"
#include "app/Application.h"
#include "app/StartupRules.h"
#include "app/win32/AppServices.h"
#include "app/win32/NorvikDlg.h"
#include "app/win32/UiTasks.h"
#include "app/win32/Win32Ports.h"
#include "base/UiPort.h"

namespace tovik {

namespace {
std::tm LocalTm(std::int64_t t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm out{};
  localtime_s(&out, &tt);
  return out;
}
}  // namespace

bool CNorvikApp::InitInstance() {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES | ICC_BAR_CLASSES |
                                           ICC_TAB_CLASSES | ICC_UPDOWN_CLASS | ICC_PROGRESS_CLASS |
                                           ICC_HOTKEY_CLASS | ICC_ANIMATE_CLASS};
  InitCommonControlsEx(&icc);

  WSADATA wsa{};
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
    wchar_t text[256] = L"Windows sockets initialization failed.";
    LoadStringW(m_instance, IDP_SOCKETS_INIT_FAILED, text, 256);
    MessageBoxW(nullptr, text, kProductTitle, MB_OK | MB_ICONSTOP);
    return false;
  }
  m_socketsStarted = true;

  // A second copy ends silently and leaves the first alone.
  m_mutex.Reset(CreateMutexW(nullptr, FALSE, L"VM_CALLRECORDER"));
  if (m_mutex && GetLastError() == ERROR_ALREADY_EXISTS) return false;

  // The mutex is per logon session; the data folder may be shared by another session of this
  // user or a roaming profile. Taken before anything (the log included) writes there.
  {
    const std::wstring dataFolder = DataFolderFor(KnownFolderPath(CSIDL_APPDATA));
    if (!dataFolder.empty() && GetFileAttributesW(dataFolder.c_str()) == INVALID_FILE_ATTRIBUTES)
      SHCreateDirectoryExW(nullptr, dataFolder.c_str(), nullptr);
    if (m_dataLock.Take(dataFolder) == CDataFolderLock::Result::HeldByAnotherCopy) {
      MessageBoxW(nullptr, DataFolderTakenText(dataFolder).c_str(), kProductTitle, MB_OK | MB_ICONEXCLAMATION);
      return false;
    }
  }

  // The result is ignored: a failed COM start only affects the shell dialogs that need it.
  m_comInitialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));

  {
    // Every service exists before the first thread starts and outlives the last one. The
    // UI queue rides on the main window (its timers are the window's, and nothing queued
    // runs once the window has gone); the window is the application's view and shell, the
    // application is made over both and the services, and they go in reverse order.
    CAppServices services(m_instance);
    CWin32FolderMaker folders;
    CUiTasks tasks;
    CNorvikDlg window(m_instance, services, tasks);
    // The wall clock names a recording's start; the steady one times it.
    CApplication app(tasks, window, window, services.Core(),
                     AppFolders{&folders, services.RecordingFolder(), services.DataFolder()},
                     ControllerClock{[] { return static_cast<std::int64_t>(std::time(nullptr)); }, LocalTm,
                                     SteadyClockMs});
    window.Run(app);
    // The engines' threads end before the application they report to goes.
    services.StopThreads();
  }
  return false;
}

int CNorvikApp::ExitInstance() {
  m_mutex.Reset();
  m_dataLock.Release();
  if (m_comInitialised) CoUninitialize();
  if (m_socketsStarted) WSACleanup();
  return 0;
}

}  // namespace tovik
