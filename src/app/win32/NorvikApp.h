#pragma once
// The application object: one copy per logon, the OS services the program needs, and
// the main window run modally as the program's main loop.
#include <windows.h>

#include "base/win32/Handle.h"
#include "history/DataFolderLock.h"

namespace tovik {

class CNorvikApp {
 public:
  explicit CNorvikApp(HINSTANCE instance) : m_instance(instance) {}
  // Runs the whole life of the program; false means the process simply ends.
  bool InitInstance();
  int ExitInstance();

 private:
  HINSTANCE m_instance;
  CHandle m_mutex;  // held for the whole run: one copy per logon
  CDataFolderLock m_dataLock;  // held for the whole run: one copy per data folder
  bool m_comInitialised = false;
  bool m_socketsStarted = false;
};

}  // namespace tovik
