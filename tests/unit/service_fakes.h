#pragma once
// In-memory adapters for the service set: captures that log what they are asked, a system
// with no processes and no microphone use, and the ports every service test fills alike.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/Services.h"
#include "audio/input/DevicePorts.h"
#include "base/Text.h"
#include "presence/MicrophoneUseWatcher.h"
#include "presence/SkypeProcess.h"
#include "presence_fakes.h"
#include "settings/MemoryKeyStore.h"
#include "skype_fakes.h"

namespace tovik::servicetest {

struct Captures : IDeviceCaptures {
  std::vector<std::string>& log;
  explicit Captures(std::vector<std::string>& l) : log(l) {}
  ~Captures() override { log.push_back("captures gone"); }
  CallProcess program;  // as the last start gave it
  bool StartCapture(const CallProcess& p) override {
    log.push_back("start");
    program = p;
    return true;
  }
  void StopLoopbackCapture() override { log.push_back("stop loopback"); }
  void StopMicCapture() override { log.push_back("stop mic"); }
  void ChosenChanged(EndpointFlow flow) override {
    log.push_back(flow == EndpointFlow::Capture ? "mic chosen" : "speaker chosen");
  }
};

// The running processes (none unless a test starts some), each started by nobody known.
struct Processes : IProcessList {
  struct Running {
    std::uint32_t id;
    std::wstring path;
  };
  std::vector<Running> running;
  std::optional<std::vector<ProcessEntry>> Snapshot() override {
    std::vector<ProcessEntry> out;
    for (const Running& r : running) out.push_back({r.id, r.path.substr(r.path.find_last_of(L'\\') + 1)});
    return out;
  }
  std::uint32_t ParentId(std::uint32_t) override { return 0; }
  std::wstring ModuleBaseName(std::uint32_t id) override {
    for (const Running& r : running)
      if (r.id == id) return r.path.substr(r.path.find_last_of(L'\\') + 1);
    return kUnknownModule;
  }
  std::optional<std::wstring> ExecutablePath(std::uint32_t id) override {
    for (const Running& r : running)
      if (r.id == id) return r.path;
    return std::nullopt;
  }
};

// Windows' microphone-use records (none unless a test writes some).
struct MicrophoneUse : IMicrophoneUseRecords {
  std::vector<MicrophoneUseRecord> records;
  std::optional<std::vector<MicrophoneUseRecord>> Read() override { return records; }
};

// The registry, Skype's window, the file system, the process list and the microphone-use
// records, in memory. The ports left empty are each test's own.
struct System {
  CMemoryKeyStore keys;
  skypetest::FakeWire wire;
  presencetest::MemoryLister lister;
  Processes processes;
  MicrophoneUse microphoneUse;

  ServicePorts Ports() {
    ServicePorts ports;
    ports.keyStore = &keys;
    ports.skypeWire = &wire;
    ports.directoryLister = &lister;
    ports.processList = &processes;
    ports.microphoneUse = &microphoneUse;
    ports.fileTimeNow = [] { return std::uint64_t{0}; };
    ports.now = [] { return std::int64_t{1557065000}; };
    return ports;
  }
};

// Skype attaches: its window's process runs Skype's executable, as the process list shows.
inline void SkypeAttaches(System& system, CSkypeClient& skype) {
  auto& running = system.processes.running;
  if (std::none_of(running.begin(), running.end(), [](const Processes::Running& r) { return r.id == skypetest::kSkypeProcessId; }))
    running.push_back({skypetest::kSkypeProcessId, L"C:\\Program Files (x86)\\Microsoft\\Skype for Desktop\\Skype.exe"});
  skype.OnAttach(skypetest::kSkypeWindow, CSkypeClient::kAttachSuccess);
}

// Skype's window sends a notice to the attached client.
inline void SkypeSays(CSkypeClient& skype, const std::wstring& text) {
  std::string bytes = WideToUtf8(text);
  bytes.push_back('\0');
  skype.OnCopyData(skypetest::kSkypeWindow, bytes.data(), bytes.size());
}

}  // namespace tovik::servicetest
