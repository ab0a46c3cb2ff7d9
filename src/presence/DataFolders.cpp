#include "presence/DataFolders.h"

#include "base/Text.h"

namespace tovik {

std::wstring PackagePiece(const std::wstring& exePath) {
  const std::size_t underscore = exePath.rfind(L'_');
  const std::size_t start = underscore == std::wstring::npos ? 0 : underscore;
  if (underscore == 0) return L"";
  const std::size_t end = exePath.find(L'\\', start);
  return exePath.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
}

std::wstring DatabaseFolderFor(const std::wstring& localAppData, const std::optional<std::wstring>& exePath,
                               const EditionValues& edition) {
  std::wstring folder = localAppData + edition.localPart;
  if (exePath) folder += PackagePiece(*exePath);
  return folder + edition.localSecondPart;
}

std::wstring LogBaseFor(const std::wstring& roamingAppData, const EditionValues& edition) {
  return roamingAppData + edition.roamingPart;
}

bool EndsWithNoCase(const std::wstring& name, const std::wstring& ending) {
  return name.size() >= ending.size() && EqualsNoCase(std::wstring_view(name).substr(name.size() - ending.size()), ending);
}

namespace {
const FindRecord* NewestIn(const std::vector<FindRecord>& entries, const std::wstring& ending) {
  const FindRecord* newest = nullptr;
  for (const FindRecord& f : entries) {
    if (f.attributes & kAttrDirectory) continue;
    if (!EndsWithNoCase(f.name, ending)) continue;
    if (!newest || f.lastWriteTime > newest->lastWriteTime) newest = &f;
  }
  return newest;
}
}  // namespace

std::optional<std::wstring> NewestFileWithEnding(IDirectoryLister& lister, const std::wstring& folder,
                                                 const std::wstring& ending) {
  auto entries = lister.List(folder);
  if (!entries) return std::nullopt;
  if (const FindRecord* f = NewestIn(*entries, ending)) return folder + L"\\" + f->name;
  return std::nullopt;
}

std::optional<std::wstring> NewestLogFile(IDirectoryLister& lister, const std::wstring& base,
                                          const std::wstring& ending) {
  auto subfolders = lister.List(base);
  if (!subfolders) return std::nullopt;
  for (const FindRecord& sub : *subfolders) {
    if (!(sub.attributes & kAttrDirectory) || sub.name == L"." || sub.name == L"..") continue;
    if (auto found = NewestFileWithEnding(lister, base + L"\\" + sub.name, ending)) return found;
  }
  return std::nullopt;
}

}  // namespace tovik
