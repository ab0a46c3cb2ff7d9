#pragma once
// The system calls behind the durable-file writer (base/DurableFile.h), one file per system:
// base/win32/FileCalls.cpp on Windows, base/FileCalls.cpp natively. Error codes are the
// system's own: the Win32 last error on Windows, errno natively.
#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace tovik::file_calls {

// Opens `path` for writing: created empty, or kept and written at its end (`append`).
// Null on failure, with the system's code in `error` (0 when it gave none).
std::FILE* Open(const std::filesystem::path& path, bool append, std::uint32_t* error);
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

}  // namespace tovik::file_calls
