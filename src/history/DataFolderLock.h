#pragma once
// One data folder, one writer. The single-instance mutex is per logon session: the same
// user in a second session (fast user switching, a remote session) or on a second computer
// with a roaming profile would run another copy on the same "record.xml", journal and log,
// and each would overwrite the other's history. The running copy holds "record.lock" in the
// data folder open with no sharing, which the system lets go even when the process dies;
// a second copy that cannot open it says so and ends before it touches anything there.
#include <string>

#include "base/FileCalls.h"

namespace tovik {

class CDataFolderLock {
 public:
  static constexpr const wchar_t* kFileName = L"record.lock";
  enum class Result {
    Held,              // this copy writes the folder
    HeldByAnotherCopy, // another copy holds it: this one must record nothing into it
    Failed,            // no lock could be made (a folder that cannot be written); nothing to guard
  };

  // `dataFolder` is the folder of "record.xml" (with or without a trailing separator).
  Result Take(const std::wstring& dataFolder);
  void Release() { m_file.Release(); }

 private:
  file_calls::CExclusiveFile m_file;
};

// What a second copy tells before it ends.
std::wstring DataFolderTakenText(const std::wstring& dataFolder);

}  // namespace tovik
