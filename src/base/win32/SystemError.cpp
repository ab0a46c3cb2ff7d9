// The system-error port of base/SystemError.h on Windows: FormatMessageW's text for a
// Win32 error code.
#include "base/SystemError.h"

#include <windows.h>

namespace tovik {

std::wstring SystemErrorText(std::uint32_t code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring out;
  if (n && text) out.assign(text, n);
  if (text) LocalFree(text);
  while (!out.empty() && (out.back() == L'\n' || out.back() == L'\r' || out.back() == L' ')) out.pop_back();
  if (out.empty()) out = L"Error " + std::to_wstring(code);
  return out;
}

}  // namespace tovik
