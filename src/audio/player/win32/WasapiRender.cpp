// Translates the player's render port into WASAPI calls; when to fill, start, stop and
// reopen is the portable player's.
#include "audio/player/win32/WasapiRender.h"

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <cstring>
#include <memory>

#include "base/win32/CoTaskMem.h"
#include "base/win32/ComHolder.h"

namespace tovik {
namespace {

// A short buffer: a seek or a new endpoint drops what is queued, and an event-driven
// stream is refilled every period anyway.
constexpr REFERENCE_TIME kBufferDuration = 2000000;  // 200 ms in 100 ns units

// A subtype GUID stands for `tag` when its first field equals the tag and every other field equals
// the fixed values here, so one test serves both float and PCM.
bool IsSubtype(const GUID& g, unsigned short tag) {
  static const unsigned char kTail[8] = {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
  return g.Data1 == tag && g.Data2 == 0x0000 && g.Data3 == 0x0010 && std::memcmp(g.Data4, kTail, 8) == 0;
}

// The mix formats the player writes: 32-bit float (what Windows mixes in) or 16-bit PCM.
bool RenderFormatOf(const WAVEFORMATEX& wf, RenderFormat& out) {
  unsigned short tag = wf.wFormatTag;
  // An extensible format keeps its sample kind in SubFormat, and cbSize is checked before the cast
  // so that field is read only when the structure carries it. An unknown subtype leaves tag 0,
  // which neither branch below accepts.
  if (tag == WAVE_FORMAT_EXTENSIBLE && wf.cbSize >= 22) {
    const auto& ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(wf);
    tag = IsSubtype(ext.SubFormat, WAVE_FORMAT_IEEE_FLOAT) ? WAVE_FORMAT_IEEE_FLOAT
          : IsSubtype(ext.SubFormat, WAVE_FORMAT_PCM)      ? WAVE_FORMAT_PCM
                                                           : 0;
  }
  out.rate = static_cast<int>(wf.nSamplesPerSec);
  out.channels = wf.nChannels;
  if (out.rate <= 0 || out.channels < 1) return false;
  // The block must be exactly the samples side by side, so stereo float needs nBlockAlign 8. A
  // wider container per sample is refused rather than misread.
  if (tag == WAVE_FORMAT_IEEE_FLOAT && wf.wBitsPerSample == 32 && wf.nBlockAlign == 4 * wf.nChannels) {
    out.kind = RenderSampleKind::Float32;
    return true;
  }
  if (tag == WAVE_FORMAT_PCM && wf.wBitsPerSample == 16 && wf.nBlockAlign == 2 * wf.nChannels) {
    out.kind = RenderSampleKind::Int16;
    return true;
  }
  return false;
}

// DeviceLost covers the codes that mean the endpoint or the audio service went away, which the
// player answers by reopening; anything else is Failed.
RenderResult ResultOf(HRESULT hr) {
  if (SUCCEEDED(hr)) return RenderResult::Ok;
  if (hr == AUDCLNT_E_DEVICE_INVALIDATED || hr == AUDCLNT_E_SERVICE_NOT_RUNNING || hr == AUDCLNT_E_RESOURCES_INVALIDATED)
    return RenderResult::DeviceLost;
  return RenderResult::Failed;
}

class CWasapiRenderStream final : public IRenderStream {
 public:
  explicit CWasapiRenderStream(HANDLE wake) : m_wake(wake) {}
  // The stream is stopped before the members go. Then m_render and m_client are released in
  // reverse declaration order, and the event is closed after both.
  ~CWasapiRenderStream() override {
    if (m_client) m_client->Stop();
  }

  // Initialize is given the mix format itself, so the stream needs no conversion and `format`
  // tells the player exactly what to write.
  HRESULT Open(IMMDevice* device, RenderFormat& format) {
    HRESULT hr = device->Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr, m_client.PutVoid());
    if (FAILED(hr)) return hr;
    CCoTaskMem<WAVEFORMATEX> mix;
    if (FAILED(hr = m_client->GetMixFormat(mix.Put())) || !mix) return FAILED(hr) ? hr : E_POINTER;
    if (!RenderFormatOf(*mix.Get(), format)) return AUDCLNT_E_UNSUPPORTED_FORMAT;
    // Auto-reset, so each Ready that Wait returns consumes one signal from the stream.
    m_event.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!m_event) return HRESULT_FROM_WIN32(GetLastError());
    if (FAILED(hr = m_client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, kBufferDuration, 0,
                                         mix.Get(), nullptr)) ||
        FAILED(hr = m_client->SetEventHandle(m_event.Get())) || FAILED(hr = m_client->GetBufferSize(&m_bufferFrames)) ||
        FAILED(hr = m_client->GetService(__uuidof(IAudioRenderClient), m_render.PutVoid())))
      return hr;
    return S_OK;
  }

