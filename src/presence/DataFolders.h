#pragma once
// Where the edition keeps its database and its logs, worked out from the user's
// application-data folders, the running Skype's executable path and the folder listings.
#include <optional>
#include <string>

#include "presence/FileInformation.h"
#include "presence/SkypeEdition.h"

namespace tovik {

// The piece of the executable path from its last "_" up to the next "\" (the package's
// publisher id, "_kzf8qxf38zg5c"). Without a "_" the piece starts at the path's start;
// a "_" that is the path's first character gives no piece.
std::wstring PackagePiece(const std::wstring& exePath);

// Local application data, the fixed part, the piece (when a Skype runs), the second part.
std::wstring DatabaseFolderFor(const std::wstring& localAppData, const std::optional<std::wstring>& exePath,
                               const EditionValues& edition);

// The base folder under roaming application data whose subfolders hold the logs.
std::wstring LogBaseFor(const std::wstring& roamingAppData, const EditionValues& edition);

// Whether a name ends with the ending, ASCII letters folded.
bool EndsWithNoCase(const std::wstring& name, const std::wstring& ending);

// The most recently written file of the folder (not its subfolders) whose name ends with
// the ending; its full path.
std::optional<std::wstring> NewestFileWithEnding(IDirectoryLister& lister, const std::wstring& folder,
                                                 const std::wstring& ending);

// The newest log: in the first direct subfolder of the base (in listing order) that holds
// any file with the log ending, the most recently written one.
std::optional<std::wstring> NewestLogFile(IDirectoryLister& lister, const std::wstring& base,
                                          const std::wstring& ending);

}  // namespace tovik
