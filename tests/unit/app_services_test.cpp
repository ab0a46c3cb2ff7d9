// The service set built over in-memory adapters, as the Windows build builds it over the
// system's: a side's capture following the device Skype names, the device path's reports
// reaching the user on the UI thread, and the order in which the threads end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/Services.h"
#include "service_fakes.h"

namespace tovik {
namespace {

using servicetest::Captures;
using skypetest::kSkypeWindow;

struct Endpoints : IEndpointSource {
  bool Enumerate(EndpointFlow flow, std::vector<EndpointEntry>& out) override {
    if (flow == EndpointFlow::Capture) {
      out.push_back({L"mic-1", L"Microphone (Realtek)", flow});
      out.push_back({L"mic-2", L"Headset Microphone", flow});
    } else {
      out.push_back({L"spk-1", L"Speakers (Realtek)", flow});
      out.push_back({L"spk-2", L"Headset Earphone", flow});
    }
    return true;
  }
  bool ReadDefault(EndpointFlow flow, EndpointEntry& out) override {
    out = flow == EndpointFlow::Capture ? EndpointEntry{L"mic-1", L"Microphone (Realtek)", flow}
                                        : EndpointEntry{L"spk-1", L"Speakers (Realtek)", flow};
    return true;
  }
};

// Every call made of the captures and the other thread owners, in order.
using Log = std::vector<std::string>;

struct Notifier : IMicrophoneUseNotifier {
  Log& log;
  explicit Notifier(Log& l) : log(l) {}
  bool Start(std::function<void()>) override {
    log.push_back("microphone watch");
    return true;
  }
  void Stop() override { log.push_back("microphone watch ends"); }
};

struct Queue : IUiQueue {
  std::vector<std::function<void()>> posted;
  void Post(std::function<void()> task) override { posted.push_back(std::move(task)); }
  bool RunAfter(unsigned, std::function<void()>) override { return true; }
  void RunAll() {
    auto tasks = std::move(posted);
    posted.clear();
    for (auto& t : tasks) t();
  }
};

struct ServicesFixture : ::testing::Test {
  Log log;
  servicetest::System system;
  Endpoints endpoints;
  Notifier notifier{log};
  ServicePorts::CaptureNotice captureNotice;  // how a capture thread tells of a change
  std::unique_ptr<CServices> services;

  void SetUp() override {
    ServicePorts ports = system.Ports();
    ports.machine = ProfileEnvironment{[] { return std::wstring(L"C:\\docs"); }, [] { return 10; }, {}};
    ports.post = [](unsigned, std::intptr_t, std::intptr_t) {};
    ports.endpoints = &endpoints;
    ports.makeCaptures = [this](CCaptureController&, CEndpointList&, ServicePorts::CaptureNotice notice) {
      captureNotice = std::move(notice);
      return std::make_unique<Captures>(log);
    };
    ports.microphoneUseNotifier = &notifier;
    services = std::make_unique<CServices>(std::move(ports));
  }

};

TEST_F(ServicesFixture, OnlyTheSideWhoseDeviceSkypeChangedIsCapturedAgain) {
  Queue ui;
  services->SkypeClient().Start(ui);
  servicetest::SkypeAttaches(system, services->Skype());
  services->PreviewDevices(true);  // the captures are open
  struct Case {
    const wchar_t* skype;
    EndpointFlow flow;
    bool open;
    Log captures;
  } const cases[] = {
      // The side's running capture moves; nothing stops.
      {L"AUDIO_IN Headset Microphone", EndpointFlow::Capture, true, {"mic chosen"}},
      {L"AUDIO_IN Headset Microphone", EndpointFlow::Capture, true, {}},  // already captured
      {L"AUDIO_OUT Headset Earphone", EndpointFlow::Render, true, {"speaker chosen"}},
      {L"AUDIO_IN Bluetooth Hands-Free", EndpointFlow::Capture, true, {}},  // no such endpoint
      // Closed, the choice is still taken; the next opening uses it.
      {L"AUDIO_IN Microphone (Realtek)", EndpointFlow::Capture, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.skype));
    if (!c.open && services->DevicesOpen()) services->PreviewDevices(false);
    servicetest::SkypeSays(services->Skype(), c.skype);
    log.clear();
    services->FollowSkypeDevice(c.flow);
    EXPECT_EQ(log, c.captures);
  }
  std::wstring mic, speaker;
  ASSERT_TRUE(services->Endpoints().GetChosenMicId(mic));
  ASSERT_TRUE(services->Endpoints().GetChosenSpeakerId(speaker));
  EXPECT_EQ(mic, L"mic-1");
  EXPECT_EQ(speaker, L"spk-2");
}

TEST_F(ServicesFixture, ACapturesChangeIsToldOnTheUiThread) {
  Queue ui;
  std::vector<std::wstring> told;
  services->SetUi(ui, [&told](const std::wstring& text) { told.push_back(text); });
  ASSERT_TRUE(captureNotice);
  CaptureChange lost;
  captureNotice(CaptureSideId::Mic, lost);  // on a capture thread
  EXPECT_TRUE(told.empty()) << "the notifier is the UI thread's";
  ui.RunAll();
  EXPECT_EQ(told, std::vector<std::wstring>{CaptureChangeText(true, lost)});
}

TEST_F(ServicesFixture, TheCapturesEndFirstAndEveryThreadOnce) {
  services->StartMicrophoneWatch([] {});
  services->PreviewDevices(true);
  log.clear();
  services->StopThreads();
  EXPECT_EQ(log, (Log{"stop loopback", "stop mic", "captures gone", "microphone watch ends"}));
  services->StopThreads();
  services->DeviceChosen(EndpointFlow::Capture);  // a device the options chose after the program began to leave
  services->PreviewDevices(true);
  EXPECT_EQ(log.size(), 4u);
}

}  // namespace
}  // namespace tovik
