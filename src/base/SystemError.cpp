// The native build's system-error text: strerror's for an errno value. The Windows build's
// is base/win32/SystemError.cpp.
#ifndef _WIN32
#include "base/SystemError.h"

#include <system_error>

#include "base/Text.h"

namespace tovik {

std::wstring SystemErrorText(std::uint32_t code) {
  return Utf8ToWide(std::generic_category().message(static_cast<int>(code)));
}

}  // namespace tovik
#endif
