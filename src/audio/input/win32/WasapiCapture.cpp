// Translates one capture side into WASAPI: the endpoint by ID or the console default,
// a shared-mode audio client (1 s buffer; loopback for the speaker), and the packet loop.
#include "audio/input/win32/WasapiCapture.h"

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <cstdio>
#include <cstring>

namespace tovik {
namespace {

constexpr REFERENCE_TIME kBufferDuration = 10000000;  // 1 s in 100 ns units

// KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT are the format tag in the first field of
// {xxxxxxxx-0000-0010-8000-00aa00389b71}.
bool IsSubtype(const GUID& g, unsigned short tag) {
  static const unsigned char kTail[8] = {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
  return g.Data1 == tag && g.Data2 == 0x0000 && g.Data3 == 0x0010 && std::memcmp(g.Data4, kTail, 8) == 0;
}

CaptureFormat FormatOf(const WAVEFORMATEX& wf) {
  bool isFloat = wf.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
  bool isPcm = wf.wFormatTag == WAVE_FORMAT_PCM;
  if (wf.wFormatTag == WAVE_FORMAT_EXTENSIBLE && wf.cbSize >= 22) {
    const auto& ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(wf);
    isFloat = IsSubtype(ext.SubFormat, WAVE_FORMAT_IEEE_FLOAT);
    isPcm = IsSubtype(ext.SubFormat, WAVE_FORMAT_PCM);
  }
  return MakeCaptureFormat(isFloat, isPcm, wf.nChannels, static_cast<int>(wf.nSamplesPerSec), wf.nBlockAlign,
                           wf.wBitsPerSample);
}

}  // namespace

CWasapiCapture::CWasapiCapture(Kind kind, CCaptureController& controller, IdSource id, int converterType)
    : m_kind(kind),
      m_controller(controller),
      m_id(std::move(id)),
      m_side(kind == Kind::Mic ? CaptureSideId::Mic : CaptureSideId::Speaker, controller, converterType) {}

CWasapiCapture::~CWasapiCapture() { Stop(); }

HRESULT CWasapiCapture::Start() {
  if (m_running.load()) return S_OK;
  if (m_thread != nullptr) Stop();  // a thread that ended on an error is joined first
  Release();
  m_stopped.store(false);
  const bool loopback = m_kind == Kind::Loopback;
  HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IMMDeviceEnumerator), m_enumerator.PutVoid());
  if (FAILED(hr)) {
    if (loopback) std::printf("CoCreateInstance(IMMDeviceEnumerator) failed: hr = 0x%08lx\n", static_cast<unsigned long>(hr));
    m_stopped.store(true);
    return hr;
  }
  std::wstring id;
  if (m_id && m_id(id)) {
    hr = m_enumerator->GetDevice(id.c_str(), m_device.Put());
  } else {
    hr = m_enumerator->GetDefaultAudioEndpoint(loopback ? eRender : eCapture, eConsole, m_device.Put());
  }
  if (FAILED(hr)) {
    if (loopback) std::printf("IMMDeviceEnumerator::GetDefaultAudioEndpoint failed: hr = 0x%08lx\n", static_cast<unsigned long>(hr));
    Release();
    return hr;
  }
  if (FAILED(hr = m_device->Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr, m_client.PutVoid()))) {
    Release();
    return hr;
  }
  REFERENCE_TIME period = 0;
  m_client->GetDevicePeriod(&period, nullptr);
  WAVEFORMATEX* mix = nullptr;
  if (FAILED(hr = m_client->GetMixFormat(&mix)) || mix == nullptr) {
    Release();
    return FAILED(hr) ? hr : E_POINTER;
  }
  const CaptureFormat format = FormatOf(*mix);
  if (!m_side.SetFormat(format)) {
    CoTaskMemFree(mix);
    Release();
    return AUDCLNT_E_UNSUPPORTED_FORMAT;
  }
  hr = m_client->Initialize(AUDCLNT_SHAREMODE_SHARED, loopback ? AUDCLNT_STREAMFLAGS_LOOPBACK : 0, kBufferDuration, 0,
                            mix, nullptr);
  CoTaskMemFree(mix);
  if (FAILED(hr) || FAILED(hr = m_client->GetService(__uuidof(IAudioCaptureClient), m_capture.PutVoid())) ||
      FAILED(hr = m_client->Start())) {
    Release();
    return hr;
  }
  m_semaphore = CreateSemaphoreW(nullptr, 0, 1, nullptr);
  if (m_semaphore == nullptr) {
    hr = HRESULT_FROM_WIN32(GetLastError());
    Release();
    return hr;
  }
  m_running.store(true);
  m_thread = CreateThread(nullptr, 0, &CWasapiCapture::ThreadMain, this, 0, nullptr);
  if (m_thread == nullptr) {
    hr = HRESULT_FROM_WIN32(GetLastError());
    m_running.store(false);
    Release();
    return hr;
  }
  SetThreadPriority(m_thread, THREAD_PRIORITY_TIME_CRITICAL);
  return S_OK;
}

DWORD WINAPI CWasapiCapture::ThreadMain(void* self) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  static_cast<CWasapiCapture*>(self)->Loop();
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}

void CWasapiCapture::Loop() {
  while (!m_stopped.load()) {
    if (FAILED(Step())) {
      // The stream is stopped here; its objects are released by Stop, after the join.
      m_client->Stop();
      break;
    }
    if (WaitForSingleObject(m_semaphore, 1) == WAIT_OBJECT_0) break;
  }
  m_running.store(false);
}

HRESULT CWasapiCapture::Step() {
  if (m_stopped.load()) return S_OK;
  UINT32 size = 0;
  HRESULT hr = m_capture->GetNextPacketSize(&size);
  if (FAILED(hr)) return hr;
  if (size == 0) {
    // Back to the loop, which looks at the stop request before asking again.
    Sleep(m_kind == Kind::Mic ? 2 : 4);
    return S_OK;
  }
  BYTE* data = nullptr;
  UINT32 frames = 0;
  DWORD flags = 0;
  if (FAILED(hr = m_capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr))) return hr;
  if (frames > 0) {
    std::lock_guard<std::mutex> guard(m_packetLock);
    m_side.ProcessPacket(data, frames, (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0);
  }
  return m_capture->ReleaseBuffer(frames);
}

void CWasapiCapture::Stop() {
  if (m_stopped.exchange(true) && m_thread == nullptr) {
    Release();
    return;
  }
  if (m_thread != nullptr) {
    if (m_semaphore != nullptr) ReleaseSemaphore(m_semaphore, 1, nullptr);
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    m_thread = nullptr;
  }
  if (m_client) m_client->Stop();
  Release();
  m_controller.OnCaptureStopped();
}

void CWasapiCapture::Release() {
  m_capture.Reset();
  m_client.Reset();
  m_device.Reset();
  m_enumerator.Reset();
  if (m_semaphore != nullptr) CloseHandle(m_semaphore);
  m_semaphore = nullptr;
  m_running.store(false);
}

}  // namespace tovik
