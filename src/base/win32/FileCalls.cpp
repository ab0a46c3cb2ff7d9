// The durable-file writer's system calls on Windows: the C runtime's wide open with the Win32
// last error kept, _commit (FlushFileBuffers), _chsize_s, and MoveFileExW with write-through.
#include "base/FileCalls.h"

#include <windows.h>

#include <io.h>

#include <cerrno>

namespace tovik::file_calls {

std::FILE* Open(const std::filesystem::path& path, bool append, std::uint32_t* error) {
  // The last error, not errno: the message box shows the system's own text for it.
  SetLastError(0);
  std::FILE* file = _wfopen(path.c_str(), append ? L"ab" : L"w+b");
  *error = file ? 0 : static_cast<std::uint32_t>(GetLastError());
  return file;
}

void ClearError() {
  SetLastError(0);
  errno = 0;
}

std::uint32_t ErrorOfWrite() {
  // A write the disk took only in part fails in the C runtime, not in WriteFile.
  const DWORD code = GetLastError();
  return code != 0 ? static_cast<std::uint32_t>(code) : (errno == ENOSPC ? ERROR_DISK_FULL : 0);
}

bool FlushToDisk(std::FILE* file) { return std::fflush(file) == 0 && _commit(_fileno(file)) == 0; }

std::uint64_t Size(std::FILE* file) {
  if (_fseeki64(file, 0, SEEK_END) != 0) return 0;
  const long long size = _ftelli64(file);
  return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

bool Cut(std::FILE* file, std::uint64_t size) { return _chsize_s(_fileno(file), static_cast<__int64>(size)) == 0; }

bool MoveOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Write-through: the call returns once the new name is on the disk, not only in the cache.
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

}  // namespace tovik::file_calls
