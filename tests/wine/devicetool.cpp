// Drives the device-capture adapters under Wine for the integration tests:
//   devicetool list              the endpoint list's diagnostic prints, then "ID <flow> <id> <name>" lines
//   devicetool capture SECONDS   microphone capture into 16-bit blocks; prints their sizes and level,
//                                and the loopback start's result code
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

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
  int RecordSide() const override { return kDeviceModeMine; }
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
  if (cmd != L"capture" || argc < 3) return 2;
  const double seconds = std::wcstod(argv[2], nullptr);
  Stats stats;
  CDeviceRecorder output;
  output.Start(stats, 1);
  CDeviceMixer mixer(output);
  CChannelControl control;
  CCaptureController controller(mixer, control, settings, nullptr);
  {
    CDeviceCapture capture(controller, list, ConverterTypeFor(std::thread::hardware_concurrency()));
    capture.StartCapture();
    std::printf("LOOPBACK 0x%08lx\n", static_cast<unsigned long>(capture.LastLoopbackResult()));
    std::printf("MIC 0x%08lx\n", static_cast<unsigned long>(capture.LastMicResult()));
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
