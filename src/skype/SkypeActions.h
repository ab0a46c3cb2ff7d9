#pragma once
// What another window may ask Skype to do for a partner of a recorded call: call them
// back, or open a chat with them. Asked on the UI thread; nothing happens while Skype is
// not attached.
#include <string>

namespace tovik {

class ISkypeActions {
 public:
  virtual ~ISkypeActions() = default;
  virtual void CallBack(const std::wstring& handle) = 0;
  // A second request while Skype's new chat is awaited does nothing.
  virtual void OpenChat(const std::wstring& handle) = 0;
};

}  // namespace tovik
