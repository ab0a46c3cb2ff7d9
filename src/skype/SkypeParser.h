#pragma once
// The notification parser: turns one text from Skype into changes of the model and a
// result that says what to send, what to tell the program and what else follows.
// It sends and tells nothing itself, so it runs without an attached client.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "skype/SkypeEvents.h"
#include "skype/SkypeModel.h"

namespace tovik {

// One step of what the text asks to send, in order.
struct SkypeOutgoing {
  std::wstring text;      // a complete command, or with `redirect` a call id
  bool redirect = false;  // redirect this call's audio here (the client decides how)
  bool operator==(const SkypeOutgoing&) const = default;
};

struct ParseResult {
  std::vector<SkypeOutgoing> commands;
  std::vector<SkypeEvent> events;          // what the program is told, in order
  std::optional<int> userStatus;           // CONNSTATUS or USERSTATUS: the new code
  bool loggedOut = false;                  // CONNSTATUS LOGGEDOUT: deliver nothing more
  std::optional<std::wstring> chatOpened;  // CHAT ... STATUS DIALOG: the chat's name
  std::optional<std::wstring> messageChat; // CHATMESSAGE ... CHATNAME: the message's chat
  bool restartStatusPoll = false;          // a call status arrived from a newer Skype
};

// Parses one text (a pong excluded) and updates the model and its contact directory.
ParseResult ParseNotification(const std::wstring& text, CSkypeModel& model);

// "get user <handle> fullname" with the handle trimmed; empty for an empty handle.
std::wstring FullNameQuery(const std::wstring& handle);

}  // namespace tovik
