// Reads the microphone's consent values; a value that is missing or unreadable denies
// nothing (older Windows, Wine).
#include "audio/input/win32/MicrophoneConsent.h"

#include <windows.h>

#include <string>

#include "presence/win32/ConsentStoreWatch.h"

namespace tovik {
namespace {

bool Denied(HKEY root, const std::wstring& key) {
  wchar_t value[16] = {};
  DWORD size = sizeof(value);
  if (RegGetValueW(root, key.c_str(), L"Value", RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) return false;
  return std::wstring(value) == L"Deny";
}

}  // namespace

bool MicrophoneConsentDenied() {
  const std::wstring key = kMicrophoneConsentKey;
  // The machine's switch, the user's switch for every app, and the one for desktop apps.
  return Denied(HKEY_LOCAL_MACHINE, key) || Denied(HKEY_CURRENT_USER, key) ||
         Denied(HKEY_CURRENT_USER, key + L"\\NonPackaged");
}

}  // namespace tovik
