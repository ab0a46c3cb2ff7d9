#pragma once
// The narrow interfaces through which the Skype client core reaches the OS. The Win32
// shell implements them (hidden window, WM_COPYDATA, thread timers);
// tests use small in-memory ones.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tovik {

// A window handle as an opaque number (an HWND in the Win32 shell). 0 = none.
using SkypeWindowId = std::uintptr_t;

// How one delivery ended, as the sending thread must tell the outcomes apart.
enum class DeliveryResult {
  Taken,       // Skype's window procedure took the command
  Refused,     // it answered that it did not take it
  TimedOut,    // no answer in time (slow or hung): the command may still be carried out
  WindowGone,  // the window no longer exists: Skype has closed or crashed
};

struct ISkypeWire {
  virtual ~ISkypeWire() = default;
  // Creates whatever Skype will address (registered messages, the hidden window).
  // False when any of it cannot be made; the client then stays unstarted.
  virtual bool Open() = 0;
  // Removes what Open made. Called once by Stop after a successful Open.
  virtual void Close() = 0;
  // Hands one command to Skype's API window. `utf8` holds the UTF-8 text followed by
  // its terminating zero byte, `size` counts that zero. Runs on the sending thread and
  // must not block for ever (a hung Skype would keep Stop from finishing).
  virtual DeliveryResult Deliver(SkypeWindowId skypeWindow, const char* utf8, std::size_t size) = 0;
  // Tells every top-level window that we look for Skype; does not wait for them.
  virtual void BroadcastDiscover() = 0;
  // Whether Skype's window still exists. Callable from any thread; never blocks.
  virtual bool IsWindowAlive(SkypeWindowId skypeWindow) = 0;
  // The process that owns the window; 0 when there is no such window. Never blocks.
  virtual std::uint32_t WindowProcess(SkypeWindowId window) = 0;
};

// The client's thread timers. When one fires the shell calls CSkypeClient::OnTimer with
// its kind, on the UI thread.
enum class SkypeTimer {
  Ping,            // 30 s ping supervision
  ActiveCalls,     // 1 s "SEARCH ACTIVECALLS "
  StatusPoll,      // one-shot 1 s call-status poll of a newer Skype
  StartupQueries,  // one-shot pause after "GET AUDIO_IN" before the other start-up queries
  ChatOpen,        // one-shot: end of the wait for an opened chat, then the pause after it
};
inline constexpr int kSkypeTimerKinds = 5;

struct ISkypeTimers {
  virtual ~ISkypeTimers() = default;
  // Starts (or restarts) the timer with the given period.
  virtual void StartTimer(SkypeTimer timer, unsigned periodMs) = 0;
  virtual void StopTimer(SkypeTimer timer) = 0;
};

// The client's view of the timer port: remembers which timers run, so a restart kills
// the running timer first and stopping one that does not run reaches no port. UI thread.
class CSkypeTimerSet {
 public:
  explicit CSkypeTimerSet(ISkypeTimers* port) : m_port(port) {}
  void Start(SkypeTimer timer, unsigned periodMs) {
    Stop(timer);
    if (!m_port) return;
    m_port->StartTimer(timer, periodMs);
    m_running[static_cast<int>(timer)] = true;
  }
  void Stop(SkypeTimer timer) {
    bool& running = m_running[static_cast<int>(timer)];
    if (!running) return;
    running = false;
    if (m_port) m_port->StopTimer(timer);
  }
  bool IsRunning(SkypeTimer timer) const { return m_running[static_cast<int>(timer)]; }

 private:
  ISkypeTimers* m_port;
  bool m_running[kSkypeTimerKinds] = {};
};

// The settings the client reads, by their registry names ("chatreply", "onlinereply",
// "notonlinereply" as numbers, "replytxt" as text). Read at each use,
// so a change in the options dialog takes effect at once.
struct SkypeSettingsReader {
  std::function<int(const std::wstring& name)> number;
  std::function<std::wstring(const std::wstring& name)> text;
};

// Pauses of the sending thread between deliveries.
struct SkypeSendPacing {
  std::chrono::milliseconds retryDelay{50};     // before delivering a refused command again
  std::chrono::milliseconds betweenCommands{10};
  std::chrono::milliseconds idlePoll{500};      // longest wait on an empty queue
};

}  // namespace tovik
