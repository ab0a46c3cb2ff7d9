#pragma once
// The system's own text for an error code: FormatMessageW of a Win32 error on Windows,
// strerror of an errno value natively (base/win32/SystemError.cpp holds the Windows half).
#include <cstdint>
#include <string>

namespace tovik {

std::wstring SystemErrorText(std::uint32_t code);

}  // namespace tovik
