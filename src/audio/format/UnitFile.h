#pragma once
// A recording's file that grows by whole units of its format (MP3 frames, Ogg pages): the
// units gather up to a chunk and go to the system in one write. When the disk refuses a
// chunk the file is cut back to the last unit that reached it whole and takes nothing more,
// so nothing ever follows a gap.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/format/RecordingFormat.h"
#include "base/DurableFile.h"

namespace tovik {

// The calling thread's last error after a failed recorder or writer call.
enum RecordingWriteError : std::uint32_t {
  kErrorNullPath = 4352,
  kErrorWriterClosed = 4355,
  kErrorNoFile = 4356,
  kErrorEncode = 4357,
  kErrorShortWrite = 4358,
};

class CUnitFile {
 public:
  // About a second at 32 kbit/s: a crash loses little and the disk is not asked for every unit.
  static constexpr std::size_t kChunkBytes = 4096;

  // False with the system's code in Error(). Append: what the file holds stays, and a
  // failed write never cuts into it.
  bool Open(const std::wstring& path, WriterOpenMode mode);
  // One or more whole units; false once the file has refused bytes (WriteFailure says why).
  bool Put(const unsigned char* bytes, std::size_t size);
  // What gathered goes to the file.
  bool Flush();
  // Flushes unless a write failed, and closes; false when anything did not reach the file.
  bool Close();
  // Closes without flushing (a writer that could not be set up).
  void Abandon();

  bool IsOpen() const { return m_file.IsOpen(); }
  bool Broken() const { return m_broken; }
  std::uint32_t Error() const { return m_file.Error(); }
  std::uint32_t WriteFailure() const { return m_failure; }
  // Bytes the file held when it was opened for appending.
  std::uint64_t StartSize() const { return m_start; }
  // Records a failure of the writer's own (an encoder error) and sets the last error.
  void Fail(std::uint32_t ownCode, std::uint32_t systemCode);

 private:
  CFileWriter m_file;
  std::vector<unsigned char> m_pending;
  std::uint64_t m_committed = 0;  // bytes known to be in the file
  std::uint64_t m_start = 0;
  std::uint32_t m_failure = 0;
  bool m_broken = false;
};

}  // namespace tovik
