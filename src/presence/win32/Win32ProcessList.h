#pragma once
// The process list over tool-help snapshots, NtQueryInformationProcess and PSAPI. Every
// call opens what it needs and closes it again on every path: the tracker asks every
// 200 ms while no Skype runs.
#include "presence/SkypeProcess.h"

namespace tovik {

class CWin32ProcessList final : public IProcessList {
 public:
  std::optional<std::vector<ProcessEntry>> Snapshot() override;
  std::uint32_t ParentId(std::uint32_t id) override;
  std::wstring ModuleBaseName(std::uint32_t id) override;
  std::optional<std::wstring> ExecutablePath(std::uint32_t id) override;
};

}  // namespace tovik
