#pragma once
// One capture side on an MMCSS "Audio" thread of its own (time-critical without MMCSS):
// the microphone directly, the speaker through loopback. The thread runs the portable
// capture session over WASAPI; it keeps the side going while endpoints come and go, and
// ends only when stopped. Stop signals the thread and joins it; the stream's COM objects
// are the thread's own.
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "audio/input/CallProcess.h"
#include "audio/input/CaptureSession.h"
#include "audio/input/RemoteSource.h"
#include "audio/input/CaptureSide.h"
#include "audio/input/SideCapture.h"
#include "audio/input/win32/WasapiStream.h"
#include "base/win32/Handle.h"

namespace tovik {

class CWasapiCapture final {
 public:
  enum class Kind { Mic, Loopback };
  // The endpoint ID chosen for the side; false: the default of its kind.
  using IdSource = std::function<bool(std::wstring& id)>;
  using Notify = CCaptureSession::Notify;

  CWasapiCapture(Kind kind, CCaptureController& controller, IdSource id, int converterType, Notify notify = {});
  ~CWasapiCapture();
  CWasapiCapture(const CWasapiCapture&) = delete;
  CWasapiCapture& operator=(const CWasapiCapture&) = delete;

  // Starts the thread and returns the result of its first open: S_OK, or the result code
  // of the step that failed (the thread then goes on trying every second).
  // `program`: the call's program, whose own sound the speaker side takes where Windows
  // has process loopback (nothing known: the endpoint's whole mix).
  HRESULT Start(const CallProcess& program = {});
  void Stop();
  bool IsStopped() const { return m_stopped.load() || !m_running.load(); }

  // From the endpoint-notification thread; never blocks on the capture.
  void OnDefaultChanged(EDataFlow flow, ERole role, const std::wstring& id);
  void OnEndpointGone(const std::wstring& id);
  void OnEndpointActive(const std::wstring& id);

 private:
  static DWORD WINAPI ThreadMain(void* self);

  Kind m_kind;
  CCaptureController& m_controller;
  IdSource m_id;
  Notify m_notify;
  CSideCapture m_capture;
  CHandle m_stopEvent;  // manual reset: every wait after a stop sees it
  CHandle m_firstOpen;
  std::unique_ptr<CWasapiEndpoints> m_endpoints;
  // The speaker side's own program, for the recording this start is for.
  std::unique_ptr<IProcessLoopback> m_processLoopback;
  IProgramAudio* m_programAudio = nullptr;
  std::unique_ptr<CRemoteSideEndpoints> m_remote;
  CCaptureSession* m_session = nullptr;  // m_capture's, for the thread it runs on
  std::atomic<bool> m_stopped{true};
  std::atomic<bool> m_running{false};
  std::atomic<long> m_firstResult{S_FALSE};
  CHandle m_thread;
};

}  // namespace tovik
