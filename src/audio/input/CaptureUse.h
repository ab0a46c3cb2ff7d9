#pragma once
// When the device captures hold the devices: only while a recording on the device path
// needs them, or while the options dialog shows the chosen devices' levels. An open
// microphone shows Windows' in-use icon, keeps a Bluetooth headset in its hands-free
// profile and, on the communications endpoint, lowers every other sound; so nothing stays
// open between recordings. UI thread only.
#include <functional>

#include "audio/input/CallProcess.h"
#include "audio/input/DevicePorts.h"
#include "audio/input/EndpointList.h"
#include "base/ThreadCheck.h"

namespace tovik {

class CCaptureUse {
 public:
  // `captures` may be null (no devices to capture) and must outlive this object.
  explicit CCaptureUse(IDeviceCaptures* captures = nullptr) : m_captures(captures) {}
  void SetCaptures(IDeviceCaptures* captures) { m_captures = captures; }
  // Runs after the captures closed (their threads have ended): the meters fall to nothing.
  void SetClosedHook(std::function<void()> closed) { m_closed = std::move(closed); }
  // Runs as each recording opens the devices, before they start.
  void SetRecordingHook(std::function<void()> begins) { m_begins = std::move(begins); }

  // A recording on the device path starts: the captures open now, the speaker side for
  // the call's program. The recording flag is up before, so the file starts with the
  // first packet.
  void BeginRecording(const CallProcess& program);
  // Its end, once the device output has written what it holds: closed unless the options
  // dialog still shows the levels.
  void EndRecording();
  // The options dialog opens and closes: the chosen devices' levels meanwhile.
  void BeginPreview();
  void EndPreview();

  // Another device was chosen for a side (in the options, or named by Skype): that side's
  // capture moves to it if it runs, keeping the recording's time line; the next opening
  // uses it otherwise.
  void ChosenChanged(EndpointFlow flow);
  // Leaving: closed, and nothing opens them again.
  void StopForGood();

  bool Wanted() const { return !m_ended && (m_recording || m_preview); }
  bool Open() const { return m_open; }

 private:
  void Start();
  void Stop();

  IDeviceCaptures* m_captures;
  std::function<void()> m_closed;
  std::function<void()> m_begins;
  CallProcess m_program;  // the running recording's call program
  bool m_recording = false;
  bool m_preview = false;
  bool m_open = false;
  bool m_ended = false;
  CThreadCheck m_ui;
};

}  // namespace tovik
