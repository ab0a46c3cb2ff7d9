// Runs one side's capture session on its own COM thread, and hands it the endpoint
// notifications that concern it.
#include "audio/input/win32/WasapiCapture.h"

#include "audio/input/win32/AudioThreadPriority.h"
#include "audio/input/win32/ProcessLoopback.h"

namespace tovik {

CWasapiCapture::CWasapiCapture(Kind kind, CCaptureController& controller, IdSource id, int converterType, Notify notify)
    : m_kind(kind),
      m_controller(controller),
      m_id(std::move(id)),
      m_notify(std::move(notify)),
      m_capture(kind == Kind::Mic ? CaptureSideId::Mic : CaptureSideId::Speaker, controller, converterType) {}

CWasapiCapture::~CWasapiCapture() { Stop(); }

HRESULT CWasapiCapture::Start(const CallProcess& program) {
  if (m_running.load()) return S_OK;
  Stop();  // a previous thread is joined first
  m_stopEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  m_firstOpen.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!m_stopEvent || !m_firstOpen) {
    const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
    Stop();
    return hr;
  }
  std::wstring chosen;
  if (!m_id || !m_id(chosen)) chosen.clear();
  m_endpoints = std::make_unique<CWasapiEndpoints>(m_kind == Kind::Loopback, m_stopEvent.Get());
  m_remote.reset();
  m_processLoopback.reset();
  const RemoteSource source = m_kind == Kind::Loopback
                                  ? ChooseRemoteSource(program, WindowsBuild(), CanActivateAudioInterface())
                                  : RemoteSource{};
  if (source.kind == RemoteSourceKind::ProcessLoopback) {
    auto loopback = std::make_unique<CProcessLoopbackWin32>(m_stopEvent.Get());
    m_programAudio = loopback.get();
    m_processLoopback = std::move(loopback);
    m_remote = std::make_unique<CRemoteSideEndpoints>(
        *m_endpoints, m_processLoopback.get(), m_programAudio, source, [notify = m_notify](const std::wstring& text) {
          if (notify) notify(CaptureChange{CaptureChange::Kind::Remark, text});
        });
    m_session = &m_capture.Begin(*m_remote, chosen, m_remote->WrapNotify(m_notify));
  } else {
    m_session = &m_capture.Begin(*m_endpoints, chosen, m_notify);
  }
  m_firstResult.store(S_FALSE);
  m_stopped.store(false);
  m_running.store(true);
  m_thread.Reset(CreateThread(nullptr, 0, &CWasapiCapture::ThreadMain, this, 0, nullptr));
  if (!m_thread) {
    const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
    m_running.store(false);
    Stop();
    return hr;
  }
  WaitForSingleObject(m_firstOpen.Get(), 10000);
  return static_cast<HRESULT>(m_firstResult.load());
}

DWORD WINAPI CWasapiCapture::ThreadMain(void* param) {
  auto* self = static_cast<CWasapiCapture*>(param);
  // The process loopback, where the side uses it, is read on this thread too.
  const CAudioThreadPriority priority(self->m_controller.Log());
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  self->m_session->SetOpenedHook([self] {
    self->m_firstResult.store(self->m_endpoints->LastResult());
    SetEvent(self->m_firstOpen.Get());
  });
  self->m_session->Run();
  SetEvent(self->m_firstOpen.Get());
  if (SUCCEEDED(com)) CoUninitialize();
  self->m_running.store(false);
  return 0;
}

void CWasapiCapture::OnDefaultChanged(EDataFlow flow, ERole role, const std::wstring& id) {
  if (!m_session || m_stopped.load()) return;
  if (flow != (m_kind == Kind::Loopback ? eRender : eCapture) || role != m_endpoints->DefaultRole()) return;
  m_session->OnDefaultChanged(id);
}

void CWasapiCapture::OnEndpointGone(const std::wstring& id) {
  if (m_session && !m_stopped.load()) m_session->OnEndpointGone(id);
}

void CWasapiCapture::OnEndpointActive(const std::wstring& id) {
  if (m_session && !m_stopped.load()) m_session->OnEndpointActive(id);
}

void CWasapiCapture::Stop() {
  m_stopped.store(true);
  if (m_thread) {
    SetEvent(m_stopEvent.Get());
    WaitForSingleObject(m_thread.Get(), INFINITE);
    m_thread.Reset();
  }
  m_running.store(false);
  m_stopEvent.Reset();
  m_firstOpen.Reset();
}

}  // namespace tovik
