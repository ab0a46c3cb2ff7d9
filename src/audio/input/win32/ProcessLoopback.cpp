// Translates the process-loopback port into the activation call, its completion on a
// worker thread, an audio client in a format given explicitly (the process-loopback client
// implements no GetMixFormat) and its capture client; the program's audio sessions into a
// peak and an endpoint; and an endpoint into its meter's peak.
#include "audio/input/win32/ProcessLoopback.h"

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>
#include <propidl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>

#include "audio/input/win32/AudioApiAdditions.h"
#include "audio/input/win32/AudioSessions.h"
#include "audio/input/win32/CaptureClient.h"
#include "base/win32/ComHolder.h"
#include "base/win32/Handle.h"

namespace tovik {
namespace {

constexpr REFERENCE_TIME kBufferDuration = 2000000;  // 200 ms in 100 ns units
// How long Open waits for the activation to complete before failing with ERROR_TIMEOUT.
constexpr DWORD kActivationWaitMs = 5000;
// What the stream is asked for: the engine converts the program's audio to it.
constexpr WORD kChannels = 2;
constexpr DWORD kRate = 48000;
constexpr WORD kBits = 16;

// Null when Mmdevapi.dll or its export is missing; CanActivateAudioInterface and Open both check
// this, and Open then returns E_NOTIMPL.
audio_api::ActivateAudioInterfaceAsyncFn ActivateEntry() {
  // From the system folder only, looked up once; Mmdevapi.dll stays loaded for the run.
  static const audio_api::ActivateAudioInterfaceAsyncFn entry = [] {
    HMODULE mmdevapi = LoadLibraryExW(L"Mmdevapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return mmdevapi ? reinterpret_cast<audio_api::ActivateAudioInterfaceAsyncFn>(
                          reinterpret_cast<void*>(GetProcAddress(mmdevapi, "ActivateAudioInterfaceAsync")))
                    : nullptr;
  }();
  return entry;
}

// The activation's completion: agile, so Windows calls it on one of its own worker threads
// (never the thread that asked, which waits on the event meanwhile).
class CActivationDone final : public IActivateAudioInterfaceCompletionHandler, public IAgileObject {
 public:
  // Manual reset, so a completion that fires before the wait begins still leaves the event
  // signalled.
  CActivationDone() : m_done(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  HANDLE Event() const { return m_done.Get(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IActivateAudioInterfaceCompletionHandler)) {
      *out = static_cast<IActivateAudioInterfaceCompletionHandler*>(this);
    } else if (riid == __uuidof(IAgileObject)) {
      *out = static_cast<IAgileObject*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++m_refs); }
  // The count starts at 1 for the creator. The object is deleted by whichever Release comes last,
  // so it outlives Open's Release while any other holder keeps it.
  ULONG STDMETHODCALLTYPE Release() override {
    const long left = --m_refs;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE ActivateCompleted(IActivateAudioInterfaceAsyncOperation*) override {
    SetEvent(m_done.Get());
    return S_OK;
  }

 private:
  // Private, so the object can only be deleted through Release.
  ~CActivationDone() = default;
  std::atomic<long> m_refs{1};
  CHandle m_done;
};

class CProcessLoopbackStream final : public ICaptureStream {
 public:
  // Auto-reset event handed to the client as its packet event; Wait uses it together with the stop
  // handle.
  explicit CProcessLoopbackStream(HANDLE stop) : m_stop(stop), m_event(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  // The client is stopped before the capture service and then the client are released.
  ~CProcessLoopbackStream() override {
    if (m_client) m_client->Stop();
    m_capture.Reset();
    m_client.Reset();
  }

  HRESULT Open(std::uint32_t processId, OpenedStream& out) {
    const audio_api::ActivateAudioInterfaceAsyncFn activate = ActivateEntry();
    if (!activate) return E_NOTIMPL;
    if (!m_event) return HRESULT_FROM_WIN32(GetLastError());
    audio_api::ActivationParams params{};
    params.type = audio_api::kActivationProcessLoopback;
    params.processLoopback.targetProcessId = processId;
    // Captures the target and every process it starts, not the target alone.
    params.processLoopback.mode = audio_api::kIncludeTargetProcessTree;
    PROPVARIANT blob;
    PropVariantInit(&blob);
    blob.vt = VT_BLOB;
    blob.blob.cbSize = sizeof params;
    // The blob points at the local params, which stay alive for the whole activate call.
    blob.blob.pBlobData = reinterpret_cast<BYTE*>(&params);

    auto* done = new CActivationDone();
    CComHolder<IActivateAudioInterfaceAsyncOperation> operation;
    HRESULT hr = activate(audio_api::kProcessLoopbackDevice, __uuidof(IAudioClient), &blob, done, operation.Put());
    if (SUCCEEDED(hr)) {
      HANDLE waits[2] = {m_stop, done->Event()};
      // The stop handle comes first, so a stop wins over a completion that is ready at the same
      // moment. Stop and WAIT_FAILED both become ERROR_CANCELLED, and a timeout becomes
      // ERROR_TIMEOUT.
      const DWORD r = WaitForMultipleObjects(2, waits, FALSE, kActivationWaitMs);
      hr = r == WAIT_OBJECT_0 + 1 ? S_OK : HRESULT_FROM_WIN32(r == WAIT_TIMEOUT ? ERROR_TIMEOUT : ERROR_CANCELLED);
    }
    HRESULT activated = E_FAIL;
    CComHolder<IUnknown> client;
    // GetActivateResult's own result says only whether the query worked; activated holds the
    // activation's outcome, and both must succeed.
    if (SUCCEEDED(hr)) hr = operation->GetActivateResult(&activated, client.Put());
    if (SUCCEEDED(hr)) hr = activated;
    if (SUCCEEDED(hr) && client) hr = client->QueryInterface(__uuidof(IAudioClient), m_client.PutVoid());
    // Open's reference is dropped on every path before any return.
    done->Release();
    // A success that gave no client is reported as E_NOINTERFACE.
    if (FAILED(hr) || !m_client) return FAILED(hr) ? hr : E_NOINTERFACE;

    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = kChannels;
    format.nSamplesPerSec = kRate;
    format.wBitsPerSample = kBits;
    // 2 channels × 16 bits / 8 = 4 bytes per frame; 48000 × 4 gives 192000 bytes per second.
    format.nBlockAlign = static_cast<WORD>(kChannels * kBits / 8);
    format.nAvgBytesPerSec = kRate * format.nBlockAlign;
    // AUTOCONVERTPCM makes the engine convert the program's mix into this fixed format.
    // EVENTCALLBACK requires the SetEventHandle below to come before Start.
    hr = m_client->Initialize(AUDCLNT_SHAREMODE_SHARED,
                              AUDCLNT_STREAMFLAGS_LOOPBACK | AUDCLNT_STREAMFLAGS_EVENTCALLBACK |
                                  AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM,
                              kBufferDuration, 0, &format, nullptr);
    // Stops at the first failure with hr holding its code. The destructor still stops and releases
    // whatever was made.
    if (FAILED(hr) || FAILED(hr = m_client->SetEventHandle(m_event.Get())) ||
        FAILED(hr = m_client->GetService(__uuidof(IAudioCaptureClient), m_capture.PutVoid())) ||
        FAILED(hr = m_client->Start()))
      return hr;
    out.format = MakeCaptureFormat(false, true, kChannels, static_cast<int>(kRate), format.nBlockAlign, kBits);
    out.periodUs = 10000;
    out.eventDriven = true;
    return S_OK;
  }

  StreamResult NextPacketSize(std::uint32_t& frames) override { return NextCapturedFrames(m_capture.Get(), frames); }
  // Its positions count only what the program played: the time line is the session's
  // clock here, not the packets' positions.
  StreamResult GetPacket(CapturedPacket& packet) override { return ReadCapturedPacket(m_capture.Get(), false, packet); }
  StreamResult ReleasePacket(std::uint32_t frames) override {
    return StreamResultOf(m_capture->ReleaseBuffer(frames));
  }
  WaitResult Wait(unsigned timeoutMs) override { return WaitForPacketOrStop(m_stop, m_event.Get(), timeoutMs); }

 private:
  HANDLE m_stop;
  CHandle m_event;
  CComHolder<IAudioClient> m_client;
  CComHolder<IAudioCaptureClient> m_capture;
};

}  // namespace

// Reads the build through ntdll's RtlGetVersion and returns 0 when that entry cannot be found or
// returns a nonzero status.
std::uint32_t WindowsBuild() {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto fn = ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                        : nullptr;
  OSVERSIONINFOW vi{};
  vi.dwOSVersionInfoSize = sizeof vi;
  return fn && fn(&vi) == 0 ? vi.dwBuildNumber : 0;
}

bool CanActivateAudioInterface() { return ActivateEntry() != nullptr; }

bool CProcessLoopbackWin32::Open(std::uint32_t processId, OpenedStream& out) {
  // Given the stop handle, so both the activation wait and later Waits end when it is signalled.
  auto stream = std::make_unique<CProcessLoopbackStream>(m_stop);
  // On failure the unique_ptr destroys the partly opened stream, whose destructor stops a client
  // that had already started.
  if (FAILED(stream->Open(processId, out))) return false;
  out.id = L"process " + std::to_wstring(processId);
  out.name = L"the call program's own sound";
  out.stream = std::move(stream);
  return true;
}

// Cached for kTreeRefreshMs per process ID. Asking for a different ID rebuilds the tree at once,
// and the returned reference is overwritten by the next rebuild.
const std::vector<std::uint32_t>& CProcessLoopbackWin32::Tree(std::uint32_t processId) {
  const ULONGLONG now = GetTickCount64();
  if (m_treeOf == processId && now < m_treeAt + kTreeRefreshMs) return m_tree;
  m_treeOf = processId;
  m_treeAt = now;
  // The root always comes first; if the snapshot fails, the tree is the root alone.
  m_tree.assign(1, processId);
  CHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap) return m_tree;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> all;  // process, parent
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  // Every process and its parent are copied first. The loop below then scans m_tree as it grows:
  // with root 100, 200 (parent 100) and 300 (parent 200), i=0 adds 200 and i=1 adds 300. The
  // self-parent and duplicate checks keep a process from being added twice or looping.
  for (BOOL more = Process32FirstW(snap.Get(), &entry); more; more = Process32NextW(snap.Get(), &entry))
    all.emplace_back(entry.th32ProcessID, entry.th32ParentProcessID);
  // Descendants, generation by generation.
  for (std::size_t i = 0; i < m_tree.size(); ++i)
    for (const auto& [id, parent] : all)
      if (parent == m_tree[i] && id != parent && std::find(m_tree.begin(), m_tree.end(), id) == m_tree.end())
        m_tree.push_back(id);
  return m_tree;
}

// The highest meter among render sessions of any process in the tree, running or not. It is 0 when
// none match and nullopt when the sessions cannot be listed.
std::optional<float> CProcessLoopbackWin32::Peak(std::uint32_t processId) {
  const std::optional<std::vector<AudioSessionEntry>> sessions = ListAudioSessions(EndpointFlow::Render);
  if (!sessions) return std::nullopt;
  const std::vector<std::uint32_t>& tree = Tree(processId);
  float peak = 0.0f;
  for (const AudioSessionEntry& s : *sessions)
    if (std::find(tree.begin(), tree.end(), s.processId) != tree.end()) peak = std::max(peak, s.peak);
  return peak;
}

// Only running sessions count. An empty string means no match, or that the sessions could not be
// listed.
std::wstring CProcessLoopbackWin32::EndpointOf(std::uint32_t processId) {
  const std::optional<std::vector<AudioSessionEntry>> sessions = ListAudioSessions(EndpointFlow::Render);
  if (!sessions) return std::wstring();
  const std::vector<std::uint32_t>& tree = Tree(processId);
  // The loudest of its running sessions: a call program may keep a ringer's session elsewhere.
  const AudioSessionEntry* best = nullptr;
  for (const AudioSessionEntry& s : *sessions) {
    if (std::find(tree.begin(), tree.end(), s.processId) == tree.end() || !s.active) continue;
    // Strictly greater, so on a tie the session listed first is kept.
    if (!best || s.peak > best->peak) best = &s;
  }
  return best ? best->endpointId : std::wstring();
}

std::optional<float> CProcessLoopbackWin32::EndpointPeak(const std::wstring& endpointId) {
  // Found again at each reading (only while the loopback gives nothing, every 100 ms): no
  // COM object outlives the call, and a default that moved is followed.
  CComHolder<IMMDeviceEnumerator> enumerator;
  if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER, __uuidof(IMMDeviceEnumerator),
                              enumerator.PutVoid())))
    return std::nullopt;
  CComHolder<IMMDevice> device;
  HRESULT hr = E_FAIL;
  // An empty ID means the speaker side's default endpoint.
  if (!endpointId.empty()) {
    hr = enumerator->GetDevice(endpointId.c_str(), device.Put());
  } else {
    // The speaker side's default: the communications role, else the console's.
    hr = enumerator->GetDefaultAudioEndpoint(eRender, eCommunications, device.Put());
    if (FAILED(hr)) hr = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.Put());
  }
  CComHolder<IAudioMeterInformation> meter;
  float peak = 0.0f;
  // Short-circuiting means device is touched only when one of the lookups above succeeded.
  if (FAILED(hr) || FAILED(device->Activate(__uuidof(IAudioMeterInformation), CLSCTX_ALL, nullptr, meter.PutVoid())) ||
      FAILED(meter->GetPeakValue(&peak)))
    return std::nullopt;
  return peak;
}

}  // namespace tovik
