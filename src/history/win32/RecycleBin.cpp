// The recycle bin's limits, read before a file is recycled. SHFileOperationW with
// FOF_ALLOWUNDO only "preserves undo information, if possible": where it is not possible (no
// bin on the volume, the bin switched off, a file too large for it) the file is deleted for
// good, silently under FOF_NOCONFIRMATION | FOF_SILENT. FOF_WANTNUKEWARNING, which Microsoft
// documents as "send a warning if a file is being permanently destroyed during a delete
// operation rather than recycled", would show a prompt in the middle of a pass the user did
// not start. IFileOperation with FOFX_RECYCLEONDELETE (Windows 8 and later) still deletes
// for good what it cannot recycle. So the program asks first and keeps whatever the bin
// would not take: the drive type (only a fixed disk has a bin of its own), the policy
// "Do not move deleted files to the Recycle Bin" (NoRecycleFiles), SHQueryRecycleBinW on the
// volume, and the volume's own settings (NukeOnDelete, MaxCapacity in MB) or the policy's
// RecycleBinSize (a percentage of the volume) against the file's size.
#include "history/win32/RecycleBin.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <optional>

namespace tovik {
namespace {

constexpr const wchar_t* kExplorerPolicies = L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
constexpr const wchar_t* kBitBucketVolumes = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\BitBucket\\Volume\\";
// The share of a volume the bin holds when nothing sets it (Windows' own default is 5% or more).
constexpr std::uint64_t kDefaultPercent = 5;

std::optional<DWORD> ReadDword(HKEY root, const std::wstring& key, const wchar_t* name) {
  DWORD value = 0, size = sizeof value, type = 0;
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_DWORD, &type, &value, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

// The machine's policy first, then the user's.
std::optional<DWORD> Policy(const wchar_t* name) {
  if (auto v = ReadDword(HKEY_LOCAL_MACHINE, kExplorerPolicies, name)) return v;
  return ReadDword(HKEY_CURRENT_USER, kExplorerPolicies, name);
}

}  // namespace

bool RecycleBinTakes(const std::wstring& file) {
  wchar_t root[MAX_PATH + 1] = {};
  if (!GetVolumePathNameW(file.c_str(), root, MAX_PATH)) return false;
  if (GetDriveTypeW(root) != DRIVE_FIXED) return false;
  if (Policy(L"NoRecycleFiles").value_or(0) != 0) return false;
  SHQUERYRBINFO info{};
  info.cbSize = sizeof info;
  if (FAILED(SHQueryRecycleBinW(root, &info))) return false;

  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) return false;
  const std::uint64_t size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;

  std::optional<std::uint64_t> capacity;
  wchar_t volume[MAX_PATH] = {};
  if (GetVolumeNameForVolumeMountPointW(root, volume, MAX_PATH)) {
    // "\\?\Volume{GUID}\": the bin's settings for the volume sit under its GUID.
    std::wstring guid(volume);
    const std::size_t open = guid.find(L'{'), close = guid.find(L'}');
    if (open != std::wstring::npos && close != std::wstring::npos && close > open) {
      const std::wstring key = kBitBucketVolumes + guid.substr(open, close - open + 1);
      if (ReadDword(HKEY_CURRENT_USER, key, L"NukeOnDelete").value_or(0) != 0) return false;
      if (auto mb = ReadDword(HKEY_CURRENT_USER, key, L"MaxCapacity")) capacity = static_cast<std::uint64_t>(*mb) << 20;
    }
  }
  if (!capacity) {
    ULARGE_INTEGER total{};
    if (!GetDiskFreeSpaceExW(root, nullptr, &total, nullptr)) return false;
    const std::uint64_t percent = Policy(L"RecycleBinSize").value_or(kDefaultPercent);
    capacity = total.QuadPart / 100 * percent;
  }
  return size <= *capacity;
}

}  // namespace tovik
