#pragma once
// The system calls behind the durable-file writer (base/DurableFile.h), one file per system:
// base/win32/FileCalls.cpp on Windows, base/FileCalls.cpp natively. Error codes are the
// system's own: the Win32 last error on Windows, errno natively.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>

namespace tovik::file_calls {

enum class OpenKind {
  Replace,    // created empty, or emptied when it is there (a temporary file of our own name)
  CreateNew,  // created; fails when a file of that name is there, which is left untouched
  Append,     // kept, and written at its end
};
// Opens `path` for writing. Null on failure, with the system's code in `error` (0 when it
// gave none); CreateNew on a name that is taken fails with the system's "file exists".
std::FILE* Open(const std::filesystem::path& path, OpenKind kind, std::uint32_t* error);
// Before a write whose failure is read with ErrorOfWrite.
void ClearError();
// The system's reason for the write or flush that just failed; 0 when it gave none.
std::uint32_t ErrorOfWrite();
// What the C runtime holds goes to the system, and the system puts it on the disk.
bool FlushToDisk(std::FILE* file);
// Bytes the file holds now; 0 when that cannot be told. Leaves the position at the end.
std::uint64_t Size(std::FILE* file);
// Cuts the file back to `size` bytes, whatever its size: at 128 kbit/s a recording passes
// 2 GiB after 37 hours, and a 32-bit size would not cut such a file at all.
bool Cut(std::FILE* file, std::uint64_t size);
// Renames `from` over `to` (same folder), replacing it, and returns once the rename is on
// the disk; false leaves both as they were.
bool MoveOver(const std::filesystem::path& from, const std::filesystem::path& to);

// Where a path really leads: links, junctions and ".." resolved, as an absolute path.
// Nothing when it leads nowhere (missing, or its drive or share away). `link` tells whether
// the last part itself is a link (a symbolic link or another reparse point).
struct FinalPath {
  std::filesystem::path path;
  bool link = false;
};
std::optional<FinalPath> ResolveFinal(const std::filesystem::path& path);

// A file held open for as long as the holder lives, so that no other process (another
// session of this user, another computer on the same roaming folder) can hold it too.
class CExclusiveFile {
 public:
  enum class Result { Held, HeldElsewhere, Failed };
  CExclusiveFile() = default;
  ~CExclusiveFile();
  CExclusiveFile(const CExclusiveFile&) = delete;
  CExclusiveFile& operator=(const CExclusiveFile&) = delete;
  // Creates the file when it is missing and holds it. HeldElsewhere when another holder has
  // it; Failed when it cannot be made or opened for any other reason.
  Result Hold(const std::filesystem::path& path);
  void Release();

 private:
  std::intptr_t m_handle = -1;
};

}  // namespace tovik::file_calls
