#include "audio/format/UnitFile.h"

#include <new>

#include "base/FsPath.h"
#include "base/LastError.h"

namespace tovik {

bool CUnitFile::Open(const std::wstring& path, WriterOpenMode mode) {
  Abandon();
  // The writer gathers by itself, so every write reaches the system at once. A new
  // recording never takes over a file that is there.
  if (!m_file.Open(PathFromWide(path), mode == WriterOpenMode::Append ? CFileWriter::Mode::Append : CFileWriter::Mode::CreateNew,
                   CFileWriter::Buffering::Direct))
    return false;
  try {
    m_pending.reserve(2 * kChunkBytes);
  } catch (const std::bad_alloc&) {
    m_file.Close();
    return false;
  }
  m_pending.clear();
  m_start = mode == WriterOpenMode::Append ? m_file.Size() : 0;
  m_committed = m_start;
  m_failure = 0;
  m_broken = false;
  return true;
}

void CUnitFile::Fail(std::uint32_t ownCode, std::uint32_t systemCode) {
  m_failure = systemCode != 0 ? systemCode : ownCode;
  SetLastErrorCode(ownCode);
}

bool CUnitFile::Put(const unsigned char* bytes, std::size_t size) {
  if (m_broken) {
    SetLastErrorCode(kErrorShortWrite);
    return false;
  }
  if (size == 0) return true;
  if (m_pending.size() + size > m_pending.capacity()) {
    // Only an unusually large unit gets here; a chunk never splits one.
    if (!Flush()) return false;
    if (size > m_pending.capacity()) {
      try {
        m_pending.reserve(size);
      } catch (const std::bad_alloc&) {
        Fail(kErrorShortWrite, 0);
        return false;
      }
    }
  }
  m_pending.insert(m_pending.end(), bytes, bytes + size);
  return m_pending.size() < kChunkBytes || Flush();
}

bool CUnitFile::Flush() {
  if (m_broken) return false;
  if (m_pending.empty()) return true;
  if (!m_file.Write(m_pending.data(), m_pending.size())) {
    const std::uint32_t system = m_file.Error();
    // Not every file can be cut (a device); what was written then stays as it is.
    m_file.Cut(m_committed);
    m_pending.clear();
    m_broken = true;
    Fail(kErrorShortWrite, system);
    return false;
  }
  m_committed += m_pending.size();
  m_pending.clear();
  return true;
}

bool CUnitFile::Close() {
  bool ok = !m_broken && Flush();
  if (m_file.IsOpen() && !m_file.Close()) {
    SetLastErrorCode(kErrorShortWrite);
    ok = false;
  }
  m_pending.clear();
  m_pending.shrink_to_fit();
  return ok;
}

void CUnitFile::Abandon() {
  m_file.Close();
  m_pending.clear();
}

}  // namespace tovik
