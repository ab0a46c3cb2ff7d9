#pragma once
// One run of one capture side over WASAPI, for the portable captures (DeviceCaptures.h):
// the microphone directly, the speaker through loopback (or the call program's process
// loopback where Windows has it). It gives the session its endpoints, ends their waits on a
// stop, and runs the capture thread on an MMCSS "Audio" task (time-critical without MMCSS)
// with COM initialised; the stream's COM objects are the thread's own.
#include <windows.h>

#include <functional>
#include <memory>

#include "audio/input/CallProcess.h"
#include "audio/input/DeviceCaptures.h"
#include "audio/input/RemoteSource.h"
#include "audio/input/win32/WasapiStream.h"
#include "base/Log.h"
#include "base/win32/Handle.h"

namespace tovik {

class CWasapiSideRun final : public ISideRun {
 public:
  // Null when the stop event cannot be made. `program` (the speaker side's): the call's
  // program, whose own sound it takes where Windows has process loopback.
  static std::unique_ptr<CWasapiSideRun> Make(bool loopback, const CallProcess& program, ILog* log);
  ~CWasapiSideRun() override;

  ICaptureEndpoints& Endpoints() override;
  CCaptureSession::Notify WrapNotify(CCaptureSession::Notify notify) override;
  void RequestStop() override { SetEvent(m_stop.Get()); }
  void RunThread(const std::function<void()>& body) override;
  // The default endpoint's role this side follows: the one it opened last.
  bool FollowsRole(int role) const override { return role == static_cast<int>(m_endpoints->DefaultRole()); }
  long LastResult() const override { return m_endpoints->LastResult(); }

 private:
  CWasapiSideRun(bool loopback, CHandle stop, ILog* log);

  ILog* m_log;
  CHandle m_stop;  // manual reset: every wait after a stop sees it
  std::unique_ptr<CWasapiEndpoints> m_endpoints;
  std::unique_ptr<IProcessLoopback> m_processLoopback;
  std::unique_ptr<CRemoteSideEndpoints> m_remote;
  CCaptureSession::Notify m_notify;  // for the remote side's own remarks
};

}  // namespace tovik
