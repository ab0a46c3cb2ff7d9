// The native build's last error: a thread-local value, as the Win32 one is per thread. The
// Windows build's is base/win32/LastError.cpp.
#ifndef _WIN32
#include "base/LastError.h"

namespace tovik {
namespace {
thread_local std::uint32_t t_lastError = 0;
}
void SetLastErrorCode(std::uint32_t code) { t_lastError = code; }
std::uint32_t GetLastErrorCode() { return t_lastError; }

}  // namespace tovik
#endif
