#pragma once
// Folders held in memory for the data-folder tests: find records keyed by full path.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "presence/FileInformation.h"

namespace tovik::presencetest {

struct MemoryLister : IDirectoryLister {
  std::map<std::wstring, std::vector<FindRecord>> folders;
  std::optional<std::vector<FindRecord>> List(const std::wstring& folder) override {
    auto it = folders.find(folder);
    if (it == folders.end()) return std::nullopt;
    return it->second;
  }
};

inline FindRecord File(const std::wstring& name, std::uint64_t written = 1, std::uint32_t size = 10,
                       std::uint32_t attrs = 0x20) {
  FindRecord f;
  f.name = name;
  f.lastWriteTime = written;
  f.sizeLow = size;
  f.attributes = attrs;
  return f;
}

inline FindRecord Folder(const std::wstring& name) { return File(name, 0, 0, kAttrDirectory); }

}  // namespace tovik::presencetest
