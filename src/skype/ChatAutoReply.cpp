/*
 * Keeps each chat heard of with a pending flag. A new chat starts out pending when the user's
 * status is in the range from online to do-not-disturb. TryReply sends the configured text at most
 * once and then clears the flag. SetUserStatus sets the flag again on every chat, so each change
 * of status allows one more reply per chat.
 */
#include "skype/ChatAutoReply.h"

#include "base/Text.h"
#include "skype/SkypeCodes.h"

namespace tovik {
namespace {

// This relies on the status codes from USER_ONLINE to USER_DND being contiguous.
bool MayReply(int status) { return status >= USER_ONLINE && status <= USER_DND; }

}  // namespace

CChatAutoReply::CChatAutoReply(SkypeSettingsReader settings,
                               std::function<void(const std::wstring&, const std::wstring&)> sendChatMessage)
    : m_settings(std::move(settings)), m_send(std::move(sendChatMessage)) {}

int CChatAutoReply::Number(const wchar_t* name, int fallback) const {
  return m_settings.number ? m_settings.number(name) : fallback;
}

void CChatAutoReply::OnChatName(const std::wstring& chat) {
  for (const Chat& c : m_chats) {
    if (EqualsNoCase(c.name, chat)) {
      TryReply(chat);
      return;
    }
  }
  m_chats.push_back({chat, MayReply(m_userStatus)});
  TryReply(chat);
}

void CChatAutoReply::TryReply(const std::wstring& chat) {
  // The fallback of 1 applies only when no reader is set; a reader's own value is used as it is.
  if (Number(L"chatreply", 1) == 0) return;
  Chat* entry = nullptr;
  for (Chat& c : m_chats) {
    if (c.pending && EqualsNoCase(c.name, chat)) {
      entry = &c;
      break;
    }
  }
  if (!entry) return;
  // Online statuses reply only when "onlinereply" is set, while away statuses reply by default.
  // Any other status sends nothing and leaves the chat pending.
  switch (m_userStatus) {
    case USER_ONLINE:
    case USER_SKYPEME:
      if (Number(L"onlinereply", 0) == 0) return;
      break;
    case USER_AWAY:
    case USER_NA:
    case USER_DND:
      if (Number(L"notonlinereply", 1) == 0) return;
      break;
    default:
      return;
  }
  const std::wstring text = m_settings.text ? m_settings.text(L"replytxt") : std::wstring(kDefaultReply);
  if (m_send) m_send(chat, text);
  entry->pending = false;
}

void CChatAutoReply::SetUserStatus(int code) {
  m_userStatus = code;
  for (Chat& c : m_chats) c.pending = MayReply(code);
}

bool CChatAutoReply::IsPending(const std::wstring& chat) const {
  for (const Chat& c : m_chats)
    if (EqualsNoCase(c.name, chat)) return c.pending;
  return false;
}

}  // namespace tovik
