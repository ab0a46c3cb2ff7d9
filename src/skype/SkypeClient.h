#pragma once
// The one object through which the program talks to Skype's desktop control interface.
// It joins three parts: the transport (attach, ping supervision, command queue and its
// sending thread), the notification parser with the model it keeps, and the call
// control built on them (audio redirection, calls, chats, the chat auto-reply), and
// notices when the attached Skype has gone.
//
// Everything runs on the UI thread except the sending thread and RedirectAgain, which
// the audio receive threads call. The shell supplies the ports and feeds window
// messages and timer ticks into the entry points below.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "skype/SkypeEvents.h"
#include "skype/CallTable.h"
#include "skype/ChatAutoReply.h"
#include "skype/CommandQueue.h"
#include "skype/ContactDirectory.h"
#include "skype/SkypeModel.h"
#include "skype/SkypeParser.h"
#include "skype/SkypePorts.h"
#include "skype/SkypeTransport.h"

namespace tovik {

class CSkypeClient {
 public:
  static constexpr std::intptr_t kAttachSuccess = CSkypeTransport::kAttachSuccess;
  static constexpr std::intptr_t kAttachPendingAuthorization = CSkypeTransport::kAttachPendingAuthorization;
  static constexpr std::intptr_t kAttachRefused = CSkypeTransport::kAttachRefused;
  static constexpr std::intptr_t kAttachNotAvailable = CSkypeTransport::kAttachNotAvailable;
  static constexpr std::intptr_t kAttachApiAvailable = CSkypeTransport::kAttachApiAvailable;

  static constexpr unsigned kStatusPollDelayMs = 1000;
  // Skype is given this long to answer the input device before the other queries.
  static constexpr unsigned kAudioQueryGapMs = 100;
  // How long "Send IM" waits for Skype to report the new chat, and the pause after it
  // has been opened before the caller goes on.
  static constexpr unsigned kChatOpenTimeoutMs = 9000;
  static constexpr unsigned kChatOpenSettleMs = 200;

  struct Ports {
    ISkypeWire* wire = nullptr;      // required; outlives the client
    ISkypeTimers* timers = nullptr;  // required; outlives the client
    // Whether a process runs one of Skype's executables (UI thread). Only a window of such
    // a process attaches; missing, none does.
    std::function<bool(std::uint32_t processId)> isSkypeProcess;
    // The directory to fill; null gives the client one of its own.
    CContactDirectory* contacts = nullptr;
    SkypeSettingsReader settings;    // missing readers give the defaults
    // Whether recordings take Skype's own audio streams, as the recording controller
    // chooses by "capf" (any thread); missing: they do. Calls are redirected only then.
    std::function<bool()> takesSkypeStreams;
    // Seconds since 1970 UTC, for the call table's start times; missing, the C clock.
    std::function<std::int64_t()> now;
    SkypeSendPacing pacing;
    // False: Start runs no sending thread and the owner delivers with DrainQueue
    // (tests step delivery this way).
    bool sendingThread = true;
  };

  // Runs on the UI thread when a chat opening ends: opened and the chat's name, or
  // false and an empty name when Skype did not report the chat in time.
  using ChatOpened = std::function<void(bool opened, const std::wstring& chatName)>;

  explicit CSkypeClient(Ports ports);
  ~CSkypeClient();
  CSkypeClient(const CSkypeClient&) = delete;
  CSkypeClient& operator=(const CSkypeClient&) = delete;

  // --- transport ------------------------------------------------------------------
  // Opens the wire, starts the sending thread and broadcasts Discover. True when
  // started, also when already started.
  // `events` hears what Skype reports, on the client's threads; it outlives the client's
  // threads.
  bool Start(ISkypeEvents& events);
  void Stop();
  // Queues one complete command; false when not attached (queue disabled) or empty.
  bool PostCommand(const std::wstring& text);
  // Delivers queued commands (the sending thread's work; tests step it).
  int DrainQueue() { return m_transport.DrainQueue(); }

  // Entry points for the shell's window procedure and timers (UI thread).
  // WM_COPYDATA: returns 1 when the text came from the attached Skype window, else 0.
  std::intptr_t OnCopyData(SkypeWindowId fromWindow, const void* data, std::size_t size);
  // The attach message: wParam is Skype's API window, lParam the status.
  void OnAttach(SkypeWindowId skypeWindow, std::intptr_t status);
  void OnTimer(SkypeTimer timer);
  void OnPingTimer() { m_transport.OnPingTimer(); }
  void OnSearchTimer();
  void OnStatusPollTimer();

