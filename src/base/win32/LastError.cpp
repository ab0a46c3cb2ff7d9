// The last-error port of base/LastError.h on Windows: the Win32 last error itself.
#include "base/LastError.h"

#include <windows.h>

namespace tovik {

void SetLastErrorCode(std::uint32_t code) { SetLastError(code); }
std::uint32_t GetLastErrorCode() { return static_cast<std::uint32_t>(GetLastError()); }

}  // namespace tovik
