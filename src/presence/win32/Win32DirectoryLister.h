#pragma once
// The folder-listing port over FindFirstFileW/FindNextFileW ("*.*"): each entry's find
// record as the system gives it. The find handle is closed on every path.
#include "presence/FileInformation.h"

namespace tovik {

class CWin32DirectoryLister final : public IDirectoryLister {
 public:
  std::optional<std::vector<FindRecord>> List(const std::wstring& folder) override;
};

}  // namespace tovik
