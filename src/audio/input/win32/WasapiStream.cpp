// Translates the capture port into WASAPI calls. The rules (pacing, draining, what a lost
// device means) are the portable capture loop's and session's.
#include "audio/input/win32/WasapiStream.h"

#include <audioclient.h>
#include <functiondiscoverykeys_devpkey.h>
#include <mmreg.h>

#include <cstdio>
#include <cstring>

#include "audio/input/win32/CaptureClient.h"
#include "audio/input/win32/Ducking.h"
#include "base/win32/CoTaskMem.h"
#include "base/win32/ComHolder.h"
#include "base/win32/Handle.h"

namespace tovik {
namespace {

constexpr REFERENCE_TIME kBufferDuration = 10000000;  // 1 s in 100 ns units

// KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT are the format tag in the first field of
// {xxxxxxxx-0000-0010-8000-00aa00389b71}.
bool IsSubtype(const GUID& g, unsigned short tag) {
  static const unsigned char kTail[8] = {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
  // A GUID whose Data1 holds any other tag, or whose other fields differ, matches neither subtype.
  return g.Data1 == tag && g.Data2 == 0x0000 && g.Data3 == 0x0010 && std::memcmp(g.Data4, kTail, 8) == 0;
}

CaptureFormat FormatOf(const WAVEFORMATEX& wf) {
  bool isFloat = wf.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
  bool isPcm = wf.wFormatTag == WAVE_FORMAT_PCM;
  // The extensible part is 22 bytes past WAVEFORMATEX; a shorter cbSize leaves an extensible tag
  // with neither flag set.
  if (wf.wFormatTag == WAVE_FORMAT_EXTENSIBLE && wf.cbSize >= 22) {
    const auto& ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(wf);
    isFloat = IsSubtype(ext.SubFormat, WAVE_FORMAT_IEEE_FLOAT);
    isPcm = IsSubtype(ext.SubFormat, WAVE_FORMAT_PCM);
  }
  return MakeCaptureFormat(isFloat, isPcm, wf.nChannels, static_cast<int>(wf.nSamplesPerSec), wf.nBlockAlign,
                           wf.wBitsPerSample);
}

std::wstring FriendlyName(IMMDevice* device) {
  std::wstring out;
  CComHolder<IPropertyStore> props;
  if (FAILED(device->OpenPropertyStore(STGM_READ, props.Put()))) return out;
  PROPVARIANT name;
  PropVariantInit(&name);
  // Only a string value is copied; any other type, or a failed read, gives an empty name.
  if (SUCCEEDED(props->GetValue(PKEY_Device_FriendlyName, &name)) && name.vt == VT_LPWSTR) out = name.pwszVal;
  PropVariantClear(&name);
  return out;
}

class CWasapiStream final : public ICaptureStream {
 public:
  explicit CWasapiStream(HANDLE stop) : m_stop(stop) {}
  ~CWasapiStream() override {
    // The silent keep-alive stops first, then the capture client is stopped; the capture service
    // is released before the client it came from.
    if (m_keepAlive) m_keepAlive->Stop();
    m_keepAlive.Reset();
    if (m_client) m_client->Stop();
    m_capture.Reset();
    m_client.Reset();
  }

  HRESULT Open(IMMDevice* device, bool loopback, OpenedStream& out) {
    HRESULT hr = device->Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr, m_client.PutVoid());
    if (FAILED(hr)) return hr;
    REFERENCE_TIME period = 0;
    // The period is in 100 ns units, so 100000 (10 ms) gives 10000 µs; a failed query leaves
    // periodUs as it was.
    if (SUCCEEDED(m_client->GetDevicePeriod(&period, nullptr)) && period > 0)
      out.periodUs = static_cast<unsigned>(period / 10);
    CCoTaskMem<WAVEFORMATEX> mix;
    // A call that succeeds but gives no format still fails, as E_POINTER.
    if (FAILED(hr = m_client->GetMixFormat(mix.Put())) || !mix) return FAILED(hr) ? hr : E_POINTER;
    out.format = FormatOf(*mix.Get());
    if (!out.format.Valid()) return AUDCLNT_E_UNSUPPORTED_FORMAT;
    // Event-driven where the endpoint allows it; else the loop paces itself.
    hr = Initialize(mix.Get(), loopback, true);
    // The retry asks for no event, on a fresh client rather than the one whose initialisation
    // failed, so m_eventDriven ends false.
    if (FAILED(hr)) {
      m_client.Reset();
      hr = device->Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr, m_client.PutVoid());
      if (SUCCEEDED(hr)) hr = Initialize(mix.Get(), loopback, false);
    }
    // Each step keeps its own result, so the first failure's code is returned; a client left
    // behind is stopped and released by the destructor.
    if (FAILED(hr) || FAILED(hr = m_client->GetService(__uuidof(IAudioCaptureClient), m_capture.PutVoid())) ||
        FAILED(hr = m_client->Start()))
      return hr;
    // Its failure leaves the capture open, since KeepPlaying reports nothing.
    if (loopback) KeepPlaying(device, mix.Get());
    out.eventDriven = m_eventDriven;
    return S_OK;
  }

  StreamResult NextPacketSize(std::uint32_t& frames) override { return NextCapturedFrames(m_capture.Get(), frames); }
  StreamResult GetPacket(CapturedPacket& packet) override { return ReadCapturedPacket(m_capture.Get(), true, packet); }
  StreamResult ReleasePacket(std::uint32_t frames) override {
    return StreamResultOf(m_capture->ReleaseBuffer(frames));
  }

