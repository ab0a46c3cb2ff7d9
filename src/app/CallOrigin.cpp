#include "app/CallOrigin.h"

#include "base/Text.h"
#include "presence/SkypeProcess.h"

namespace tovik {

CallProcess FindCallProcess(IProcessList& processes, const CallOrigin& origin) {
  if (origin.kind == CallOrigin::Kind::Button) return {};
  const std::optional<std::vector<ProcessEntry>> list = processes.Snapshot();
  if (!list) return {};
  auto found = [&processes](std::uint32_t id) {
    CallProcess out;
    out.processId = id;
    out.executable = processes.ExecutablePath(id).value_or(std::wstring());
    return out;
  };
  if (origin.kind == CallOrigin::Kind::Skype) {
    // The desktop client's root process: its audio comes from a child, which a capture of
    // the process tree includes.
    if (const std::uint32_t root = FindSkypeProcess(processes)) return found(root);
    for (const ProcessEntry& e : *list)
      if (IsSkypeExecutableName(e.exeName)) return found(e.id);
    return {};
  }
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
    if (path && ProcessBelongsTo(*path, program)) return CallProcess{e.id, *path};
  }
  return {};
}

}  // namespace tovik
