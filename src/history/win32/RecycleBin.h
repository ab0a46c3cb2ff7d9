#pragma once
// Whether the recycle bin would take a file, asked before the file is sent there.
#include <string>

namespace tovik {

// False where "recycling" would delete the file for good: a volume that is not a fixed
// disk (a network share, most removable drives), a bin switched off by policy or in its
// properties ("Don't move files to the Recycle Bin"), a bin the shell cannot query, or a
// file larger than the bin holds. `file` is a resolved, absolute path.
bool RecycleBinTakes(const std::wstring& file);

}  // namespace tovik
