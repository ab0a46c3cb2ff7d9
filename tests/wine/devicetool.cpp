// Drives the device-capture adapters under Wine for the integration tests:
//   devicetool list              the endpoint list's diagnostic prints, then "ID <flow> <id> <name>" lines
//   devicetool capture SECONDS   microphone capture into 16-bit blocks; prints their sizes and level,
//                                and the loopback start's result code
//   devicetool clock SECONDS     the default microphone's packets as WASAPI stamps them: frames
//                                counted against the performance counter's seconds
#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <algorithm>

#include "audio/engine/DeviceClock.h"
#include "audio/engine/DeviceMixer.h"
#include "audio/engine/DeviceRecorder.h"
#include "audio/input/CaptureController.h"
#include "audio/input/CaptureSide.h"
#include "audio/input/DevicePorts.h"
#include "audio/input/EndpointList.h"
#include "audio/input/win32/DeviceCapture.h"
#include "audio/input/win32/MMDeviceEndpoints.h"
#include "base/Text.h"

using namespace tovik;

namespace {

struct Settings : IEndpointSettings, IDeviceSettings {
  std::map<std::wstring, std::wstring> values;
  std::wstring GetText(const wchar_t* name) const override {
    auto it = values.find(name);
    return it == values.end() ? L"" : it->second;
  }
  void SetText(const wchar_t* name, const std::wstring& v) override { values[name] = v; }
  int RecordSide() const override { return static_cast<int>(DeviceMode::Mine); }
  int ChannelMode() const override { return 0; }
};

struct Config : IConfigValueWriter {
  void WriteString(const wchar_t* name, const std::wstring& v) override {
    std::printf("CONFIG %s %s\n", WideToUtf8(name).c_str(), WideToUtf8(v).c_str());
  }
};

// Keeps the level and the block sizes of what the device output receives.
struct Stats : IWriteToFile {
  bool Write(const CBuffer& block) override {
    const auto* s = reinterpret_cast<const std::int16_t*>(block.Data());
    const std::size_t n = static_cast<std::size_t>(block.Size()) / 2;
    for (std::size_t i = 0; i < n; ++i) sum += double(s[i]) * s[i];
    samples += n;
    ++blocks;
    sizes[n]++;
    return true;
  }
  bool Close() override { return true; }
  std::uint32_t WriteFailure() const override { return 0; }
  double sum = 0;
  std::size_t samples = 0, blocks = 0;
  std::map<std::size_t, int> sizes;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CMMDeviceEndpoints source;
  Settings settings;
  Config config;
  CEndpointList list(source, settings, config);
  list.Fill();
  const std::wstring cmd = argv[1];
  if (cmd == L"list") {
    for (std::size_t i = 0; i < list.Count(); ++i) {
      EndpointEntry e;
      list.EntryAt(i, e);
      std::printf("ID %s %s %s\n", e.flow == EndpointFlow::Render ? "render" : "capture", WideToUtf8(e.id).c_str(),
                  WideToUtf8(e.name).c_str());
    }
    return 0;
  }
  if (cmd == L"tick") {
    // How long 64 one-millisecond waits and sleeps take: about 1 s on a Windows whose timer
    // runs at its default 1/64 s, about 70 ms where waits are exact.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    LARGE_INTEGER f, a, b, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&a);
    for (int i = 0; i < 64; ++i) WaitForSingleObject(event, 1);
    QueryPerformanceCounter(&b);
    for (int i = 0; i < 64; ++i) Sleep(1);
    QueryPerformanceCounter(&c);
    CloseHandle(event);
    std::printf("TICK WAIT64 %.0f SLEEP64 %.0f\n", 1000.0 * double(b.QuadPart - a.QuadPart) / double(f.QuadPart),
                1000.0 * double(c.QuadPart - b.QuadPart) / double(f.QuadPart));
    return 0;
  }
  if (cmd == L"clock" && argc >= 3) {
    // What a device's clock looks like through WASAPI here: the device position and the QPC
    // time of each packet, first and last, and the frames per second between them.
    const double seconds = std::wcstod(argv[2], nullptr);
    IMMDeviceEnumerator* enumerator = nullptr;
    IMMDevice* device = nullptr;
    IAudioClient* client = nullptr;
    IAudioCaptureClient* capture = nullptr;
    WAVEFORMATEX* format = nullptr;
    HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                  reinterpret_cast<void**>(&enumerator));
    if (SUCCEEDED(hr)) hr = enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, &device);
    if (SUCCEEDED(hr)) hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client));
    if (SUCCEEDED(hr)) hr = client->GetMixFormat(&format);
    if (SUCCEEDED(hr)) hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 10000000, 0, format, nullptr);
    if (SUCCEEDED(hr)) hr = client->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(&capture));
    if (SUCCEEDED(hr)) hr = client->Start();
    if (FAILED(hr)) {
      std::printf("CLOCK failed 0x%08lx\n", static_cast<unsigned long>(hr));
      return 1;
    }
    // The first packets can be a backlog the server held: the rate is read over the second half.
    UINT64 firstPos = 0, firstQpc = 0, lastPos = 0, lastQpc = 0, frames = 0;
    bool any = false;
    // And what the program's own filter makes of them: each packet's time as it estimates
    // it then, set against the line through the second half's stamps afterwards.
    CDeviceClock drift;
    drift.Restart(format->nSamplesPerSec);
    double startQpc = -1;
    std::vector<std::pair<double, double>> points;
    std::vector<double> estimates;
    double knownAfter = 0;
    const ULONGLONG half = GetTickCount64() + static_cast<ULONGLONG>(seconds * 500);
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
    while (GetTickCount64() < end) {
      Sleep(5);
      BYTE* data = nullptr;
      UINT32 n = 0;
      DWORD flags = 0;
      UINT64 pos = 0, qpc = 0;
      while (capture->GetBuffer(&data, &n, &flags, &pos, &qpc) == S_OK) {
        if (!(flags & AUDCLNT_BUFFERFLAGS_TIMESTAMP_ERROR)) {
          const double at = double(qpc) / 1e7;
          if (startQpc < 0) startQpc = at;
          drift.Add(pos, at);
          points.emplace_back(at, double(pos));
          estimates.push_back(drift.TimeOf(pos));
        }
        if (!any && GetTickCount64() >= half) firstPos = pos, firstQpc = qpc, any = true;
        lastPos = pos, lastQpc = qpc, frames += n;
        capture->ReleaseBuffer(n);
      }
    }
    client->Stop();
    const double span = double(lastQpc - firstQpc) / 1e7;
    std::printf("CLOCK rate %lu frames %llu span %.3f s device-rate %.2f\n", static_cast<unsigned long>(format->nSamplesPerSec),
                static_cast<unsigned long long>(frames), span, span > 0 ? double(lastPos - firstPos) / span : 0.0);
    {
      // The scatter of the stamps about one line over the second half, in milliseconds.
      std::vector<std::pair<double, double>> late(points.begin() + points.size() / 2, points.end());
      double n = double(late.size()), mt = 0, mp = 0, tt = 0, tp = 0;
      for (auto [t, p] : late) mt += t / n, mp += p / n;
      for (auto [t, p] : late) tt += (t - mt) * (t - mt), tp += (t - mt) * (p - mp);
      const double slope = tp / tt;
      double rms = 0, most = 0;
      for (auto [t, p] : late) {
        const double e = (p - mp - slope * (t - mt)) / slope * 1000;
        rms += e * e / n, most = std::max(most, std::fabs(e));
      }
      std::printf("SCATTER packets %zu slope %.2f rms %.3f ms most %.3f ms\n", late.size(), slope, std::sqrt(rms), most);
      // The estimate is settled from the last packet on which it was more than 2 ms off that line.
      for (std::size_t i = 0; i < points.size(); ++i) {
        const double line = mt + (points[i].second - mp) / slope;
        if (std::fabs(estimates[i] - line) > 0.002) knownAfter = points[i].first - startQpc;
      }
    }
    // TOVIK_CLOCK_POINTS: every packet's stamp and position, for a closer look.
    if (std::getenv("TOVIK_CLOCK_POINTS"))
      for (auto [t, p] : points) std::printf("PT %.7f %.0f\n", t, p);
    std::printf("FIT known-after %.2f s rate %.2f\n", knownAfter, drift.FramesPerSecond());
    CoTaskMemFree(format);
    capture->Release();
    client->Release();
    device->Release();
    enumerator->Release();
    return 0;
  }
  if (cmd != L"capture" || argc < 3) return 2;
  const double seconds = std::wcstod(argv[2], nullptr);
  Stats stats;
  CDeviceRecorder output;
  output.Start(stats, 1);
  CDeviceMixer mixer(output);
  CChannelControl control;
  CCaptureController controller(mixer, control, settings, nullptr);
  {
    // Each side reports its first open from its own thread; StartCapture waits for neither.
    std::mutex lock;
    std::condition_variable reported;
    std::optional<long> micResult, loopbackResult;
    CDeviceCapture capture(controller, list, ConverterTypeFor(std::thread::hardware_concurrency()), {},
                           [&](CaptureSideId side, long result) {
                             std::lock_guard<std::mutex> hold(lock);
                             (side == CaptureSideId::Mic ? micResult : loopbackResult) = result;
                             reported.notify_all();
                           });
    capture.StartCapture(tovik::CallProcess{});
    {
      std::unique_lock<std::mutex> hold(lock);
      reported.wait_for(hold, std::chrono::seconds(30), [&] { return micResult && loopbackResult; });
    }
    std::printf("LOOPBACK 0x%08lx\n", static_cast<unsigned long>(loopbackResult.value_or(S_FALSE)));
    std::printf("MIC 0x%08lx\n", static_cast<unsigned long>(micResult.value_or(S_FALSE)));
    std::fflush(stdout);
    control.SetRecording(true);
    Sleep(static_cast<DWORD>(seconds * 1000));
    control.SetRecording(false);
    capture.StopLoopbackCapture();
    capture.StopMicCapture();
  }
  output.Stop();
  std::printf("BLOCKS %zu SAMPLES %zu RMS %.1f\n", stats.blocks, stats.samples,
              stats.samples ? std::sqrt(stats.sum / double(stats.samples)) : 0.0);
  for (const auto& [size, count] : stats.sizes) std::printf("SIZE %zu %d\n", size, count);
  CoUninitialize();
  return 0;
}
