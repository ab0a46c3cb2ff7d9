/*
 * Turns the exclusive hold on "record.lock" inside the data folder into the three answers a
 * starting copy acts on. It also builds the text a second copy shows before it ends.
 */
#include "history/DataFolderLock.h"

#include "base/FsPath.h"

namespace tovik {

CDataFolderLock::Result CDataFolderLock::Take(const std::wstring& dataFolder) {
  // An empty folder gives Failed without trying. The lock's path is the folder joined with
  // kFileName, so a trailing separator changes nothing.
  if (dataFolder.empty()) return Result::Failed;
  switch (m_file.Hold(PathFromWide(dataFolder) / PathFromWide(kFileName))) {
    case file_calls::CExclusiveFile::Result::Held: return Result::Held;
    case file_calls::CExclusiveFile::Result::HeldElsewhere: return Result::HeldByAnotherCopy;
    case file_calls::CExclusiveFile::Result::Failed: break;
  }
  return Result::Failed;
}

std::wstring DataFolderTakenText(const std::wstring& dataFolder) {
  return L"Tovik Skype Recorder is already running with the data folder\n" + dataFolder +
         L"\n(in another Windows session of this user, or on another computer with the same roaming profile)."
         L"\n\nThis copy ends without recording, so that the two do not overwrite each other's history.";
}

}  // namespace tovik
