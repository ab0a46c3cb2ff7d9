// Win32 implementations of the core's ports.
#include "app/win32/Win32Ports.h"

#include <shlobj.h>

#include "base/Debug.h"

namespace tovik {

void CWin32MessageBox::Show(const std::wstring& text, const std::wstring& caption, MessageIcon icon) {
  // MB_OK always; any icon value outside the three cases adds no icon flag.
  UINT flags = MB_OK;
  switch (icon) {
    case MessageIcon::Information: flags |= MB_ICONINFORMATION; break;
    case MessageIcon::Exclamation: flags |= MB_ICONEXCLAMATION; break;
    case MessageIcon::Error: flags |= MB_ICONERROR; break;
  }
  // With a null owner the box belongs to no window.
  MessageBoxW(nullptr, text.c_str(), caption.c_str(), flags);
}

bool CWin32FolderMaker::Exists(const std::wstring& folder) {
  // Any attribute result counts, so a file of that name also gives true.
  return GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// CreateDirectoryW makes only the last component: it fails when a parent is missing or the folder
// already exists.
bool CWin32FolderMaker::Make(const std::wstring& folder) { return CreateDirectoryW(folder.c_str(), nullptr) != 0; }

bool CWin32FolderMaker::MakeWithParents(const std::wstring& folder) {
  // SHCreateDirectoryExW gives ERROR_ALREADY_EXISTS for an existing folder, so this returns false
  // then.
  return SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr) == ERROR_SUCCESS;
}

void InstallDebugOutput() {
  SetDebugSink([](const std::wstring& text) { OutputDebugStringW(text.c_str()); });
}

std::wstring KnownFolderPath(int csidl) {
  wchar_t path[MAX_PATH] = {};
  // A failed lookup gives an empty path.
  if (SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) return {};
  return path;
}

void OsVersion(DWORD& major, DWORD& minor) {
  major = 0;
  minor = 0;
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  // RtlGetVersion is found at run time and returns 0 on success; when it is missing or fails, both
  // values stay 0.
  if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
    auto fn = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    OSVERSIONINFOW vi{};
    vi.dwOSVersionInfoSize = sizeof vi;
    if (fn && fn(&vi) == 0) {
      major = vi.dwMajorVersion;
      minor = vi.dwMinorVersion;
    }
  }
}

std::wstring ModulePath() {
  wchar_t path[520] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, 520);
  // n counts the characters copied, without the terminator, so a failed call (n = 0) gives an
  // empty string.
  return std::wstring(path, n);
}

}  // namespace tovik
