#pragma once
// In-memory ports for the Skype client tests: a wire that records what it delivers, a
// timer port that records which timers run, and settings.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/Messages.h"
#include "base/Text.h"
#include "skype/SkypeClient.h"

namespace tovik::skypetest {

constexpr SkypeWindowId kSkypeWindow = 0x5150;
constexpr std::uint32_t kSkypeProcessId = 4242;  // the process that owns Skype's window
constexpr SkypeWindowId kForeignWindow = 0x7777;

struct FakeWire : ISkypeWire {
  bool openResult = true;
  int opens = 0, closes = 0, discovers = 0;
  // Decides Skype's answer to each delivery attempt; takes everything by default.
  std::function<DeliveryResult(const std::string&)> answer;
  std::atomic<bool> alive{true};  // what IsWindowAlive reports for Skype's window

  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> attempts;      // every attempt, UTF-8 without the zero byte
  std::vector<std::string> taken;         // attempts Skype took
  bool lastHadTerminator = true;
  std::size_t lastSize = 0;

  bool Open() override { ++opens; return openResult; }
  void Close() override { ++closes; }
  void BroadcastDiscover() override { ++discovers; }
  bool IsWindowAlive(SkypeWindowId window) override { return window == kSkypeWindow && alive; }
  // Which process owns each window there is; Skype's window is Skype's.
  std::map<SkypeWindowId, std::uint32_t> windowProcesses{{kSkypeWindow, kSkypeProcessId}};
  std::uint32_t WindowProcess(SkypeWindowId window) override {
    const auto it = windowProcesses.find(window);
    return it == windowProcesses.end() ? 0 : it->second;
  }
  DeliveryResult Deliver(SkypeWindowId window, const char* utf8, std::size_t size) override {
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(window, kSkypeWindow);
    lastSize = size;
    lastHadTerminator = size > 0 && utf8[size - 1] == '\0';
    std::string text(utf8, size > 0 ? size - 1 : 0);
    attempts.push_back(text);
    const DeliveryResult result = answer ? answer(text) : DeliveryResult::Taken;
    if (result == DeliveryResult::Taken) taken.push_back(text);
    changed.notify_all();
    return result;
  }
  // Waits (bounded, so a broken client fails instead of hanging) until `n` were taken.
  bool WaitTaken(std::size_t n) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(10), [&] { return taken.size() >= n; });
  }
};

struct FakeTimers : ISkypeTimers {
  std::map<SkypeTimer, unsigned> running;  // timer -> period
  int starts = 0;
  void StartTimer(SkypeTimer timer, unsigned periodMs) override {
    EXPECT_EQ(running.count(timer), 0u) << "a running timer must be killed before it is restarted";
    running[timer] = periodMs;
    ++starts;
  }
  void StopTimer(SkypeTimer timer) override { running.erase(timer); }
  bool IsRunning(SkypeTimer timer) const { return running.count(timer) != 0; }
};

// What the client told the program, in order (any thread).
struct EventLog : ISkypeEvents {
  std::mutex lock;
  std::vector<SkypeEvent> events;
  void Add(SkypeEvent e) {
    std::lock_guard<std::mutex> hold(lock);
    events.push_back(std::move(e));
  }
  void OnSkypeReady() override { Add(SkypeEvent::Ready()); }
  void OnCallChanged(const CallChange& change) override { Add(SkypeEvent::Call(change)); }
  void OnAudioFailed() override { Add(SkypeEvent::AudioFailed()); }
  void OnSkypeDevice(SkypeDevice device) override { Add(SkypeEvent::Device(device)); }
  void OnSkypeWindow(int state) override { Add(SkypeEvent::Window(state)); }
  void OnSkypeLost() override { Add(SkypeEvent::Lost()); }
  void OnSkypeRefused() override { Add(SkypeEvent::Refused()); }
};

// A client wired to the fakes, with the sending thread off so tests read the queue.
struct ClientHarness {
  FakeWire wire;
  FakeTimers timers;
  // The client reads only these; a read of any other name throws.
  std::map<std::wstring, int> numbers{{L"chatreply", 1}, {L"onlinereply", 0}, {L"notonlinereply", 1}};
  bool skypeStreams = true;  // the recording controller's choice of path
  std::wstring replyText = L"/me is not available for chat.";
  EventLog told;
  std::vector<SkypeEvent>& posted = told.events;
  std::int64_t now = 1700000000;
  std::set<std::uint32_t> skypeProcesses{kSkypeProcessId};  // the processes that run Skype's executable
  std::unique_ptr<CSkypeClient> client;

  explicit ClientHarness(bool sendingThread = false,
                         std::chrono::milliseconds retryDelay = std::chrono::milliseconds(0)) {
    CSkypeClient::Ports ports;
    ports.wire = &wire;
    ports.timers = &timers;
    ports.isSkypeProcess = [this](std::uint32_t id) { return skypeProcesses.count(id) > 0; };
    ports.settings.number = [this](const std::wstring& name) { return numbers.at(name); };
    ports.settings.text = [this](const std::wstring& name) {
      EXPECT_EQ(name, L"replytxt");
      return replyText;
    };
    ports.takesSkypeStreams = [this] { return skypeStreams; };
    ports.now = [this] { return now; };
    ports.pacing = SkypeSendPacing{retryDelay, std::chrono::milliseconds(0),
                                   std::chrono::milliseconds(20)};
    ports.sendingThread = sendingThread;
    client = std::make_unique<CSkypeClient>(std::move(ports));
  }

  // An attach of Skype's window, with the pause before the later start-up queries
  // elapsed.
  void Attach() {
    client->OnAttach(kSkypeWindow, CSkypeClient::kAttachSuccess);
    if (timers.IsRunning(SkypeTimer::StartupQueries)) client->OnTimer(SkypeTimer::StartupQueries);
  }

  // Started and attached, with the start-up queries and posts cleared away.
  void StartAndAttach() {
    ASSERT_TRUE(client->Start(told));
    Attach();
    Queued();
    posted.clear();
  }

  // Takes every queued command off the queue, oldest first.
  std::vector<std::wstring> Queued() {
    std::vector<std::wstring> out;
    std::wstring cmd;
    while (client->Queue().Pop(cmd)) out.push_back(cmd);
    return out;
  }

  // Feeds a text as Skype's window would send it (UTF-8 with its zero byte).
  std::intptr_t Receive(const std::wstring& text, SkypeWindowId from = kSkypeWindow) {
    std::string bytes = WideToUtf8(text);
    bytes.push_back('\0');
    return client->OnCopyData(from, bytes.data(), bytes.size());
  }
};

}  // namespace tovik::skypetest
