#pragma once
// Skype's client as a call source. It hears the client's events on the UI thread, turns
// the changes of Skype's call table into call reports (a call began when its status goes
// into INPROGRESS, changed while it stays live, ended with an ending status), follows the
// devices Skype names, tells the shell about Skype's window, and is the port through which
// the history window asks Skype to call a partner back or open a chat.
#include <string>
#include <utility>

#include "app/CallSource.h"
#include "app/UiQueue.h"
#include "audio/input/EndpointList.h"
#include "skype/SkypeActions.h"
#include "skype/SkypeCodes.h"
#include "skype/SkypeEvents.h"

namespace tovik {

// Skype's calls as the client keeps them.
struct ICallModel {
  virtual ~ICallModel() = default;
  virtual std::wstring PartnerOf(const std::wstring& id) const = 0;
  virtual bool AnyActive() const = 0;  // a call in progress or on hold
  virtual bool IsIncoming() const = 0;
  virtual void ResetCallState() = 0;
};

// The Skype client as its source drives it (the services implement it over CSkypeClient).
class ISkypeClientPort {
 public:
  virtual ~ISkypeClientPort() = default;
  virtual ICallModel& Calls() = 0;
  // The wire opens and the attach begins; the client's timers run on `ui`.
  virtual void Start(IUiQueue& ui) = 0;
  // The client takes the loss of Skype's window; false for a stale notice (the window is
  // alive again, or the loss was handled).
  virtual bool TakeLoss() = 0;
  // Skype named the device it now uses; that side's capture follows it.
  virtual void FollowDevice(EndpointFlow flow) = 0;
  virtual void CallUser(const std::wstring& handle) = 0;
  virtual void OpenChatWith(const std::wstring& handle) = 0;
};

// What the shell shows of Skype's own window and its refusal.
class ISkypeWindowShell {
 public:
  virtual ~ISkypeWindowShell() = default;
  // Skype refused the attachment: the user is told where to read more.
  virtual void SkypeRefused() = 0;
  // Skype's main window was minimised or hidden (SKYPE_WINDOW_MINIMIZED) or shown again
  // (SKYPE_WINDOW_NORMAL): the docked strip follows it.
  virtual void SkypeWindowChanged(int state) = 0;
};

class CSkypeCallSource final : public ISkypeEvents, public ISkypeActions {
 public:
  // Skype's late audio notices settle before the fallback looks at the calls.
  static constexpr unsigned kAudioFailedWaitMs = 360;

  // Everything given outlives the source.
  CSkypeCallSource(ISkypeClientPort& client, ICallEvents& calls, ISkypeWindowShell& shell, IUiQueue& ui)
      : m_client(client), m_calls(calls), m_shell(shell), m_ui(ui) {}

  void Start() { m_client.Start(m_ui); }

  void OnSkypeReady() override { m_calls.SourceReady(CallSource::SkypeClient); }
  // Only a change of status or partner counts; it carries the call's status and id as they
  // were when Skype reported it.
  void OnCallChanged(const CallChange& change) override;
  // A continuation, not a wait: the window goes on handling messages meanwhile.
  void OnAudioFailed() override;
  void OnSkypeDevice(SkypeDevice device) override {
    m_client.FollowDevice(device == SkypeDevice::Microphone ? EndpointFlow::Capture : EndpointFlow::Render);
  }
  void OnSkypeWindow(int state) override { m_shell.SkypeWindowChanged(state); }
  // A stale loss (the window is alive again, or the loss was handled) changes nothing.
  void OnSkypeLost() override;
  void OnSkypeRefused() override { m_shell.SkypeRefused(); }

  void CallBack(const std::wstring& handle) override { m_client.CallUser(handle); }
  void OpenChat(const std::wstring& handle) override { m_client.OpenChatWith(handle); }

 private:
  struct SeenCall {
    std::wstring id;
    int status = 0;
  };
  CallReport Report(const std::wstring& id, int status) const;

  ISkypeClientPort& m_client;
  ICallEvents& m_calls;
  ISkypeWindowShell& m_shell;
  IUiQueue& m_ui;
  SeenCall m_seen[kCallSlots];  // the last status each slot was seen with
};

}  // namespace tovik
