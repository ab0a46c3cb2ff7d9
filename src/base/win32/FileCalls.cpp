// The durable-file writer's system calls on Windows: the C runtime's wide open with the Win32
// last error kept, _commit (FlushFileBuffers), _chsize_s, and MoveFileExW with write-through.
#include "base/FileCalls.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>

namespace tovik::file_calls {

std::FILE* Open(const std::filesystem::path& path, OpenKind kind, std::uint32_t* error) {
  // The last error, not errno: the message box shows the system's own text for it.
  SetLastError(0);
  if (kind != OpenKind::CreateNew) {
    std::FILE* file = _wfopen(path.c_str(), kind == OpenKind::Append ? L"ab" : L"w+b");
    *error = file ? 0 : static_cast<std::uint32_t>(GetLastError());
    return file;
  }
  // CREATE_NEW: a name that is taken (an earlier recording of the same second, a device
  // name) fails with ERROR_FILE_EXISTS and the file there stays as it was.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = static_cast<std::uint32_t>(GetLastError());
    return nullptr;
  }
  // Not a disk file (a name Windows hands to a device): nothing written there is kept.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    *error = ERROR_INVALID_NAME;
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    *error = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "w+b");
  if (!file) {
    _close(fd);
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  *error = 0;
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

std::optional<FinalPath> ResolveFinal(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  // Opened to be looked at only (no access asked, every sharing allowed): the handle names
  // the file the links lead to, and GetFinalPathNameByHandleW tells its path.
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring buf(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
  if (n >= buf.size()) {
    buf.resize(n + 1);
    n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
  }
  CloseHandle(h);
  if (n == 0 || n >= buf.size()) return std::nullopt;
  buf.resize(n);
  // "\\?\C:\..." and "\\?\UNC\server\share\..." back to the forms the rest of the program uses.
  if (buf.rfind(L"\\\\?\\UNC\\", 0) == 0) buf = L"\\\\" + buf.substr(8);
  else if (buf.rfind(L"\\\\?\\", 0) == 0) buf = buf.substr(4);
  FinalPath out;
  out.path = std::filesystem::path(buf);
  out.link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return out;
}

CExclusiveFile::~CExclusiveFile() { Release(); }

CExclusiveFile::Result CExclusiveFile::Hold(const std::filesystem::path& path) {
  Release();
  // No sharing at all: a second CreateFileW of the same file, from any session or over the
  // network, fails with a sharing violation while this handle is open.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ? Result::HeldElsewhere : Result::Failed;
  }
  m_handle = reinterpret_cast<std::intptr_t>(h);
  return Result::Held;
}

void CExclusiveFile::Release() {
  if (m_handle == -1) return;
  CloseHandle(reinterpret_cast<HANDLE>(m_handle));
  m_handle = -1;
}

}  // namespace tovik::file_calls
