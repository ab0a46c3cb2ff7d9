#pragma once
// The application core: builds the recording controller over the ports it is given,
// routes the messages posted to the main window (their numbers are the given wire, see
// base/Messages.h), and owns the order of leaving. The main window only forwards its
// messages here and shows what the controller tells it; no Windows header is needed.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/RecordingController.h"
#include "app/UiQueue.h"
#include "audio/input/EndpointList.h"
#include "presence/DataMonitor.h"
#include "presence/MicrophoneUseWatcher.h"

namespace tovik {

struct AppPorts {
  IUiQueue* ui = nullptr;  // required
  IRecordingView* view = nullptr;
  IRecordingAudio* audio = nullptr;
  ICallModel* calls = nullptr;
  IHistorySink* history = nullptr;
  CGeneralProfile* profile = nullptr;
  ControllerClock clock;
  // The Skype client takes the loss (WM_SKYPE_LOST); false for a stale notice (the window
  // is alive again, or the loss was handled).
  std::function<bool()> takeSkypeLoss;
  // Skype named the device it now uses; that side's capture follows it.
  std::function<void(EndpointFlow flow)> followSkypeDevice;
  // Reads Skype's data files after a change (WM_DATA_CHANGED); a call it finds is
  // recorded as one the Skype client reported.
  CSkypeDataMonitor* dataMonitor = nullptr;
  // Windows' microphone-use records changed: the other programs' calls that started or
  // ended since the last read, in order.
  std::function<std::vector<ProgramCall>()> readMicrophoneUse;
  // Skype refused the attachment: the user is told where to read more.
  std::function<void()> skypeRefused;
  // Leaving: the captures stop (first step), and the window ends (last step).
  std::function<void()> stopCaptures;
  std::function<void()> endWindow;
};

class CApplication {
 public:
  // Skype's late audio notices settle before the fallback looks at the calls.
  static constexpr unsigned kAudioFailedWaitMs = 360;
  // After the captures stop, their last posts are handled before the window goes.
  static constexpr unsigned kCaptureStopPauseMs = 200;
  // A recording that cannot be closed within this time does not keep the program alive.
  static constexpr unsigned kLeaveLimitMs = 15000;

  explicit CApplication(AppPorts ports);
  CApplication(const CApplication&) = delete;
  CApplication& operator=(const CApplication&) = delete;

  // A message posted to the main window; false when it is none of the application's.
  bool OnPosted(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);

  // Exit, Enter, Escape or closing the window: a running recording is finished first,
  // then the captures stop, and the window ends a moment later on its own loop. A second
  // request changes nothing; the window ends once.
  void Leave();
  bool Leaving() const { return m_leaving; }

  CRecordingController& Controller() { return *m_controller; }

 private:
  void EndWindowOnce();
  void OnDataChanged(std::uintptr_t which);

  AppPorts m_ports;
  std::unique_ptr<CRecordingController> m_controller;
  bool m_leaving = false;
  bool m_ended = false;
};

}  // namespace tovik
