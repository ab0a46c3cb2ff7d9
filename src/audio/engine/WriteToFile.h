#pragma once
// Where the recording engines hand their finished PCM blocks.
#include <cstdint>

#include "audio/common/Buffer.h"

namespace tovik {

struct IWriteToFile {
  // Appends one block of interleaved 16-bit PCM; false when it could not.
  virtual bool Write(const CBuffer& block) = 0;
  // Finishes the file; later writes fail.
  virtual bool Close() = 0;
  // Why the last Write failed: the system's error code when the file refused the bytes
  // (errno natively, the Win32 error on Windows), otherwise the writer's own code.
  virtual std::uint32_t WriteFailure() const = 0;
  virtual ~IWriteToFile() = default;
};

}  // namespace tovik
