#pragma once
// The Win32 ends of the core's small ports: message boxes, folders, the debugger output
// channel, and facts about the machine.
#include <windows.h>

#include <string>

#include "app/Application.h"
#include "base/Messages.h"
#include "base/UiPort.h"

namespace tovik {

class CWin32MessageBox : public IMessageBox {
 public:
  void Show(const std::wstring& text, const std::wstring& caption, MessageIcon icon) override;
};

class CWin32FolderMaker final : public IFolderMaker {
 public:
  bool Exists(const std::wstring& folder) override;
  bool Make(const std::wstring& folder) override;
  bool MakeWithParents(const std::wstring& folder) override;
};

// Routes DebugOutput to OutputDebugStringW.
void InstallDebugOutput();

std::wstring KnownFolderPath(int csidl);
// The real version, not the compatibility-shimmed one GetVersionEx reports.
void OsVersion(DWORD& major, DWORD& minor);
std::wstring ModulePath();

}  // namespace tovik
