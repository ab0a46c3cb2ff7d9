#include "app/CallOrigin.h"

#include <algorithm>
#include <unordered_map>

#include "app/CallRules.h"
#include "base/Text.h"

namespace tovik {
namespace {

// How far a parent chain is climbed: an ended parent's id may be reused by a later
// process, which can close a loop.
constexpr std::size_t kMaxDepth = 64;
// A session meter's peak above this (-60 dBFS) is sound.
constexpr float kSoundPeak = 0.001f;

int Rank(const RenderSession& s) { return s.active && s.peak > kSoundPeak ? 2 : s.active ? 1 : 0; }

}  // namespace

std::uint32_t ChooseCallProcess(const std::vector<ProcessEntry>& table, const std::vector<std::uint32_t>& programs,
                                const std::optional<std::vector<RenderSession>>& sessions) {
  if (programs.empty()) return 0;
  std::unordered_map<std::uint32_t, std::uint32_t> parentOf;
  for (const ProcessEntry& e : table) parentOf[e.id] = e.parentId;
  auto parent = [&parentOf](std::uint32_t id) -> std::uint32_t {
    const auto it = parentOf.find(id);
    return it == parentOf.end() || it->second == id ? 0 : it->second;
  };
  auto isProgram = [&programs](std::uint32_t id) {
    for (const std::uint32_t p : programs)
      if (p == id) return true;
    return false;
  };
  // One of the program's processes, or started (through any number of others) by one.
  auto inProgram = [&](std::uint32_t id) {
    for (std::size_t depth = 0; id != 0 && depth < kMaxDepth; ++depth, id = parent(id))
      if (isProgram(id)) return true;
    return false;
  };
  auto top = [&](std::uint32_t id) {
    std::vector<std::uint32_t> seen{id};
    for (std::uint32_t up = parent(id); up != 0 && inProgram(up) && seen.size() < kMaxDepth; up = parent(up)) {
      if (std::find(seen.begin(), seen.end(), up) != seen.end()) break;
      seen.push_back(up);
      id = up;
    }
    return id;
  };
  const RenderSession* best = nullptr;
  if (sessions) {
    for (const RenderSession& s : *sessions) {
      if (s.processId == 0 || !inProgram(s.processId)) continue;
      if (!best || Rank(s) > Rank(*best) || (Rank(s) == Rank(*best) && s.peak > best->peak)) best = &s;
    }
  }
  return top(best ? best->processId : programs.front());
}

CallProcess FindCallProcess(IProcessList& processes, IRenderSessions* sessions, const CallOrigin& origin) {
  const CallRule& rule = RuleFor(origin.source);
  if (!rule.devicesOnly && rule.speaksFor == CallProgramFamily::None) return {};
  const std::optional<std::vector<ProcessEntry>> list = processes.Snapshot();
  if (!list) return {};
  std::vector<std::uint32_t> programs;
  if (!rule.devicesOnly) {
    // The desktop client first: where both run, it is the one Skype's interface speaks for.
    for (const ProcessEntry& e : *list)
      if (EqualsNoCase(e.exeName, kSkypeDesktopExe)) programs.push_back(e.id);
    for (const ProcessEntry& e : *list)
      if (IsSkypeExecutableName(e.exeName) && !EqualsNoCase(e.exeName, kSkypeDesktopExe)) programs.push_back(e.id);
  } else {
    const ProgramRef& program = origin.program;
    std::wstring exe;
    if (!program.packaged) {
      const std::size_t slash = program.name.find_last_of(L"\\/");
      exe = slash == std::wstring::npos ? program.name : program.name.substr(slash + 1);
    }
    for (const ProcessEntry& e : *list) {
      // The name first: reading a path opens the process, the slow part.
      if (!exe.empty() && !EqualsNoCase(e.exeName, exe)) continue;
      const std::optional<std::wstring> path = processes.ExecutablePath(e.id);
      if (path && ProcessBelongsTo(*path, program)) programs.push_back(e.id);
    }
  }
  if (programs.empty()) return {};
  const std::uint32_t id = ChooseCallProcess(*list, programs, sessions ? sessions->RenderSessions() : std::nullopt);
  return CallProcess{id, processes.ExecutablePath(id).value_or(std::wstring())};
}

}  // namespace tovik
