#include "skype/SkypeParser.h"

#include <string_view>

#include "base/Text.h"
#include "skype/SkypeCodes.h"

namespace tovik {
namespace {

bool IsSpaceChar(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

// Splits at the first space; false when there is none.
bool SplitAtSpace(std::wstring_view s, std::wstring_view& head, std::wstring_view& tail) {
  const size_t p = s.find(L' ');
  if (p == std::wstring_view::npos) return false;
  head = s.substr(0, p);
  tail = s.substr(p + 1);
  return true;
}

// Collects the result of one text.
class CParse {
 public:
  explicit CParse(CSkypeModel& model) : m(model) {}

  void Text(const std::wstring& notification);
  ParseResult result;

 private:
  void Queue(std::wstring command) { result.commands.push_back({std::move(command), false}); }
  void Redirect(const std::wstring& id) { result.commands.push_back({id, true}); }
  void Tell(SkypeEvent event) { result.events.push_back(std::move(event)); }
  // The call's status as the table now holds it (the text's own for a call it cannot hold).
  void CallChanged(int slot, CallChange::What what, const std::wstring& id, int status) {
    Tell(SkypeEvent::Call(CallChange{slot, what, slot >= 0 ? m.calls.StatusAt(slot) : status, id}));
  }
  void QueryFullName(const std::wstring& handle) {
    std::wstring query = FullNameQuery(handle);
    if (!query.empty()) Queue(std::move(query));
  }
  // The call table asks for a new slot's partner; those queries go out where the table
  // was touched.
  void TableQueries() {
    for (std::wstring& q : m.TakeTableQueries()) Queue(std::move(q));
  }

  void Users(const std::wstring& rest);
  void User(const std::wstring& rest);
  void Call(const std::wstring& rest);
  void SkypeVersion(const std::wstring& rest);
  void ChatMessage(const std::wstring& rest);
  void UserStatus(const std::wstring& word, bool connection);

  CSkypeModel& m;
};

void CParse::Text(const std::wstring& notification) {
  const std::wstring text = TrimW(notification);
  std::wstring_view keywordView, restView;
  if (text.empty() || !SplitAtSpace(text, keywordView, restView)) return;
  const std::wstring keyword = ToLowerAscii(keywordView);
  const std::wstring rest = TrimW(restView);

  if (keyword == L"users") {
    Users(rest);
  } else if (keyword == L"user") {
    User(rest);
  } else if (keyword == L"connstatus") {
    UserStatus(rest, true);
  } else if (keyword == L"call") {
    Call(rest);
  } else if (keyword == L"userstatus") {
    UserStatus(rest, false);
  } else if (keyword == L"currentuserhandle") {
    m.currentUser = rest;
    Tell(SkypeEvent::Ready());
  } else if (keyword == L"error") {
    std::wstring_view code, description;
    if (!SplitAtSpace(rest, code, description)) return;
    if (ParseLeadingInt(code) == SKYPE_ERROR_AUDIO_REDIRECT && m.calls.AnyInProgress()) Tell(SkypeEvent::AudioFailed());
  } else if (keyword == L"skypeversion") {
    SkypeVersion(rest);
  } else if (keyword == L"chat") {
    std::wstring_view name, tail;
    if (!SplitAtSpace(rest, name, tail)) return;
    if (tail == L"STATUS DIALOG" || tail == L"STATUS LEGACY_DIALOG") {
      m.chatName = std::wstring(name);
      result.chatOpened = m.chatName;
    }
  } else if (keyword == L"message" || keyword == L"chatmessage") {
    ChatMessage(rest);
  } else if (keyword == L"windowstate") {
    const std::wstring word = ToUpperAscii(rest);
    if (word == L"MINIMIZED" || word == L"HIDDEN")
      Tell(SkypeEvent::Window(SKYPE_WINDOW_MINIMIZED));
    else if (word == L"NORMAL")
      Tell(SkypeEvent::Window(SKYPE_WINDOW_NORMAL));
  } else if (keyword == L"calls") {
    if (EqualsNoCase(rest, m.activeCalls)) return;
    m.activeCalls = rest;
    // Tokens keep the space that followed their comma, as Skype's own list has it.
    for (const std::wstring& token : Split(rest, L",")) {
      if (!token.empty()) Queue(L"get call " + token + L" status");
    }
  } else if (keyword == L"audio_in") {
    if (EqualsNoCase(rest, m.audioIn)) return;
    m.audioIn = rest;
    Tell(SkypeEvent::Device(SkypeDevice::Microphone));
  } else if (keyword == L"audio_out") {
    if (EqualsNoCase(rest, m.audioOut)) return;
    m.audioOut = rest;
    Tell(SkypeEvent::Device(SkypeDevice::Speaker));
  }
}

void CParse::ChatMessage(const std::wstring& rest) {
  std::wstring_view idView, tailView;
  if (!SplitAtSpace(rest, idView, tailView)) return;
  const std::wstring id = TrimW(idView);
  const std::wstring tail = TrimW(tailView);
  std::wstring_view property, value;
  if (!SplitAtSpace(tail, property, value)) return;  // an empty property matches nothing
  // Property words are compared with their case, as Skype writes them.
  if (property == L"STATUS" && value == L"RECEIVED") {
    Queue(L"get chatmessage " + id + L" chatname");
  } else if (property == L"CHATNAME") {
    // The chat name is everything after the property; it may hold spaces.
    result.messageChat = TrimW(value);
  }
}

void CParse::UserStatus(const std::wstring& word, bool connection) {
  const int code = UserStatusFromWord(word);
  m.userStatus = code;
  result.userStatus = code;
  // A logged-out connection delivers nothing more until Skype attaches again.
  if (connection && code == USER_LOGGEDOUT) result.loggedOut = true;
}

void CParse::Users(const std::wstring& rest) {
  if (!m.friendsSearchIssued) return;
  // Walk the list by position: the list may be long, and copying the remainder for
  // each handle would make it quadratic.
  const std::wstring_view list(rest);
  size_t start = 0;
  for (;;) {
    const size_t sep = list.find(L", ", start);
    const std::wstring handle(list.substr(start, sep == std::wstring_view::npos ? std::wstring_view::npos : sep - start));
    // A stray separator gives an empty piece; it names nobody.
    if (!handle.empty()) {
      m.contacts.Add(handle);
      QueryFullName(handle);
    }
    if (sep == std::wstring_view::npos) break;
    start = sep + 2;
    while (start < list.size() && IsSpaceChar(list[start])) ++start;
  }
}

void CParse::User(const std::wstring& rest) {
  std::wstring_view handleView, remainderView;
  if (!SplitAtSpace(rest, handleView, remainderView)) return;
  const std::wstring handle(handleView);
  const std::wstring remainder = TrimW(remainderView);
  const bool mayName = handle != m.currentUser && !m.calls.IsPartner(handle);

  std::wstring_view propertyView, valueView;
  if (!SplitAtSpace(remainder, propertyView, valueView)) {
    // "USER alice FULLNAME" with nothing after it: the user has no full name.
    if (ToUpperAscii(remainder) == L"FULLNAME" && mayName) m.contacts.SetFullName(handle, handle);
    return;
  }
  const std::wstring property = ToUpperAscii(propertyView);
  const std::wstring value = TrimW(valueView);
  if (property == L"FULLNAME") {
    if (mayName) m.contacts.SetFullName(handle, value);
  } else if (property == L"BUDDYSTATUS") {
    const int n = ParseLeadingInt(value);
    if (n == BUDDY_DELETED) {
      m.contacts.Remove(handle);
    } else if (n == BUDDY_PENDING || n == BUDDY_ADDED) {
      m.contacts.Add(handle);
      QueryFullName(handle);
    }
  }
}

void CParse::Call(const std::wstring& rest) {
  std::wstring_view idView, afterId;
  if (!SplitAtSpace(rest, idView, afterId)) return;
  std::wstring_view propertyView, valueView;
  if (!SplitAtSpace(afterId, propertyView, valueView)) return;
  const std::wstring id(idView);
  const std::wstring property = ToUpperAscii(propertyView);
  const std::wstring value(valueView);

  if (property == L"STATUS") {
    const int code = CallStatusFromWord(ToUpperAscii(value));
    if (code == CALL_ROUTING || code == CALL_RINGING) {
      Queue(L"get call " + id + L" type");
    } else if (code == CALL_INPROGRESS) {
      // A newer Skype is polled every second; redirect only on the change into progress.
      if (!(m.newerSkype && m.calls.StatusOf(id) == CALL_INPROGRESS)) {
        Redirect(id);
        Queue(L"get call " + id + L" type");
        Queue(L"get call " + id + L" target_identity");
        Queue(L"get call " + id + L" partner_handle");
      }
    }
    const int slot = m.calls.UpdateStatus(id, code);
    TableQueries();
    CallChanged(slot, CallChange::What::Status, id, code);
    if (m.newerSkype) result.restartStatusPoll = true;
  } else if (property == L"PARTNER_HANDLE") {
    m.partners.Set(id, value);
    const int slot = m.calls.SetPartner(id, value);
    TableQueries();
    m.contacts.Add(value);
    QueryFullName(value);
    CallChanged(slot, CallChange::What::Partner, id, slot >= 0 ? m.calls.StatusAt(slot) : 0);
  } else if (property == L"DTMF") {
    if (TrimW(value).size() == 1) {
      m.calls.FindOrAdd(id);
      TableQueries();
    }
  } else if (property == L"DURATION") {
    // Started during a call: learn about the call we were not told of.
    if (m.calls.Count() == 0) {
      Queue(L"get call " + id + L" partner_handle");
      Queue(L"get call " + id + L" type");
      Queue(L"get call " + id + L" status");
      Queue(L"get call " + id + L" conf_participants_count");
    }
  } else if (property == L"CONF_PARTICIPANTS_COUNT") {
    if (m.calls.Count() != 0 && ParseLeadingInt(value) >= 2) {
      Queue(L"get call " + id + L" conf_participant 0");
      Queue(L"get call " + id + L" conf_participant 1");
    }
  } else if (property == L"TYPE") {
    if (!value.empty())
      m.incoming = EqualsNoCase(value, L"incoming_p2p") || EqualsNoCase(value, L"incoming_pstn");
  }
}

void CParse::SkypeVersion(const std::wstring& rest) {
  // Tokens between dots, empty ones skipped; the whole text is read, however long.
  std::wstring_view tokens[2];
  int found = 0;
  const std::wstring_view s(rest);
  size_t i = 0;
  while (found < 2 && i < s.size()) {
    while (i < s.size() && s[i] == L'.') ++i;
    const size_t start = i;
    while (i < s.size() && s[i] != L'.') ++i;
    if (i > start) tokens[found++] = s.substr(start, i - start);
  }
  if (found == 0) return;
  const int major = ParseLeadingInt(tokens[0]);
  if (major < kNewerSkypeMajor) return;
  const int minor = found > 1 ? ParseLeadingInt(tokens[1]) : 0;  // "6" alone reads as 6.0
  if (minor >= kNewerSkypeMinor) m.newerSkype = true;
  if (major > kNewerSkypeMajor) m.newerSkype = true;
}

}  // namespace

ParseResult ParseNotification(const std::wstring& text, CSkypeModel& model) {
  CParse parse(model);
  parse.Text(text);
  return std::move(parse.result);
}

std::wstring FullNameQuery(const std::wstring& handle) {
  const std::wstring trimmed = TrimW(handle);
  return trimmed.empty() ? std::wstring() : L"get user " + trimmed + L" fullname";
}

}  // namespace tovik
