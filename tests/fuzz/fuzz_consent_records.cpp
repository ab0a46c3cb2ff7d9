// Windows' records of microphone use (the consent store) as anything may hold them: any
// program names, packaged or not, any start and stop times, records that come and go
// between reads, processes named like them or not. Over a run of reads the watcher never
// reports an end without a call, nor two calls at once; a start names a program of that
// read's records, never our own; and each read says at most an end, then a start.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/Text.h"
#include "fuzz_input.h"
#include "presence/MicrophoneUseWatcher.h"
#include "presence/SkypeProcess.h"

namespace {

using namespace tovik;

const std::wstring kOwn = L"C:\\Program Files\\Tovik\\TovikSkypeRecorder.exe";

struct Records : IMicrophoneUseRecords {
  std::optional<std::vector<MicrophoneUseRecord>> now;
  std::optional<std::vector<MicrophoneUseRecord>> Read() override { return now; }
};

// The running processes: as many as the input names, with paths taken from the records.
struct Processes : IProcessList {
  std::vector<ProcessEntry> entries;
  std::vector<std::wstring> paths;
  bool readable = true;
  std::optional<std::vector<ProcessEntry>> Snapshot() override {
    if (!readable) return std::nullopt;
    return entries;
  }
  std::uint32_t ParentId(std::uint32_t id) override {
    for (const ProcessEntry& e : entries)
      if (e.id == id) return e.parentId;
    return 0;
  }
  std::wstring ModuleBaseName(std::uint32_t id) override {
    for (const ProcessEntry& e : entries)
      if (e.id == id) return e.exeName;
    return kUnknownModule;
  }
  std::optional<std::wstring> ExecutablePath(std::uint32_t id) override {
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].id == id) return paths[i];
    return std::nullopt;
  }
};

struct Sessions : ICaptureSessions {
  std::optional<std::vector<std::uint32_t>> ids;
  std::optional<std::vector<std::uint32_t>> CaptureProcessIds() override { return ids; }
};

std::wstring BaseName(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tovik_fuzz::Input in(data, size);
  // Names the records and processes draw from; our own among them.
  std::vector<ProgramRef> names{{kOwn, false}};
  const int nameCount = in.Take<std::uint8_t>() % 6;
  for (int i = 0; i < nameCount; ++i) {
    std::wstring name = in.Text();
    names.push_back({name, (in.Take<std::uint8_t>() & 1) != 0});
  }

  Records records;
  Processes processes;
  Sessions sessions;
  CProcessListPrograms programs(processes);
  std::uint64_t clock = 133000000000000000ull;
  const std::uint8_t setup = in.Take<std::uint8_t>();
  CMicrophoneUseWatcher::Ports ports;
  ports.records = &records;
  ports.processes = &programs;
  ports.sessions = (setup & 1) ? &sessions : nullptr;
  ports.ownExecutable = kOwn;
  ports.now = [&clock] { return clock; };
  if (setup & 2) ports.counts = [](const ProgramRef& p) { return !p.name.empty() && p.name[0] != L'x'; };
  CMicrophoneUseWatcher watcher(ports);

  bool inCall = false;
  for (int read = 0; read < 12 && !in.Empty(); ++read) {
    const std::uint8_t shape = in.Take<std::uint8_t>();
    clock += in.Take<std::uint32_t>();
    if (shape & 0x80) {
      records.now.reset();  // the records could not be read
    } else {
      records.now.emplace();
      const int count = shape % 5;
      for (int i = 0; i < count; ++i) {
        MicrophoneUseRecord r;
        r.program = names[in.Take<std::uint8_t>() % names.size()];
        r.lastStart = (shape & 0x40) ? in.Take<std::uint64_t>() : clock - in.Take<std::uint16_t>();
        r.lastStop = (in.Take<std::uint8_t>() & 1) ? in.Take<std::uint64_t>() : 0;
        records.now->push_back(r);
      }
    }
    // Processes: some named by the records' programs (a packaged one under WindowsApps).
    processes.entries.clear();
    processes.paths.clear();
    processes.readable = (shape & 0x20) == 0;
    const int running = in.Take<std::uint8_t>() % 4;
    for (int i = 0; i < running; ++i) {
      const ProgramRef& p = names[in.Take<std::uint8_t>() % names.size()];
      const std::wstring path = p.packaged ? L"C:\\Program Files\\WindowsApps\\" + p.name + L"\\app.exe" : p.name;
      const std::uint32_t id = 100 + static_cast<std::uint32_t>(i);
      processes.entries.push_back({id, BaseName(path), in.Take<std::uint8_t>() % 2 ? id - 1 : 0u});
      processes.paths.push_back(path);
    }
    if (shape & 0x10) sessions.ids.reset();
    else sessions.ids = std::vector<std::uint32_t>{100, 101, 102};

    const std::vector<ProgramCall> calls = watcher.Update();
    if (calls.size() > 2) std::abort();
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const ProgramCall& c = calls[i];
      if (c.kind == ProgramCall::Kind::Ended) {
        if (!inCall || i != 0) std::abort();
        inCall = false;
      } else {
        if (inCall) std::abort();
        inCall = true;
        if (!c.program.packaged && c.program.name == kOwn) std::abort();
        bool listed = false;
        for (const MicrophoneUseRecord& r : records.now.value_or(std::vector<MicrophoneUseRecord>{}))
          listed = listed || (ToLowerAscii(r.program.name) == ToLowerAscii(c.program.name) &&
                              r.program.packaged == c.program.packaged);
        if (!listed) std::abort();
      }
    }
  }
  return 0;
}
