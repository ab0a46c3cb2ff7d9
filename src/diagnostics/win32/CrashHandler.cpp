// The unhandled-exception filter and its minidump. dbghelp is loaded from the system folder
// when the handler is installed, so the filter itself loads nothing; everything it needs is
// prepared beforehand, and it writes through plain file handles (the crashed thread may hold
// the heap's or the log writer's lock).
#include "diagnostics/win32/CrashHandler.h"

#include <dbghelp.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <exception>

#include "diagnostics/CrashRecords.h"

namespace tovik {

namespace {
using MiniDumpWriteDumpFn = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                          PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

// A C++ exception no one caught, raised again as a structured one so it reaches the filter;
// and the C runtime's own ends (abort, an invalid parameter, a pure virtual call), which
// would otherwise end the process without passing it.
constexpr DWORD kTerminateCode = 0xE0000001;
constexpr DWORD kAbortCode = 0xE0000002;
constexpr DWORD kInvalidParameterCode = 0xE0000003;
constexpr DWORD kPureCallCode = 0xE0000004;
// The dump is written within this time, or the process ends without it.
constexpr DWORD kDumpWaitMs = 30000;

struct CrashState {
  wchar_t folder[MAX_PATH * 2] = {};
  wchar_t logFile[MAX_PATH * 2] = {};
  MiniDumpWriteDumpFn writeDump = nullptr;
  LONG entered = 0;
  // The dump thread's work.
  wchar_t dumpPath[MAX_PATH * 2] = {};
  EXCEPTION_POINTERS* exception = nullptr;
  DWORD crashedThread = 0;
  BOOL dumped = FALSE;
};
CrashState g_crash;

bool CopyText(wchar_t* to, std::size_t capacity, const std::wstring& from) {
  if (from.size() + 1 > capacity) return false;
  std::wmemcpy(to, from.c_str(), from.size() + 1);
  return true;
}

void WriteAll(HANDLE file, const char* text, int length) {
  DWORD written = 0;
  if (length > 0) WriteFile(file, text, static_cast<DWORD>(length), &written, nullptr);
}
}  // namespace

CCrashHandler::CCrashHandler(const std::wstring& dataFolder, const std::wstring& logFile) {
  CopyText(g_crash.folder, MAX_PATH * 2, dataFolder);
  CopyText(g_crash.logFile, MAX_PATH * 2, logFile);
  // Never from the program's folder or the search path: a planted dbghelp.dll would run.
  m_dbghelp.Reset(LoadLibraryExW(L"dbghelp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  g_crash.writeDump = m_dbghelp.Find<MiniDumpWriteDumpFn>("MiniDumpWriteDump");
  m_previous = SetUnhandledExceptionFilter(&CCrashHandler::Filter);
  m_previousTerminate = std::set_terminate(&CCrashHandler::OnTerminate);
  m_previousAbort = std::signal(SIGABRT, &CCrashHandler::OnAbort);
  m_previousInvalidParameter = _set_invalid_parameter_handler(&CCrashHandler::OnInvalidParameter);
  m_previousPureCall = _set_purecall_handler(&CCrashHandler::OnPureCall);
  // The runtime's own message about an abort goes to stderr, not to a box that would wait.
  _set_error_mode(_OUT_TO_STDERR);
}

CCrashHandler::~CCrashHandler() {
  _set_purecall_handler(m_previousPureCall);
  _set_invalid_parameter_handler(m_previousInvalidParameter);
  std::signal(SIGABRT, m_previousAbort == SIG_ERR ? SIG_DFL : m_previousAbort);
  std::set_terminate(m_previousTerminate);
  SetUnhandledExceptionFilter(m_previous);
  // The filter is gone and no longer finds the entry; the library goes with m_dbghelp.
  g_crash.writeDump = nullptr;
}

void CCrashHandler::OnTerminate() {
  RaiseException(kTerminateCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  std::abort();
}

void CCrashHandler::OnAbort(int) { RaiseException(kAbortCode, EXCEPTION_NONCONTINUABLE, 0, nullptr); }

void CCrashHandler::OnInvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t) {
  RaiseException(kInvalidParameterCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  std::abort();
}

void CCrashHandler::OnPureCall() {
  RaiseException(kPureCallCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  std::abort();
}

DWORD WINAPI CCrashHandler::DumpThread(void*) {
  HANDLE file = CreateFileW(g_crash.dumpPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  MINIDUMP_EXCEPTION_INFORMATION exception{};
  exception.ThreadId = g_crash.crashedThread;
  exception.ExceptionPointers = g_crash.exception;
  exception.ClientPointers = FALSE;
  g_crash.dumped = g_crash.writeDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal,
                                     g_crash.exception ? &exception : nullptr, nullptr, nullptr);
  CloseHandle(file);
  if (!g_crash.dumped) DeleteFileW(g_crash.dumpPath);
  return 0;
}

LONG WINAPI CCrashHandler::Filter(EXCEPTION_POINTERS* info) {
  // A second crash (another thread, or inside this filter) waits for the first to end the process.
  if (InterlockedExchange(&g_crash.entered, 1) != 0) {
    Sleep(INFINITE);
    return EXCEPTION_CONTINUE_SEARCH;
  }
  SYSTEMTIME t{};
  GetSystemTime(&t);
  wchar_t name[64];
  _snwprintf(name, 64, L"%ls%04u%02u%02u-%02u%02u%02u%ls", kDumpPrefix, t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
             t.wSecond, kDumpSuffix);
  name[63] = 0;
  _snwprintf(g_crash.dumpPath, MAX_PATH * 2, L"%ls%ls", g_crash.folder, name);
  g_crash.dumpPath[MAX_PATH * 2 - 1] = 0;
  g_crash.exception = info;
  g_crash.crashedThread = GetCurrentThreadId();

  // Written on a thread of its own: the crashed one may have no stack left.
  if (g_crash.writeDump) {
    if (HANDLE thread = CreateThread(nullptr, 256 * 1024, &CCrashHandler::DumpThread, nullptr, 0, nullptr)) {
      WaitForSingleObject(thread, kDumpWaitMs);
      CloseHandle(thread);
    }
  }

  char nameUtf8[64];
  const int nameLength = g_crash.dumped ? WideCharToMultiByte(CP_UTF8, 0, name, -1, nameUtf8, 64, nullptr, nullptr) - 1 : 0;

  wchar_t marker[MAX_PATH * 2 + 32];
  _snwprintf(marker, MAX_PATH * 2 + 32, L"%ls%ls", g_crash.folder, kCrashMarkerName);
  marker[MAX_PATH * 2 + 31] = 0;
  // One line per crash, added to what the marker holds: a crash while starting, before the
  // last one was told, adds to it instead of hiding it.
  HANDLE file = CreateFileW(marker, FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    WriteAll(file, nameUtf8, nameLength);
    WriteAll(file, "\r\n", 2);
    CloseHandle(file);
  }

  const DWORD code = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0;
  const void* at = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionAddress : nullptr;
  char line[512];
  const int length = _snprintf(line, sizeof line,
                               "%04u-%02u-%02u %02u:%02u:%02u.%03uZ crash: exception 0x%08lX at %p on thread %lu; %s%.*s\r\n",
                               t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds,
                               static_cast<unsigned long>(code), at, static_cast<unsigned long>(g_crash.crashedThread),
                               g_crash.dumped ? "minidump " : "no minidump could be written", nameLength, nameUtf8);
  file = CreateFileW(g_crash.logFile, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    WriteAll(file, line, length < 0 ? static_cast<int>(sizeof line) - 1 : length);
    CloseHandle(file);
  }
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace tovik
