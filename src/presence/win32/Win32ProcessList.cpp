// Translates the process-list port into tool-help, ntdll and PSAPI calls.
#include "presence/win32/Win32ProcessList.h"

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <vector>

#include "base/Debug.h"
#include "base/win32/Handle.h"
#include "base/win32/Module.h"

namespace tovik {
namespace {

constexpr DWORD kMaxPath = 260;
constexpr std::size_t kLongestPath = 32768;  // the longest path Windows' wide calls take

HANDLE OpenForQuery(std::uint32_t id) {
  return OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
}

using NtQueryInformationProcessFn = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

}  // namespace

std::optional<std::vector<ProcessEntry>> CWin32ProcessList::Snapshot() {
  CHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap) {
    DebugOutput(L"CreateToolhelp32Snapshot (of processes)");
    return std::nullopt;
  }
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  if (!Process32FirstW(snap.Get(), &entry)) {
    DebugOutput(L"Process32First");
    return std::nullopt;
  }
  std::vector<ProcessEntry> out;
  do {
    out.push_back({entry.th32ProcessID, entry.szExeFile, entry.th32ParentProcessID});
    entry.dwSize = sizeof entry;
  } while (Process32NextW(snap.Get(), &entry));
  return out;
}

std::uint32_t CWin32ProcessList::ParentId(std::uint32_t id) {
  // Looked up afresh each time and let go of again.
  const CModule ntdll(LoadLibraryW(L"ntdll.dll"));
  const auto query = ntdll.Find<NtQueryInformationProcessFn>("NtQueryInformationProcess");
  if (!query) return 0;
  // The basic information needs only the limited right, which an elevated process grants.
  CHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
  if (!process) return 0;
  PROCESS_BASIC_INFORMATION info{};
  ULONG needed = 0;
  if (query(process.Get(), ProcessBasicInformation, &info, sizeof info, &needed) < 0) return 0;
  // Read by its name: the field's place in the record differs between 32- and 64-bit builds.
  return static_cast<std::uint32_t>(info.InheritedFromUniqueProcessId);
}

std::wstring CWin32ProcessList::ModuleBaseName(std::uint32_t id) {
  CHandle process(OpenForQuery(id));
  if (!process) return kUnknownModule;
  HMODULE first = nullptr;
  DWORD bytes = 0;
  if (!EnumProcessModules(process.Get(), &first, sizeof first, &bytes)) return kUnknownModule;
  wchar_t name[kMaxPath] = {};
  if (GetModuleBaseNameW(process.Get(), first, name, kMaxPath) == 0) return kUnknownModule;
  return name;
}

std::optional<std::wstring> CWin32ProcessList::ExecutablePath(std::uint32_t id) {
  // The limited right is all QueryFullProcessImageNameW needs, and the one Windows grants
  // on a process running elevated (or protected) while we are not; the image name has no
  // MAX_PATH limit either, unlike GetModuleFileNameExW's answer here.
  CHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
  if (!process) return std::nullopt;
  std::wstring path(kMaxPath, L'\0');
  for (;;) {
    DWORD size = static_cast<DWORD>(path.size());
    if (QueryFullProcessImageNameW(process.Get(), 0, path.data(), &size)) {
      path.resize(size);
      return path;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || path.size() >= kLongestPath) return std::nullopt;
    path.resize(path.size() * 4);
  }
}

}  // namespace tovik
