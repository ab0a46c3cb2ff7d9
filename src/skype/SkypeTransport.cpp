#include "skype/SkypeTransport.h"

#include <cstring>

#include "base/Text.h"

namespace tovik {

bool MayRepeatAfterTimeout(std::wstring_view command) {
  const std::wstring words = ToLowerAscii(TrimW(command));
  const std::wstring_view view(words);
  const size_t space = view.find(L' ');
  const std::wstring_view first = view.substr(0, space);
  if (first == L"get" || first == L"search" || first == L"ping") return true;
  if (first != L"alter" || space == std::wstring_view::npos) return false;
  std::wstring_view rest = view.substr(space + 1);
  while (!rest.empty() && rest.front() == L' ') rest.remove_prefix(1);
  return rest.substr(0, rest.find(L' ')) == L"call";
}

CSkypeTransport::CSkypeTransport(ISkypeWire& wire, CSkypeTimerSet& timers, SkypeSendPacing pacing,
                                 bool sendingThread, std::function<bool(std::uint32_t)> isSkypeProcess,
                                 Events events)
    : m_wire(wire),
      m_timers(timers),
      m_pacing(pacing),
      m_useSendingThread(sendingThread),
      m_isSkypeProcess(std::move(isSkypeProcess)),
      m_events(std::move(events)) {}

CSkypeTransport::~CSkypeTransport() {
  m_timers.Stop(SkypeTimer::Ping);
  m_timers.Stop(SkypeTimer::ActiveCalls);
  Stop();
}

bool CSkypeTransport::Start(ISkypeEvents& events) {
  if (m_started) return true;
  if (!m_wire.Open()) return false;
  m_started = true;
  m_told = &events;
  m_stopRequested = false;
  if (m_useSendingThread) m_sender = std::thread([this] { SenderMain(); });
  m_wire.BroadcastDiscover();
  return true;
}

void CSkypeTransport::ReleaseSender() {
  {
    std::lock_guard<std::mutex> hold(m_attachLock);
    m_attachSignalled = true;
  }
  m_attachChanged.notify_all();
}

void CSkypeTransport::PauseSender(std::chrono::milliseconds duration) {
  if (duration.count() <= 0) return;
  std::unique_lock<std::mutex> hold(m_stopLock);
  m_stopChanged.wait_for(hold, duration, [this] { return m_stopRequested.load(); });
}

void CSkypeTransport::Stop() {
  {
    std::lock_guard<std::mutex> hold(m_stopLock);
    m_stopRequested = true;
  }
  m_stopChanged.notify_all();
  m_queue.Clear();
  if (!m_started) return;
  ReleaseSender();  // a thread that never saw an attach is still waiting for one
  m_queue.Wake();
  // The thread ends before the wire closes, so the wire is never used while it goes.
  if (m_sender.joinable()) m_sender.join();
  m_wire.Close();
  m_started = false;
}

bool CSkypeTransport::PostCommand(const std::wstring& text) { return m_queue.Push(text); }

DeliveryResult CSkypeTransport::SendNow(const std::wstring& text) {
  if (!m_attached) return DeliveryResult::Refused;
  // Sized to the command, so a long chat reply is delivered whole rather than cut.
  std::string utf8 = WideToUtf8(text);
  const size_t zero = utf8.find('\0');
  if (zero != std::string::npos) utf8.resize(zero);
  if (utf8.empty()) return DeliveryResult::Refused;
  const SkypeWindowId skype = m_skypeWindow;
  if (skype == 0) return DeliveryResult::Refused;
  utf8.push_back('\0');
  const DeliveryResult result = m_wire.Deliver(skype, utf8.data(), utf8.size());
  if (result == DeliveryResult::WindowGone && m_events.windowGone) m_events.windowGone(skype);
  return result;
}

bool CSkypeTransport::DeliverWithRetries(const std::wstring& text) {
  // Each command has its own budget: a budget shared by the whole process would, once
  // spent, make every later refusal (an audio redirection among them) final at once.
  for (int retry = 0;; ++retry) {
    const DeliveryResult result = SendNow(text);
    if (result == DeliveryResult::Taken) return true;
    // Nobody is left to take it.
    if (result == DeliveryResult::WindowGone) return false;
    // A slow Skype may still carry it out: a second chat message or call would double.
    if (result == DeliveryResult::TimedOut && !MayRepeatAfterTimeout(text)) return false;
    if (retry >= kMaxRetriesPerCommand || m_stopRequested) return false;
    PauseSender(m_pacing.retryDelay);
    if (m_stopRequested) return false;
  }
}

void CSkypeTransport::SenderMain() {
  {
    std::unique_lock<std::mutex> hold(m_attachLock);
    m_attachChanged.wait(hold, [this] { return m_attachSignalled; });
    m_attachSignalled = false;
  }
  while (!m_stopRequested) {
    DrainQueue();
    if (m_stopRequested) break;
    m_queue.WaitForWork(m_pacing.idlePoll);
  }
}

int CSkypeTransport::DrainQueue() {
  int taken = 0;
  std::wstring command;
  while (!m_stopRequested && m_queue.Pop(command)) {
    if (DeliverWithRetries(command)) ++taken;
    PauseSender(m_pacing.betweenCommands);
  }
  return taken;
}

void CSkypeTransport::OnAttached() {
  m_missedPongs = 0;
  ReleaseSender();
  m_queue.SetEnabled(true);
  m_attached = true;
  if (m_events.attached) m_events.attached();
}

void CSkypeTransport::OnDetached() {
  {
    std::lock_guard<std::mutex> hold(m_attachLock);
    m_attachSignalled = false;
  }
  m_queue.SetEnabled(false);
  m_attached = false;
}

void CSkypeTransport::Forget() {
  OnDetached();
  // What was queued for the old window means nothing to a Skype that starts again.
  m_queue.Clear();
  m_skypeWindow = 0;
  m_skypeProcess = 0;
  m_timers.Stop(SkypeTimer::Ping);
  m_timers.Stop(SkypeTimer::ActiveCalls);
}

std::intptr_t CSkypeTransport::OnCopyData(SkypeWindowId fromWindow, const void* data, std::size_t size) {
  const SkypeWindowId skype = m_skypeWindow;
  if (skype == 0 || fromWindow != skype || m_wire.WindowProcess(fromWindow) != m_skypeProcess) return 0;
  std::string_view bytes;
  if (data && size > 0) {
    const char* chars = static_cast<const char*>(data);
    // Skype's data carry a terminating zero; the text ends at the first one.
    const void* zero = std::memchr(chars, 0, size);
    bytes = std::string_view(chars, zero ? static_cast<size_t>(static_cast<const char*>(zero) - chars) : size);
  }
  const std::wstring text = Utf8ToWide(bytes);
  if (ToLowerAscii(text) == L"pong") {
    m_pongSeen = true;
  } else if (!text.empty() && m_events.text) {
    m_events.text(text);
  }
  return 1;
}

void CSkypeTransport::OnAttach(SkypeWindowId skypeWindow, std::intptr_t status) {
  if (status != kAttachApiAvailable) {
    const SkypeWindowId current = m_skypeWindow;
    if (current != 0 && skypeWindow != current && m_wire.IsWindowAlive(current)) return;
    const std::uint32_t process = skypeWindow != 0 ? m_wire.WindowProcess(skypeWindow) : 0;
    if (process == 0 || !m_isSkypeProcess || !m_isSkypeProcess(process)) return;
    if (status == kAttachSuccess) m_skypeProcess = process;
  }
  switch (status) {
    case kAttachSuccess:
      m_skypeWindow = skypeWindow;
      OnAttached();
      m_pongSeen = true;
      m_timers.Start(SkypeTimer::Ping, kPingPeriodMs);
      m_timers.Start(SkypeTimer::ActiveCalls, kActiveCallsPeriodMs);
      break;
    case kAttachRefused:
      OnDetached();
      if (m_told) m_told->OnSkypeRefused();
      break;
    case kAttachApiAvailable:
      if (!m_attached && m_started) m_wire.BroadcastDiscover();
      break;
    default:
      break;  // waiting for the user's permission, or not available: wait for more
  }
}

void CSkypeTransport::OnPingTimer() {
  if (m_pongSeen) {
    m_pongSeen = false;
    PostCommand(L"ping");
    m_missedPongs = 0;
  } else if (m_missedPongs >= kMaxMissedPongs) {
    // Skype has gone quiet: detach silently; a later Discover answer attaches again.
    m_missedPongs = 0;
    m_timers.Stop(SkypeTimer::Ping);
    OnDetached();
  } else {
    if (m_started) m_wire.BroadcastDiscover();
    ++m_missedPongs;
  }
}

}  // namespace tovik
