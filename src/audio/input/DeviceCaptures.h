#pragma once
// The microphone and speaker captures of the program, each on a thread of its own.
//
// StartCapture starts the thread of each side that does not run and returns at once: each
// thread opens its own side, so the two open together and the main thread never waits for
// a device. What an open finds reaches the user from the capture thread (the session's
// notices: a side without an endpoint, one Windows refused), and the first open's result
// reaches `Opened`. A stop asks the side's thread to end and joins it, an open in progress
// included. An endpoint chosen anew goes to that side's running session only (it reopens on
// it at its next wake; the other side and the recording's time line are untouched), and the
// endpoint notifications reach the sides' sessions from here.
//
// The system's half of a side (WASAPI's endpoints, the thread's COM and priority) comes
// from ICaptureSystem: the Windows build's adapter, a model in tests.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "audio/input/CallProcess.h"
#include "audio/input/CaptureController.h"
#include "audio/input/CaptureSession.h"
#include "audio/input/DevicePorts.h"
#include "audio/input/EndpointList.h"

namespace tovik {

// One run of one side, made on the main thread at each start.
struct ISideRun {
  virtual ~ISideRun() = default;
  // The endpoints the side's session opens. Their waits end once RequestStop has been called.
  virtual ICaptureEndpoints& Endpoints() = 0;
  // The session's notices as the side hands them on (the remote side leaves out the news of
  // a switch it told already). Called once, before the thread starts.
  virtual CCaptureSession::Notify WrapNotify(CCaptureSession::Notify notify) { return notify; }
  // Any thread: the side's waits end, and an open in progress returns as soon as it can.
  virtual void RequestStop() = 0;
  // The capture thread's body, with what the system's thread needs around it (COM, the
  // thread's priority).
  virtual void RunThread(const std::function<void()>& body) { body(); }
  // A change of the default endpoint for `role` (the system's number for it) is this side's
  // to follow. Any thread.
  virtual bool FollowsRole(int role) const { return true; }
  // The result of the last open, as the system numbers it (0: opened). Capture thread.
  virtual long LastResult() const { return 0; }
};

struct ICaptureSystem {
  virtual ~ICaptureSystem() = default;
  // `program`: the call's program, whose own sound the speaker side takes where the system
  // can (nothing known: the endpoint's whole mix). Null when no run can be made; the side
  // then stays closed until the next start.
  virtual std::unique_ptr<ISideRun> MakeRun(CaptureSideId side, const CallProcess& program) = 0;
};

class CDeviceCaptures final : public IDeviceCaptures {
 public:
  // Called on a capture thread when a side moves to another endpoint or has none.
  using Notice = std::function<void(CaptureSideId, const CaptureChange&)>;
  // Called on a capture thread once its side's first try to open has ended: the system's
  // result of it (0: opened).
  using Opened = std::function<void(CaptureSideId, long result)>;

  // `endpoints` (main thread only) gives each side its chosen endpoint.
  CDeviceCaptures(CCaptureController& controller, CEndpointList& endpoints, ICaptureSystem& system, int converterType,
                  Notice notice = {}, Opened opened = {});
  ~CDeviceCaptures() override;
  CDeviceCaptures(const CDeviceCaptures&) = delete;
  CDeviceCaptures& operator=(const CDeviceCaptures&) = delete;

  // Main thread. The speaker's thread first, then the microphone's; neither waits.
  bool StartCapture(const CallProcess& program) override;
  void StopLoopbackCapture() override;
  void StopMicCapture() override;
  void ChosenChanged(EndpointFlow flow) override;

  // From the endpoint-notification thread; never blocks on a capture.
  void OnDefaultChanged(CaptureSideId side, int role, const std::wstring& id);
  void OnEndpointGone(const std::wstring& id);
  void OnEndpointActive(const std::wstring& id);

  // Whether the side's thread runs (tests).
  bool Running(CaptureSideId side) const;

 private:
  struct Side;
  Side& SideOf(CaptureSideId id) const;
  void Start(Side& side, const CallProcess& program);
  void Stop(Side& side);
  template <typename Call>
  void ForEachSession(Call call);

  CCaptureController& m_controller;
  CEndpointList& m_endpoints;
  ICaptureSystem& m_system;
  int m_converterType;
  Notice m_notice;
  Opened m_opened;
  // The sessions the notifications reach, against the notification thread: held only to
  // publish or withdraw a session and to raise its flags, never across a start or a stop.
  std::mutex m_lock;
  std::unique_ptr<Side> m_speaker;
  std::unique_ptr<Side> m_mic;
};

}  // namespace tovik
