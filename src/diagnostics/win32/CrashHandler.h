#pragma once
// The process's last word: an exception no thread handles (or a C++ exception that reaches
// std::terminate, an abort, an invalid parameter to the C runtime, a pure virtual call) writes a minidump of the program's threads and stacks (MiniDumpNormal, no
// full memory) and a line into the log in the data folder, leaves the marker the next start
// tells from (diagnostics/CrashRecords.h), and ends the process. The recording journal is
// untouched: the next start recovers the recording as after any other sudden end.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "base/win32/Module.h"

namespace tovik {

class CCrashHandler {
 public:
  // One at a time (the filter is the process's). `dataFolder` ends with a separator.
  CCrashHandler(const std::wstring& dataFolder, const std::wstring& logFile);
  ~CCrashHandler();
  CCrashHandler(const CCrashHandler&) = delete;
  CCrashHandler& operator=(const CCrashHandler&) = delete;

 private:
  static LONG WINAPI Filter(EXCEPTION_POINTERS* info);
  static DWORD WINAPI DumpThread(void* param);
  static void OnTerminate();
  static void OnAbort(int signal);
  static void OnInvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t);
  static void OnPureCall();

  LPTOP_LEVEL_EXCEPTION_FILTER m_previous = nullptr;
  void (*m_previousTerminate)() = nullptr;
  void (*m_previousAbort)(int) = nullptr;
  _invalid_parameter_handler m_previousInvalidParameter = nullptr;
  _purecall_handler m_previousPureCall = nullptr;
  CModule m_dbghelp;  // holds the dump writer g_crash points into
};

}  // namespace tovik
