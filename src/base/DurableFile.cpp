/*
 * CFileWriter wraps one C stream, maps its Mode to the file_calls open kinds and keeps the
 * system's code whenever opening, writing or committing fails. ReplaceFile runs one writer over a
 * sibling path in a fixed order (open, the caller's write, Commit, Close, beforeReplace, MoveOver)
 * and removes the sibling when a step fails. ReadFileBytes tells a missing name apart from a file
 * it cannot read.
 */
#include "base/DurableFile.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "base/FileCalls.h"
#include "base/FsPath.h"

namespace tovik {

CFileWriter::~CFileWriter() {
  if (m_file) std::fclose(m_file);
}

bool CFileWriter::Open(const std::filesystem::path& path, Mode mode, Buffering buffering) {
  if (m_file) std::fclose(m_file);
  m_error = 0;
  const file_calls::OpenKind kind = mode == Mode::Append      ? file_calls::OpenKind::Append
                                    : mode == Mode::CreateNew ? file_calls::OpenKind::CreateNew
                                                              : file_calls::OpenKind::Replace;
  m_file = file_calls::Open(path, kind, &m_error);
  if (!m_file) return false;
  // setvbuf must come before any other operation on the stream, so it is done right after opening.
  if (buffering == Buffering::Direct) std::setvbuf(m_file, nullptr, _IONBF, 0);
  return true;
}

bool CFileWriter::Write(const void* data, std::size_t size) {
  if (!m_file) return false;
  // The system's last code is cleared first, so Error() holds this write's reason, or 0 when none
  // was set.
  file_calls::ClearError();
  if (std::fwrite(data, 1, size, m_file) == size) return true;
  m_error = file_calls::ErrorOfWrite();
  return false;
}

bool CFileWriter::Commit() {
  if (!m_file) return false;
  file_calls::ClearError();
  if (file_calls::FlushToDisk(m_file)) return true;
  m_error = file_calls::ErrorOfWrite();
  return false;
}

std::uint64_t CFileWriter::Size() { return m_file ? file_calls::Size(m_file) : 0; }

bool CFileWriter::Cut(std::uint64_t size) { return m_file && file_calls::Cut(m_file, size); }

bool CFileWriter::Close() {
  if (!m_file) return true;
  // Both steps run even when the flush fails, so the stream is always released and the destructor
  // never closes it a second time.
  const bool flushed = std::fflush(m_file) == 0;
  const bool closed = std::fclose(m_file) == 0;
  m_file = nullptr;
  return flushed && closed;
}

bool CutFile(std::FILE* file, std::uint64_t size) { return file_calls::Cut(file, size); }

bool ReplaceFile(const std::filesystem::path& target, const std::function<bool(CFileWriter&)>& write,
                 const ReplaceOptions& options) {
  if (target.empty()) return false;
  std::filesystem::path temp = target;
  temp += PathFromWide(options.temporarySuffix);
  std::error_code ec;
  {
    // The data must be on the disk before the rename gives it the target's name; otherwise
    // a power cut could leave that name on an empty file.
    CFileWriter file;
    const bool written = file.Open(temp, CFileWriter::Mode::Create, CFileWriter::Buffering::Buffered) &&
                         write(file) && file.Commit();
    // Close runs on every path, so the file is closed before the temporary is removed.
    if (!file.Close() || !written) {
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  if (options.beforeReplace && !options.beforeReplace()) return false;
  if (!file_calls::MoveOver(temp, target)) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

bool ReplaceFile(const std::filesystem::path& target, const std::string& bytes, const ReplaceOptions& options) {
  return ReplaceFile(
      target, [&bytes](CFileWriter& file) { return file.Write(bytes.data(), bytes.size()); }, options);
}

FileRead ReadFileBytes(const std::filesystem::path& path, std::string& bytes, std::size_t largest) {
  namespace fs = std::filesystem;
  bytes.clear();
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) return FileRead::Missing;
  if (ec || status.type() != fs::file_type::regular) return FileRead::Failed;
  std::ifstream in(path, std::ios::binary);
  if (!in) return FileRead::Failed;
  char chunk[64 * 1024];
  // Each read asks for at most what is left. With `largest` 100000, it reads 65536 bytes, then
  // 34464, and the loop ends. A short read at the end of the file sets failbit and stops the loop.
  while (bytes.size() < largest) {
    in.read(chunk, static_cast<std::streamsize>(std::min<std::size_t>(sizeof chunk, largest - bytes.size())));
    bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (!in) break;
  }
  // End of file sets eofbit and failbit but not badbit, so only a real read error is Failed. A
  // file longer than `largest` is Read, cut to that size.
  return in.bad() ? FileRead::Failed : FileRead::Read;
}

}  // namespace tovik
