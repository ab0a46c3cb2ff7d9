// Translates FindFirstFileW's WIN32_FIND_DATAW into the core's find records.
#include "presence/win32/Win32DirectoryLister.h"

#include <windows.h>

namespace tovik {

namespace {
// Joins the two halves into one 64-bit count of 100-nanosecond ticks since 1601, the low half in
// the low 32 bits.
std::uint64_t Ticks(const FILETIME& t) {
  return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}
}  // namespace

std::optional<std::vector<FindRecord>> CWin32DirectoryLister::List(const std::wstring& folder) {
  WIN32_FIND_DATAW fd{};
  const std::wstring pattern = folder + L"\\*.*";
  HANDLE find = FindFirstFileW(pattern.c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<FindRecord> out;
  // No entry is skipped or filtered; each is copied just as FindFirstFileW or FindNextFileW filled
  // it in.
  do {
    FindRecord r;
    r.attributes = fd.dwFileAttributes;
    r.creationTime = Ticks(fd.ftCreationTime);
    r.lastAccessTime = Ticks(fd.ftLastAccessTime);
    r.lastWriteTime = Ticks(fd.ftLastWriteTime);
    r.sizeHigh = fd.nFileSizeHigh;
    r.sizeLow = fd.nFileSizeLow;
    r.name = fd.cFileName;
    r.shortName = fd.cAlternateFileName;
    out.push_back(std::move(r));
  } while (FindNextFileW(find, &fd));
  // Any failure of FindNextFileW, not only the end of the listing, ends the loop, and the entries
  // gathered so far are returned.
  FindClose(find);
  return out;
}

}  // namespace tovik
