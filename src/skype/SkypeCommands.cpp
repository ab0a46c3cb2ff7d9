// Call control: redirecting a call's audio to the local audio servers, placing calls
// and opening chats.
#include "base/Text.h"
#include "skype/SkypeClient.h"

namespace tovik {
namespace {

bool ListHolds(std::wstring_view list, std::wstring_view id) {
  // Whole entries only: "123 " does not hold "12".
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(L' ', start);
    if (end == std::wstring_view::npos) end = list.size();
    if (list.substr(start, end - start) == id) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::wstring CSkypeClient::RedirectedCalls() const {
  std::lock_guard<std::mutex> hold(m_redirectLock);
  return m_redirected;
}

void CSkypeClient::RedirectAudio(const std::wstring& id) {
  // Recording from the devices: Skype keeps its audio.
  if (m_ports.takesSkypeStreams && !m_ports.takesSkypeStreams()) return;
  PostCommand(L"alter call " + id + L" set_capture_mic port=\"38377\"");
  PostCommand(L"alter call " + id + L" set_output soundcard=\"default\", port=\"38376\"");
  std::lock_guard<std::mutex> hold(m_redirectLock);
  if (!ListHolds(m_redirected, id)) m_redirected += id + L" ";
}

void CSkypeClient::RedirectAgain() {
  // A closed connection is often the first sign that Skype itself has gone; then there
  // is nobody to redirect to, and the UI thread is told instead.
  if (!CheckWindowAlive()) return;
  if (!m_model.calls.AnyInProgress()) return;
  const std::wstring list = TrimW(RedirectedCalls());
  if (list.empty()) return;
  for (const std::wstring& id : Split(list, L" ")) RedirectAudio(id);
}

void CSkypeClient::ResetCallState() {
  {
    std::lock_guard<std::mutex> hold(m_redirectLock);
    m_redirected.clear();
  }
  m_model.calls.Reset();
  m_model.incoming = false;
}

void CSkypeClient::QueryFullName(const std::wstring& handle) {
  const std::wstring query = FullNameQuery(handle);
  if (!query.empty()) PostCommand(query);
}

void CSkypeClient::SendChatMessage(const std::wstring& chat, const std::wstring& text) {
  PostCommand(L"chatmessage  " + chat + L" " + text);
}

bool CSkypeClient::CallUser(const std::wstring& handle) { return PostCommand(L"call " + handle); }

bool CSkypeClient::OpenChatWith(const std::wstring& handle, ChatOpened done) {
  if (m_chatPhase != ChatPhase::None) return false;
  if (!PostCommand(L"chat create " + handle)) return false;
  m_chatPhase = ChatPhase::WaitingForChat;
  m_chatDone = std::move(done);
  m_timers.Start(SkypeTimer::ChatOpen, kChatOpenTimeoutMs);
  return true;
}

void CSkypeClient::OnChatDialog(const std::wstring& chat) {
  if (m_chatPhase != ChatPhase::WaitingForChat) return;
  PostCommand(L"open chat " + chat);
  m_chatOpened = chat;
  // Give the chat window time to come up before the caller goes on.
  m_chatPhase = ChatPhase::Settling;
  m_timers.Start(SkypeTimer::ChatOpen, kChatOpenSettleMs);
}

void CSkypeClient::OnChatOpenTimer() {
  m_timers.Stop(SkypeTimer::ChatOpen);
  if (m_chatPhase == ChatPhase::WaitingForChat)
    FinishChatOpening(false, std::wstring());
  else if (m_chatPhase == ChatPhase::Settling)
    FinishChatOpening(true, m_chatOpened);
}

void CSkypeClient::FinishChatOpening(bool opened, const std::wstring& chat) {
  m_timers.Stop(SkypeTimer::ChatOpen);
  m_chatPhase = ChatPhase::None;
  // Taken first: `done` may start the next opening.
  ChatOpened done = std::move(m_chatDone);
  m_chatDone = nullptr;
  if (done) done(opened, chat);
}

}  // namespace tovik