  // --- Skype gone -----------------------------------------------------------------
  // When the attached Skype window is found gone (a delivery answers WindowGone, the
  // 1 s active-calls tick or RedirectAgain finds it dead), the client tells the program
  // ISkypeEvents::OnSkypeLost, once per loss, from whichever thread noticed. The
  // application then calls OnSkypeLost on the UI thread, which detaches:
  // queue disabled and emptied, the ping, active-calls and status-poll timers stopped,
  // the call table, redirected-calls list and incoming mark reset (the call-partner map
  // stays, so a finished recording still finds its partners), a waiting chat opening
  // ended unopened. True when it detached now; false when there was nothing to do
  // (already detached for this loss, or the window is alive). Skype that starts again
  // announces itself and attaches as at start-up.
  bool OnSkypeLost();

  // --- parser -------------------------------------------------------------------
  // One text from Skype (a pong excluded), as the receive path hands it on.
  void ParseNotification(const std::wstring& text);

  // --- call control -------------------------------------------------------------
  void RedirectAudio(const std::wstring& id);
  // Callable from any thread (the audio receive threads use it when a stream drops).
  void RedirectAgain();
  void ResetCallState();
  bool CallUser(const std::wstring& handle);
  // Queues "chat create" and returns at once; `done` runs on the UI thread once Skype
  // has reported the chat ("open chat" sent, after a short pause) or the wait timed out.
  // False, with `done` never run, while another opening waits or when the command
  // cannot be queued (not attached).
  bool OpenChatWith(const std::wstring& handle, ChatOpened done);
  void SendChatMessage(const std::wstring& chat, const std::wstring& text);
  void QueryFullName(const std::wstring& handle);

  // --- model, read by the main window, history window and audio side ------------
  bool IsStarted() const { return m_transport.IsStarted(); }
  bool IsAttached() const { return m_transport.IsAttached(); }
  SkypeWindowId SkypeWindow() const { return m_transport.SkypeWindow(); }
  int UserStatus() const { return m_model.userStatus; }
  const std::wstring& CurrentUserHandle() const { return m_model.currentUser; }
  bool IsNewerSkype() const { return m_model.newerSkype; }
  bool FriendsSearchIssued() const { return m_model.friendsSearchIssued; }
  const std::wstring& AudioInDevice() const { return m_model.audioIn; }
  const std::wstring& AudioOutDevice() const { return m_model.audioOut; }
  const std::wstring& ChatName() const { return m_model.chatName; }
  bool IsIncoming() const { return m_model.incoming; }
  std::wstring RedirectedCalls() const;
  bool IsOpeningChat() const { return m_chatPhase != ChatPhase::None; }

  const CSkypeModel& Model() const { return m_model; }
  CCallTable& Calls() { return m_model.calls; }
  const CCallTable& Calls() const { return m_model.calls; }
  CCallPartnerMap& Partners() { return m_model.partners; }
  CContactDirectory& Contacts() { return m_model.contacts; }
  CChatAutoReply& AutoReply() { return m_autoReply; }
  CSkypeTransport& Transport() { return m_transport; }
  CCommandQueue& Queue() { return m_transport.Queue(); }

 private:
  enum class ChatPhase { None, WaitingForChat, Settling };

  void Tell(const SkypeEvent& event);
  int Setting(const wchar_t* name, int fallback) const;
  void OnAttachedQueries();
  void OnStartupQueriesTimer();
  void OnChatOpenTimer();
  void OnChatDialog(const std::wstring& chat);
  void FinishChatOpening(bool opened, const std::wstring& chat);
  // Any thread: the window `skypeWindow` was found gone; tells OnSkypeLost once.
  void NoticeWindowGone(SkypeWindowId skypeWindow);
  // Any thread: checks the attached window and notices its loss; false when gone.
  bool CheckWindowAlive();

  Ports m_ports;
  ISkypeEvents* m_events = nullptr;
  CSkypeTimerSet m_timers;
  std::unique_ptr<CContactDirectory> m_ownContacts;
  CSkypeModel m_model;
  CChatAutoReply m_autoReply;
  CSkypeTransport m_transport;

  // Set when OnSkypeLost has been told for the current attachment.
  std::atomic<bool> m_lossPosted{false};

  // Call control. The redirected-calls list is also read and written by the audio
  // receive threads, hence its lock.
  mutable std::mutex m_redirectLock;
  std::wstring m_redirected;  // ids, each followed by one space
  ChatPhase m_chatPhase = ChatPhase::None;
  ChatOpened m_chatDone;
  std::wstring m_chatOpened;  // the chat this opening opened
};

}  // namespace tovik
