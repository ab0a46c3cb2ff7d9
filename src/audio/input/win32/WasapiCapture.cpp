// One side's run over WASAPI: its endpoints, its stop, and its thread's priority and COM.
#include "audio/input/win32/WasapiCapture.h"

#include "audio/input/win32/AudioThreadPriority.h"
#include "audio/input/win32/ProcessLoopback.h"

namespace tovik {

std::unique_ptr<CWasapiSideRun> CWasapiSideRun::Make(bool loopback, const CallProcess& program, ILog* log) {
  // Made here and owned by the run, it is the one handle that the endpoints, the process loopback
  // and RequestStop share, so a single SetEvent ends every wait of the side.
  CHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stop) {
    LogLine(log, L"capture: no stop event (" + std::to_wstring(GetLastError()) + L"); the side stays closed");
    return nullptr;
  }
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<CWasapiSideRun> run(new CWasapiSideRun(loopback, std::move(stop), log));
  const RemoteSource source =
      loopback ? ChooseRemoteSource(program, WindowsBuild(), CanActivateAudioInterface()) : RemoteSource{};
  if (source.kind == RemoteSourceKind::ProcessLoopback) {
    auto processLoopback = std::make_unique<CProcessLoopbackWin32>(run->m_stop.Get());
    // Taken before the move empties processLoopback, because m_processLoopback keeps only the
    // IProcessLoopback base.
    IProgramAudio* audio = processLoopback.get();
    run->m_processLoopback = std::move(processLoopback);
    // The lambda reads m_notify when a remark comes, so the notify that WrapNotify sets later is
    // the one used; self stays valid because the run owns m_remote.
    CWasapiSideRun* self = run.get();
    run->m_remote = std::make_unique<CRemoteSideEndpoints>(
        *run->m_endpoints, run->m_processLoopback.get(), audio, source, [self](const std::wstring& text) {
          if (self->m_notify) self->m_notify(CaptureChange{CaptureChange::Kind::Remark, text});
        });
  }
  return run;
}

CWasapiSideRun::CWasapiSideRun(bool loopback, CHandle stop, ILog* log)
    : m_log(log), m_stop(std::move(stop)), m_endpoints(std::make_unique<CWasapiEndpoints>(loopback, m_stop.Get())) {}

CWasapiSideRun::~CWasapiSideRun() = default;

ICaptureEndpoints& CWasapiSideRun::Endpoints() {
  if (m_remote) return *m_remote;
  return *m_endpoints;
}

CCaptureSession::Notify CWasapiSideRun::WrapNotify(CCaptureSession::Notify notify) {
  m_notify = notify;
  return m_remote ? m_remote->WrapNotify(std::move(notify)) : notify;
}

void CWasapiSideRun::RunThread(const std::function<void()>& body) {
  // The process loopback, where the side uses it, is read on this thread too.
  const CAudioThreadPriority priority(m_log);
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  body();
  // Balanced only when initialisation succeeded, S_FALSE included; the priority object is undone
  // after this, as the function returns.
  if (SUCCEEDED(com)) CoUninitialize();
}

}  // namespace tovik
