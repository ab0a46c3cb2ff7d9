// Feeds arbitrary bytes to the Skype client's receive path as Skype's window would send
// them, and straight to the parser (and through it the chat auto-reply), on an attached
// client.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/Text.h"
#include "skype/SkypeClient.h"

namespace {

using namespace tovik;

struct NullWire : ISkypeWire {
  bool Open() override { return true; }
  void Close() override {}
  DeliveryResult Deliver(SkypeWindowId, const char*, std::size_t) override { return DeliveryResult::Taken; }
  void BroadcastDiscover() override {}
  bool IsWindowAlive(SkypeWindowId) override { return true; }
  std::uint32_t WindowProcess(SkypeWindowId) override { return 1; }
};

struct NullTimers : ISkypeTimers {
  void StartTimer(SkypeTimer, unsigned) override {}
  void StopTimer(SkypeTimer) override {}
};

constexpr SkypeWindowId kSkype = 0x1234;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  NullWire wire;
  NullTimers timers;
  CSkypeClient::Ports ports;
  ports.wire = &wire;
  ports.timers = &timers;
  ports.isSkypeProcess = [](std::uint32_t) { return true; };
  ports.settings.number = [](const std::wstring& name) { return name == L"onlinereply" ? 1 : (name == L"capf" ? 0 : 1); };
  ports.settings.text = [](const std::wstring&) { return std::wstring(L"/me is not available for chat."); };
  ports.sendingThread = false;
  ports.pacing = SkypeSendPacing{std::chrono::milliseconds(0), std::chrono::milliseconds(0), std::chrono::milliseconds(0)};
  CSkypeClient client(ports);
  client.OnAttach(kSkype, CSkypeClient::kAttachSuccess);
  client.OnTimer(SkypeTimer::StartupQueries);  // the rest of the start-up queries, friends search among them

  // The input may hold several texts separated by newlines, so a call's life (status,
  // partner, poll) can be built up across lines; the whole input is also sent once.
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  client.OnCopyData(kSkype, bytes.data(), bytes.size());
  size_t start = 0;
  while (start <= bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view line = bytes.substr(start, end - start);
    client.OnCopyData(kSkype, line.data(), line.size());
    client.ParseNotification(Utf8ToWide(line));
    start = end + 1;
  }
  client.OnStatusPollTimer();
  client.OpenChatWith(Utf8ToWide(bytes), nullptr);
  client.ParseNotification(Utf8ToWide(bytes));
  client.OnTimer(SkypeTimer::ChatOpen);
  client.OnTimer(SkypeTimer::ChatOpen);
  client.RedirectAgain();
  client.Contacts().FormatNames(Utf8ToWide(bytes));
  client.Partners().MapList(Utf8ToWide(bytes));
  client.Calls().PickActiveCall();
  client.DrainQueue();
  return 0;
}
