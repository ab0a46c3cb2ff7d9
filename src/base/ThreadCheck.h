#pragma once
// Which thread may call. An object that belongs to one thread (the UI thread's state, a
// capture thread's) holds a CThreadCheck: it remembers its owner, and in debug builds a
// call from any other thread is stopped where it happens rather than found later as a
// torn value. The native tests build in debug, so every check runs there; release builds
// keep only the remembered id.
#include <atomic>
#include <thread>

namespace tovik {

// What a failed check does; the default writes `what` to the debugger output and aborts.
// A test installs its own to see one fire. Returns the previous handler.
using WrongThreadHandler = void (*)(const char* what);
WrongThreadHandler SetWrongThreadHandler(WrongThreadHandler handler);
void ReportWrongThread(const char* what);

class CThreadCheck {
 public:
  // Owned by the thread that makes it.
  CThreadCheck() : m_owner(std::this_thread::get_id()) {}
  CThreadCheck(const CThreadCheck& other) : m_owner(other.m_owner.load()) {}
  CThreadCheck& operator=(const CThreadCheck& other) {
    m_owner = other.m_owner.load();
    return *this;
  }

  // Owned from now on by the calling thread: a capture thread at the start of its body.
  void Bind() { m_owner = std::this_thread::get_id(); }
  bool OnOwner() const { return m_owner.load() == std::this_thread::get_id(); }

  // `what` names the object and the rule ("CCaptureUse: UI thread only").
  void Check(const char* what) const {
#ifndef NDEBUG
    if (!OnOwner()) ReportWrongThread(what);
#else
    (void)what;
#endif
  }

 private:
  std::atomic<std::thread::id> m_owner;
};

}  // namespace tovik
