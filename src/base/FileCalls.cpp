// The native build's file calls (POSIX). The Windows build's are base/win32/FileCalls.cpp.
#ifndef _WIN32
#include "base/FileCalls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tovik::file_calls {

std::FILE* Open(const std::filesystem::path& path, OpenKind kind, std::uint32_t* error) {
  errno = 0;
  // "x": O_EXCL, the name is taken only when nothing has it.
  const char* mode = kind == OpenKind::Append ? "ab" : kind == OpenKind::CreateNew ? "w+bx" : "w+b";
  std::FILE* file = std::fopen(path.c_str(), mode);
  *error = file ? 0 : static_cast<std::uint32_t>(errno);
  return file;
}

void ClearError() { errno = 0; }

std::uint32_t ErrorOfWrite() { return static_cast<std::uint32_t>(errno); }

bool FlushToDisk(std::FILE* file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

std::uint64_t Size(std::FILE* file) {
  if (fseeko(file, 0, SEEK_END) != 0) return 0;
  const off_t size = ftello(file);
  return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

bool Cut(std::FILE* file, std::uint64_t size) {
  static_assert(sizeof(off_t) >= 8, "files over 2 GiB need a 64-bit off_t");
  return ftruncate(fileno(file), static_cast<off_t>(size)) == 0;
}

bool MoveOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  if (ec) return false;
  // A rename is on the disk once its folder is (what MOVEFILE_WRITE_THROUGH waits for on
  // Windows). The name has changed either way, so a folder that cannot be synced is no failure.
  std::filesystem::path folder = to.parent_path();
  if (folder.empty()) folder = ".";
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

std::optional<FinalPath> ResolveFinal(const std::filesystem::path& path) {
  std::error_code ec;
  FinalPath out;
  out.link = std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec));
  out.path = std::filesystem::canonical(path, ec);
  if (ec) return std::nullopt;
  return out;
}

CExclusiveFile::~CExclusiveFile() { Release(); }

CExclusiveFile::Result CExclusiveFile::Hold(const std::filesystem::path& path) {
  Release();
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Result::Failed;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool elsewhere = errno == EWOULDBLOCK;
    close(fd);
    return elsewhere ? Result::HeldElsewhere : Result::Failed;
  }
  m_handle = fd;
  return Result::Held;
}

void CExclusiveFile::Release() {
  if (m_handle < 0) return;
  close(static_cast<int>(m_handle));
  m_handle = -1;
}

}  // namespace tovik::file_calls
#endif
