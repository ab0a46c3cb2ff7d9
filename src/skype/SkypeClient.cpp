// The client's façade: joins the transport, the parser with its model and the call
// control, runs the start-up queries and the timers, and notices a Skype that has gone.
#include "skype/SkypeClient.h"

#include <ctime>

#include "base/Text.h"
#include "skype/SkypeCodes.h"

namespace tovik {
namespace {

std::function<std::int64_t()> ClockOrDefault(const std::function<std::int64_t()>& now) {
  if (now) return now;
  return [] { return static_cast<std::int64_t>(std::time(nullptr)); };
}

}  // namespace

CSkypeClient::CSkypeClient(Ports ports)
    : m_ports(std::move(ports)),
      m_timers(m_ports.timers),
      m_ownContacts(m_ports.contacts ? nullptr : new CContactDirectory()),
      m_model(m_ports.contacts ? *m_ports.contacts : *m_ownContacts, ClockOrDefault(m_ports.now)),
      m_autoReply(m_ports.settings, [this](const std::wstring& chat, const std::wstring& text) {
        SendChatMessage(chat, text);
      }),
      m_transport(*m_ports.wire, m_timers, m_ports.pacing, m_ports.sendingThread, m_ports.isSkypeProcess,
                  CSkypeTransport::Events{
                      [this](const std::wstring& text) { ParseNotification(text); },
                      [this] { OnAttachedQueries(); },
                      [this](SkypeWindowId window) { NoticeWindowGone(window); },
                  }) {}

CSkypeClient::~CSkypeClient() {
  m_timers.Stop(SkypeTimer::StatusPoll);
  m_timers.Stop(SkypeTimer::StartupQueries);
  m_timers.Stop(SkypeTimer::ChatOpen);
  Stop();
}

int CSkypeClient::Setting(const wchar_t* name, int fallback) const {
  return m_ports.settings.number ? m_ports.settings.number(name) : fallback;
}

void CSkypeClient::Tell(const SkypeEvent& event) {
  if (m_events) event.DeliverTo(*m_events);
}

bool CSkypeClient::Start(ISkypeEvents& events) {
  if (m_transport.IsStarted()) return true;
  // Set before any thread runs: the sending thread tells through it.
  m_events = &events;
  return m_transport.Start(events);
}

void CSkypeClient::Stop() { m_transport.Stop(); }

bool CSkypeClient::PostCommand(const std::wstring& text) { return m_transport.PostCommand(text); }

std::intptr_t CSkypeClient::OnCopyData(SkypeWindowId fromWindow, const void* data, std::size_t size) {
  return m_transport.OnCopyData(fromWindow, data, size);
}

void CSkypeClient::OnAttach(SkypeWindowId skypeWindow, std::intptr_t status) {
  // A new attachment may be lost (and reported) again.
  if (status == kAttachSuccess) m_lossPosted = false;
  m_transport.OnAttach(skypeWindow, status);
}

void CSkypeClient::OnAttachedQueries() {
  PostCommand(L"GET AUDIO_IN");
  // The rest follows once Skype has had time to answer the input device.
  m_timers.Start(SkypeTimer::StartupQueries, kAudioQueryGapMs);
}

void CSkypeClient::OnStartupQueriesTimer() {
  m_timers.Stop(SkypeTimer::StartupQueries);
  if (!m_transport.IsAttached()) return;
  PostCommand(L"GET AUDIO_OUT");
  PostCommand(L"get skypeversion");
  PostCommand(L"get currentuserhandle");
  PostCommand(L"get connstatus");
  PostCommand(L"get userstatus");
  m_model.friendsSearchIssued = true;
  PostCommand(L"search friends");
}

void CSkypeClient::OnTimer(SkypeTimer timer) {
  switch (timer) {
    case SkypeTimer::Ping: OnPingTimer(); break;
    case SkypeTimer::ActiveCalls: OnSearchTimer(); break;
    case SkypeTimer::StatusPoll: OnStatusPollTimer(); break;
    case SkypeTimer::StartupQueries: OnStartupQueriesTimer(); break;
    case SkypeTimer::ChatOpen: OnChatOpenTimer(); break;
  }
}

void CSkypeClient::OnSearchTimer() {
  // The tick doubles as the check that Skype is still there.
  if (!CheckWindowAlive()) return;
  PostCommand(L"SEARCH ACTIVECALLS ");
}

void CSkypeClient::OnStatusPollTimer() {
  m_timers.Stop(SkypeTimer::StatusPoll);
  for (int slot = 0; slot < kCallSlots; ++slot) {
    const std::wstring id = m_model.calls.IdAt(slot);
    if (CallTakesSlot(m_model.calls.StatusAt(slot)) && !id.empty()) PostCommand(L"get call " + id + L" status");
  }
}

bool CSkypeClient::CheckWindowAlive() {
  const SkypeWindowId window = m_transport.SkypeWindow();
  if (window == 0 || m_ports.wire->IsWindowAlive(window)) return true;
  NoticeWindowGone(window);
  return false;
}

void CSkypeClient::NoticeWindowGone(SkypeWindowId window) {
  // A delivery to a window we have already let go of says nothing about the current one.
  if (window == 0 || window != m_transport.SkypeWindow()) return;
  if (m_lossPosted.exchange(true)) return;
  Tell(SkypeEvent::Lost());
}

bool CSkypeClient::OnSkypeLost() {
  const SkypeWindowId window = m_transport.SkypeWindow();
  if (window == 0 || m_ports.wire->IsWindowAlive(window)) return false;
  m_transport.Forget();
  m_timers.Stop(SkypeTimer::StatusPoll);
  m_timers.Stop(SkypeTimer::StartupQueries);
  ResetCallState();
  // Forgotten with the call table, so a Skype that starts again is asked about its calls.
  m_model.activeCalls.clear();
  if (m_chatPhase != ChatPhase::None) FinishChatOpening(false, std::wstring());
  m_lossPosted = false;
  return true;
}

void CSkypeClient::ParseNotification(const std::wstring& text) {
  ParseResult result = tovik::ParseNotification(text, m_model);
  for (const SkypeOutgoing& out : result.commands) {
    if (out.redirect)
      RedirectAudio(out.text);
    else
      PostCommand(out.text);
  }
  if (result.loggedOut) m_transport.MarkLoggedOut();
  if (result.userStatus) m_autoReply.SetUserStatus(*result.userStatus);
  if (result.messageChat) m_autoReply.OnChatName(*result.messageChat);
  if (result.chatOpened) OnChatDialog(*result.chatOpened);
  for (const SkypeEvent& event : result.events) Tell(event);
  if (result.restartStatusPoll) m_timers.Start(SkypeTimer::StatusPoll, kStatusPollDelayMs);
}

}  // namespace tovik
