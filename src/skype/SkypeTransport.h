#pragma once
// The transport half of the Skype client: the attach handshake, the outgoing command
// queue with its sending thread and delivery, the receive path up to the text, and the
// ping supervision with its re-discovery. It knows nothing of what the texts mean.
//
// Everything runs on the UI thread except the sending thread (DrainQueue and what it
// calls); PostCommand is also called by the audio receive threads.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "skype/SkypeEvents.h"
#include "skype/CommandQueue.h"
#include "skype/SkypePorts.h"

namespace tovik {

// Whether a command may be delivered again after a delivery that timed out. A Skype that
// is slow rather than hung still carries the command out, so only commands that do no
// harm when carried out twice qualify: queries ("get", "search", "ping") and the audio
// redirections ("alter call"). Everything else ("chatmessage", "call", "chat create",
// "open chat" and any command not known here) is sent once.
bool MayRepeatAfterTimeout(std::wstring_view command);

class CSkypeTransport {
 public:
  // Attach statuses Skype reports with the attach message.
  static constexpr std::intptr_t kAttachSuccess = 0;
  static constexpr std::intptr_t kAttachPendingAuthorization = 1;
  static constexpr std::intptr_t kAttachRefused = 2;
  static constexpr std::intptr_t kAttachNotAvailable = 3;
  static constexpr std::intptr_t kAttachApiAvailable = 0x8001;

  static constexpr unsigned kPingPeriodMs = 30000;
  static constexpr unsigned kActiveCallsPeriodMs = 1000;
  static constexpr int kMaxRetriesPerCommand = 5;
  static constexpr int kMaxMissedPongs = 3;

  // What the transport tells its owner.
  struct Events {
    // UI thread: a text from the attached Skype window other than a pong.
    std::function<void(const std::wstring& text)> text;
    // UI thread: Skype has attached; the queue is enabled and commands may be queued.
    std::function<void()> attached;
    // Sending thread: a delivery found the window `skypeWindow` gone.
    std::function<void(SkypeWindowId skypeWindow)> windowGone;
  };

  // `isSkypeProcess` says whether a process runs Skype: the attach and the texts are taken
  // only from a window of such a process (any program of the user's desktop can send the
  // attach message and WM_COPYDATA, and name any window as their sender).
  CSkypeTransport(ISkypeWire& wire, CSkypeTimerSet& timers, SkypeSendPacing pacing, bool sendingThread,
                  std::function<bool(std::uint32_t processId)> isSkypeProcess, Events events);
  ~CSkypeTransport();
  CSkypeTransport(const CSkypeTransport&) = delete;
  CSkypeTransport& operator=(const CSkypeTransport&) = delete;

  // Opens the wire, starts the sending thread and broadcasts Discover. True when
  // started, also when already started (nothing new is created then).
  // `events` hears a refused attachment.
  bool Start(ISkypeEvents& events);
  // Ends the sending thread and closes the wire.
  void Stop();
  // Queues one complete command; false when the queue is disabled or the text empty.
  bool PostCommand(const std::wstring& text);
  // Delivers one command now (sending thread).
  DeliveryResult SendNow(const std::wstring& text);
  // One command through SendNow with up to five retries of its own. True when taken.
  bool DeliverWithRetries(const std::wstring& text);
  // Delivers queued commands, oldest first, until the queue hands out no more or Stop
  // is requested; returns how many Skype took. The sending thread's work.
  int DrainQueue();

  void OnAttached();
  void OnDetached();
  // A logged-out connection: nothing is delivered until Skype attaches again, while
  // the queue stays enabled.
  void MarkLoggedOut() { m_attached = false; }
  // Skype's window is gone: detached, the window forgotten, the ping and active-calls
  // timers stopped.
  void Forget();

  // WM_COPYDATA: 1 when the text came from the attached Skype window, else 0. A sender
  // that names the attached window is still refused when that window now belongs to
  // another process than the one that attached (Skype ended and the handle was reused).
  std::intptr_t OnCopyData(SkypeWindowId fromWindow, const void* data, std::size_t size);
  // The attach message: wParam is Skype's API window, lParam the status. Only a window of
  // a Skype process is heard, and while the attached window lives no other window's
  // message changes anything ("API available" only asks for a Discover, and is heard).
  void OnAttach(SkypeWindowId skypeWindow, std::intptr_t status);
  void OnPingTimer();

  bool IsStarted() const { return m_started; }
  bool IsAttached() const { return m_attached.load(); }
  SkypeWindowId SkypeWindow() const { return m_skypeWindow.load(); }
  bool PongSeen() const { return m_pongSeen.load(); }
  int MissedPongs() const { return m_missedPongs; }
  CCommandQueue& Queue() { return m_queue; }

 private:
  void SenderMain();
  void ReleaseSender();
  // Sleeps on the sending thread; Stop cuts the sleep short.
  void PauseSender(std::chrono::milliseconds duration);

  ISkypeWire& m_wire;
  CSkypeTimerSet& m_timers;
  SkypeSendPacing m_pacing;
  bool m_useSendingThread;
  std::function<bool(std::uint32_t)> m_isSkypeProcess;
  Events m_events;
  ISkypeEvents* m_told = nullptr;  // the program, told of a refused attachment

  CCommandQueue m_queue;

  // The sending thread reads the atomics.
  bool m_started = false;
  std::atomic<bool> m_attached{false};
  std::atomic<bool> m_stopRequested{false};
  std::atomic<bool> m_pongSeen{false};
  std::atomic<SkypeWindowId> m_skypeWindow{0};
  std::uint32_t m_skypeProcess = 0;  // the attached window's process (UI thread)
  int m_missedPongs = 0;

  // The attached event: releases the sending thread at the first attach (or at Stop).
  std::mutex m_attachLock;
  std::condition_variable m_attachChanged;
  bool m_attachSignalled = false;
  std::thread m_sender;
  std::mutex m_stopLock;
  std::condition_variable m_stopChanged;
};

}  // namespace tovik