  std::uint32_t BufferFrames() const override { return m_bufferFrames; }
  RenderResult Padding(std::uint32_t& frames) override {
    UINT32 padding = 0;
    const HRESULT hr = m_client->GetCurrentPadding(&padding);
    frames = padding;
    return ResultOf(hr);
  }
  RenderResult GetBuffer(std::uint32_t frames, void*& data) override {
    BYTE* bytes = nullptr;
    const HRESULT hr = m_render->GetBuffer(frames, &bytes);
    data = bytes;
    return ResultOf(hr);
  }
  RenderResult ReleaseBuffer(std::uint32_t frames) override { return ResultOf(m_render->ReleaseBuffer(frames, 0)); }
  RenderResult Start() override { return ResultOf(m_client->Start()); }
  RenderResult Stop() override { return ResultOf(m_client->Stop()); }
  RenderResult Reset() override { return ResultOf(m_client->Reset()); }
  // The wake handle comes first. When both are signalled, WaitForMultipleObjects reports the lower
  // index, so a command is seen before Ready and the stream event stays signalled for the next
  // Wait. A failed wait reads as TimedOut.
  RenderWait Wait(unsigned timeoutMs) override {
    const HANDLE handles[2] = {m_wake, m_event.Get()};
    switch (WaitForMultipleObjects(2, handles, FALSE, timeoutMs)) {
      case WAIT_OBJECT_0:
        return RenderWait::Woken;
      case WAIT_OBJECT_0 + 1:
        return RenderWait::Ready;
      default:
        return RenderWait::TimedOut;
    }
  }

 private:
  HANDLE m_wake;
  CHandle m_event;
  UINT32 m_bufferFrames = 0;
  CComHolder<IAudioClient> m_client;
  CComHolder<IAudioRenderClient> m_render;
};

}  // namespace

CWasapiRenderEndpoints::CWasapiRenderEndpoints()
    : m_wake(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_notifications(
          [this](EDataFlow flow, ERole role, const std::wstring&) {
            // Only a new default for the console render role matters. The flag is set before Wake
            // so the woken thread sees it, and several changes before DefaultChanged count as one.
            if (flow != eRender || role != eConsole) return;
            m_defaultChanged = true;
            Wake();
          },
          {}) {
  // Without notifications the player still plays; it stays on the endpoint it opened.
  m_notifications.Register();
}

// The callback captures `this`, so it is unregistered before the members go.
CWasapiRenderEndpoints::~CWasapiRenderEndpoints() { m_notifications.Unregister(); }

// The default is looked up anew on each call, so an open after a change lands on the new endpoint.
// `out.stream` is set only on success, and the failing step's HRESULT, or S_OK, stays for
// LastResult.
bool CWasapiRenderEndpoints::OpenDefault(OpenedRender& out) {
  CComHolder<IMMDeviceEnumerator> enumerator;
  CComHolder<IMMDevice> device;
  HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IMMDeviceEnumerator), enumerator.PutVoid());
  if (SUCCEEDED(hr)) hr = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.Put());
  if (SUCCEEDED(hr)) {
    auto stream = std::make_unique<CWasapiRenderStream>(m_wake.Get());
    hr = stream->Open(device.Get(), out.format);
    if (SUCCEEDED(hr)) out.stream = std::move(stream);
  }
  m_lastResult = hr;
  return SUCCEEDED(hr);
}

}  // namespace tovik
