#pragma once
// The one way this program writes a file it must not lose: the history, the journal of the
// recording in progress, the recordings themselves, a saved diagnostic report.
//
// CFileWriter writes one file and keeps the system's reason for each failure (the Win32 code
// on Windows, errno natively), so a full disk is told as the system tells it. ReplaceFile
// builds a file whole beside its target and swaps it in by rename only once it is on the
// disk: a crash, a power cut or a full disk leaves the previous file as it was.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace tovik {

class CFileWriter {
 public:
  enum class Mode {
    Create,     // the file is created, or emptied when it is there (a temporary of our own)
    CreateNew,  // the file is created; a name that is taken fails and its file stays whole
    Append,     // what the file holds stays; writes go behind it
  };
  enum class Buffering {
    Buffered,  // the C runtime gathers small writes; they reach the system on Commit or Close
    Direct,    // every Write reaches the system at once (a writer that gathers by itself)
  };

  CFileWriter() = default;
  ~CFileWriter();  // closes without asking whether the last bytes made it
  CFileWriter(const CFileWriter&) = delete;
  CFileWriter& operator=(const CFileWriter&) = delete;

  // Opens `path`; an open writer is closed first. False with the system's code in Error().
  bool Open(const std::filesystem::path& path, Mode mode, Buffering buffering);
  // All of `size` bytes or false, with the system's reason in Error() (0 when it gave none).
  bool Write(const void* data, std::size_t size);
  // Everything written so far is on the disk, not only in a cache (fsync / FlushFileBuffers).
  bool Commit();
  // Bytes the file holds now (an appending writer's start); 0 when that cannot be told.
  std::uint64_t Size();
  // Cuts the file back to `size` bytes (after a write the disk took only in part). False
  // when the file cannot be cut (a device).
  bool Cut(std::uint64_t size);
  // Hands what the C runtime holds to the system and closes; false when that failed (Error()
  // is left as it was). A closed writer returns true.
  bool Close();

  bool IsOpen() const { return m_file != nullptr; }
  std::uint32_t Error() const { return m_error; }

 private:
  std::FILE* m_file = nullptr;
  std::uint32_t m_error = 0;
};

// Cuts an open file back to `size` bytes, whatever its size (past 2 GiB too).
bool CutFile(std::FILE* file, std::uint64_t size);

struct ReplaceOptions {
  // Beside the target, in the same folder, so the rename never copies.
  std::wstring temporarySuffix = L".tmp";
  // Asked once the new file is whole on the disk, just before the rename; false stops there
  // as a crash at that moment would: the temporary file stays, the target is untouched.
  std::function<bool()> beforeReplace;
};

// Writes `target` whole or not at all: `write` fills a new file beside it (buffered), which
// is put on the disk and then renamed over the target (MoveFileExW with write-through on
// Windows). On a failure to create, write, commit or rename, the temporary file is removed
// and the target is as it was. `write` returns false to give up.
bool ReplaceFile(const std::filesystem::path& target, const std::function<bool(CFileWriter&)>& write,
                 const ReplaceOptions& options = {});
// The same for bytes in hand.
bool ReplaceFile(const std::filesystem::path& target, const std::string& bytes, const ReplaceOptions& options = {});

// What reading a whole file found. Missing only when the system says the name is not there;
// a file that is there but cannot be read now (another program holds it, a network error)
// is Failed, which must never be taken for an empty file.
enum class FileRead { Missing, Read, Failed };
using ReadFileFn = std::function<FileRead(const std::filesystem::path& path, std::string& bytes)>;
// Reads the whole file into `bytes` (at most `largest` bytes of it).
FileRead ReadFileBytes(const std::filesystem::path& path, std::string& bytes, std::size_t largest = SIZE_MAX);

}  // namespace tovik
