/*
 * Keeps the wrong-thread handler in an atomic pointer, so a test may swap it while other threads
 * report. Setting null restores the default, which logs and aborts.
 */
#include "base/ThreadCheck.h"

#include <cstdlib>
#include <string>

#include "base/Debug.h"

namespace tovik {
namespace {

void AbortOnWrongThread(const char* what) {
  DebugOutput(L"Tovik Skype Recorder: called from the wrong thread: " + std::wstring(what, what + std::char_traits<char>::length(what)));
  std::abort();
}

std::atomic<WrongThreadHandler> g_handler{&AbortOnWrongThread};

}  // namespace

WrongThreadHandler SetWrongThreadHandler(WrongThreadHandler handler) {
  return g_handler.exchange(handler ? handler : &AbortOnWrongThread);
}

void ReportWrongThread(const char* what) { g_handler.load()(what); }

}  // namespace tovik