  WaitResult Wait(unsigned timeoutMs) override {
    return WaitForPacketOrStop(m_stop, m_eventDriven ? m_event.Get() : nullptr, timeoutMs);
  }

 private:
  HRESULT Initialize(WAVEFORMATEX* mix, bool loopback, bool withEvent) {
    DWORD flags = loopback ? AUDCLNT_STREAMFLAGS_LOOPBACK : 0;
    // Cleared first, so a failed or eventless attempt never reports itself event-driven.
    m_eventDriven = false;
    if (withEvent) {
      // Auto-reset and made once per stream; a failed creation returns its Win32 error as the
      // HRESULT.
      if (!m_event) m_event.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
      if (!m_event) return HRESULT_FROM_WIN32(GetLastError());
      flags |= AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
    }
    HRESULT hr = InitializeWithoutDucking(m_client.Get(), flags, kBufferDuration, mix);
    if (SUCCEEDED(hr) && withEvent) {
      hr = m_client->SetEventHandle(m_event.Get());
      // A refused event handle fails the whole attempt, which sends Open to its eventless retry.
      m_eventDriven = SUCCEEDED(hr);
    }
    return hr;
  }

  // A loopback delivers no packets while nothing plays on its endpoint, and the remote side
  // would come in bursts: a started stream of silence on the endpoint keeps its packets
  // coming. Without it the capture still works, less evenly.
  void KeepPlaying(IMMDevice* device, WAVEFORMATEX* mix) {
    if (FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr, m_keepAlive.PutVoid()))) return;
    CComHolder<IAudioRenderClient> render;
    UINT32 frames = 0;
    BYTE* data = nullptr;
    // Render flags 0: a plain shared render stream on the same endpoint, in the mix format the
    // capture uses.
    if (FAILED(InitializeWithoutDucking(m_keepAlive.Get(), 0, kBufferDuration, mix))) {
      m_keepAlive.Reset();
      return;
    }
    // One full buffer is handed back flagged silent, so the returned pointer is never written; any
    // failure drops the keep-alive.
    if (FAILED(m_keepAlive->GetBufferSize(&frames)) ||
        FAILED(m_keepAlive->GetService(__uuidof(IAudioRenderClient), render.PutVoid())) ||
        FAILED(render->GetBuffer(frames, &data)) ||
        FAILED(render->ReleaseBuffer(frames, AUDCLNT_BUFFERFLAGS_SILENT)) || FAILED(m_keepAlive->Start())) {
      m_keepAlive.Reset();
    }
  }

  HANDLE m_stop;
  CHandle m_event;  // the stop event is the owner's
  CComHolder<IAudioClient> m_keepAlive;
  bool m_eventDriven = false;
  CComHolder<IAudioClient> m_client;
  CComHolder<IAudioCaptureClient> m_capture;
};

}  // namespace

HRESULT CWasapiEndpoints::OpenDevice(const std::wstring& id, IMMDevice** device) {
  CComHolder<IMMDeviceEnumerator> enumerator;
  HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IMMDeviceEnumerator), enumerator.PutVoid());
  if (FAILED(hr)) return hr;
  // An endpoint asked for by id leaves m_role as it was, so DefaultRole keeps naming the last
  // default opened.
  if (!id.empty()) return enumerator->GetDevice(id.c_str(), device);
  const EDataFlow flow = m_loopback ? eRender : eCapture;
  // Set before each try, so after a fallback m_role names the console role, whether that open
  // succeeded or not.
  m_role = eCommunications;
  hr = enumerator->GetDefaultAudioEndpoint(flow, eCommunications, device);
  if (FAILED(hr)) {
    m_role = eConsole;
    hr = enumerator->GetDefaultAudioEndpoint(flow, eConsole, device);
  }
  return hr;
}

bool CWasapiEndpoints::Open(const std::wstring& id, OpenedStream& out) {
  CComHolder<IMMDevice> device;
  HRESULT hr = OpenDevice(id, device.Put());
  if (SUCCEEDED(hr)) {
    auto stream = std::make_unique<CWasapiStream>(m_stop);
    hr = stream->Open(device.Get(), m_loopback, out);
    if (SUCCEEDED(hr)) {
      CCoTaskMem<wchar_t> deviceId;
      // A failed GetId leaves out.id untouched; the name is empty when the property store gives
      // none.
      if (SUCCEEDED(device->GetId(deviceId.Put())) && deviceId) out.id = deviceId.Get();
      out.name = FriendlyName(device.Get());
      out.stream = std::move(stream);
    }
  }
  // Printed once per new failure code: the same failure again and again stays quiet until another
  // result comes between.
  if (FAILED(hr) && m_loopback && hr != m_lastResult)
    std::printf("loopback capture could not open: hr = 0x%08lx\n", static_cast<unsigned long>(hr));
  // Kept on success too, so Refused turns false once an open works.
  m_lastResult = hr;
  return SUCCEEDED(hr);
}

// Only a signalled stop counts; a timeout or a failed wait gives false.
bool CWasapiEndpoints::WaitForStop(unsigned ms) { return WaitForSingleObject(m_stop, ms) == WAIT_OBJECT_0; }

}  // namespace tovik
