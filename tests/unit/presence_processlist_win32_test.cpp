// The process list against the real Win32 (runs under Wine): a program started from a
// folder with '#' in its name is found by the record that names it, its '#' kept. (Wine
// starts no program from a path longer than MAX_PATH; the long path's match is tested
// natively.)
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "base/Text.h"
#include "presence/MicrophoneUseWatcher.h"
#include "presence/win32/Win32ProcessList.h"

using namespace tovik;

namespace {

// A folder deleted with everything in it when the test ends.
struct Folder {
  std::wstring path;
  std::wstring exe;
  ~Folder() {
    if (!exe.empty()) DeleteFileW((L"\\\\?\\" + exe).c_str());
    for (std::wstring p = path; p.size() > base.size(); p.resize(p.find_last_of(L'\\')))
      RemoveDirectoryW((L"\\\\?\\" + p).c_str());
  }
  std::wstring base;
};

}  // namespace

TEST(PresenceProcessListWin32, AProgramInAFolderWithAHashIsFoundByItsRecord) {
  wchar_t temp[MAX_PATH] = {};
  ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
  wchar_t own[MAX_PATH] = {};
  ASSERT_NE(GetModuleFileNameW(nullptr, own, MAX_PATH), 0u);

  Folder folder;
  folder.base = std::wstring(temp);
  if (!folder.base.empty() && folder.base.back() == L'\\') folder.base.pop_back();
  folder.path = folder.base;
  for (const wchar_t* part : {L"tovik C#calls", L"bin"}) {
    folder.path += L"\\";
    folder.path += part;
    const std::wstring longPath = L"\\\\?\\" + folder.path;
    ASSERT_TRUE(CreateDirectoryW(longPath.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  }
  const std::wstring exe = folder.path + L"\\Call#Phone.exe";
  ASSERT_TRUE(CopyFileW(own, (L"\\\\?\\" + exe).c_str(), FALSE)) << GetLastError();
  folder.exe = exe;

  // Started suspended: it only has to exist while it is looked for.
  std::wstring command = L"\"" + exe + L"\" --gtest_list_tests";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si,
                             &pi))
      << GetLastError();

  CWin32ProcessList list;
  const std::optional<std::wstring> path = list.ExecutablePath(pi.dwProcessId);
  // What Windows' record would name it: '\' turned into '#', and back again by the reader.
  std::wstring recordName = exe;
  for (wchar_t& c : recordName)
    if (c == L'#') c = L'\\';
  CProcessListPrograms programs(list);
  const auto found = programs.ProcessesOf({recordName, false});
  const auto other = programs.ProcessesOf({folder.path + L"\\Phone.exe", false});

  TerminateProcess(pi.hProcess, 0);
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  ASSERT_TRUE(path.has_value());
  EXPECT_TRUE(ProcessBelongsTo(*path, {exe, false})) << WideToUtf8(*path);
  EXPECT_NE(path->find(L"Call#Phone.exe"), std::wstring::npos) << "the '#' is kept: " << WideToUtf8(*path);
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].id, pi.dwProcessId);
  EXPECT_NE((*found)[0].path.find(L"C#calls"), std::wstring::npos);
  ASSERT_TRUE(other.has_value());
  EXPECT_TRUE(other->empty()) << "another file of that folder is not the program";
}

#endif  // _WIN32
