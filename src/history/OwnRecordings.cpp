/*
 * Decides from a file's name and where its path really leads whether the program may treat it as
 * its own recording. The name checks read text only. OwnRecording resolves the file and each of
 * the rule's folders through the rule's resolver, then compares the file's parent with them
 * through SamePath. NamedByAny compares texts first and asks the resolver only about paths whose
 * folded last part matches.
 */
#include "history/OwnRecordings.h"

#include <cwchar>

#include "audio/format/RecordingFormat.h"
#include "base/FileCalls.h"
#include "base/FsPath.h"
#include "base/Text.h"

namespace tovik {

namespace {

// False when the range runs past the end; n = 0 always passes.
bool Digits(std::wstring_view s, std::size_t at, std::size_t n) {
  if (at + n > s.size()) return false;
  for (std::size_t i = at; i < at + n; ++i)
    if (s[i] < L'0' || s[i] > L'9') return false;
  return true;
}

// "YYYY-MM-DD_HH-MM-SS" at `at`.
bool TimeTextAt(std::wstring_view s, std::size_t at) {
  static constexpr std::wstring_view kShape = L"0000-00-00_00-00-00";
  // The shape must end exactly at the end of `s`, so nothing may follow the time.
  if (at + kShape.size() != s.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const wchar_t want = kShape[i], c = s[at + i];
    // A '0' in the shape stands for any digit; every other character must match as it is.
    if (want == L'0' ? !Digits(s, at + i, 1) : c != want) return false;
  }
  return true;
}

// Case folded, '/' turned into '\\', trailing separators dropped except a lone one, so "C:\\Rec\\"
// and "c:/rec" give the same text.
std::wstring Normal(const std::wstring& path) {
  std::wstring out = FoldCase(path);
  for (wchar_t& c : out)
    if (c == L'/') c = L'\\';
  while (out.size() > 1 && out.back() == L'\\') out.pop_back();
  return out;
}

std::wstring LeafOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

}  // namespace

bool IsRecordingFileName(const std::wstring& leaf) {
  const RecordingFormat* format = FormatOfFile(leaf);
  if (format == nullptr) return false;
  // The stem is the leaf minus as many characters as the format's extension has.
  std::wstring_view stem(leaf.data(), leaf.size() - std::wcslen(format->extension));
  // " (N)": the name was taken when the recording began.
  if (!stem.empty() && stem.back() == L')') {
    const std::size_t open = stem.rfind(L" (");
    // The digits lie between " (" and the closing ')'; `open + 3 > size - 1` refuses " ()". For a
    // stem ending "… (12)", with `open` at the blank, the count is size - 1 - open - 2 = 2.
    if (open == std::wstring_view::npos || open + 3 > stem.size() - 1 || !Digits(stem, open + 2, stem.size() - 1 - open - 2))
      return false;
    stem = stem.substr(0, open);
  }
  constexpr std::size_t kTime = 19;
  if (stem.size() < kTime) return false;
  const std::size_t at = stem.size() - kTime;
  if (!TimeTextAt(stem, at)) return false;
  // At 0 the name is the time alone; otherwise an underscore must sit just before the time, with
  // at least one partner character before it.
  return at == 0 || (at >= 2 && stem[at - 1] == L'_');
}

std::optional<ResolvedFile> ResolveFile(const std::wstring& path) {
  if (path.empty()) return std::nullopt;
  const std::optional<file_calls::FinalPath> final = file_calls::ResolveFinal(PathFromWide(path));
  if (!final) return std::nullopt;
  return ResolvedFile{WideFromPath(final->path), final->link};
}

std::wstring LeafKey(const std::wstring& path) { return FoldCase(LeafOf(path)); }

bool SamePath(const std::wstring& a, const std::wstring& b) { return !a.empty() && Normal(a) == Normal(b); }

std::optional<std::wstring> OwnRecording(const std::wstring& file, const OwnFileRule& rule) {
  if (file.empty() || !rule.resolve) return std::nullopt;
  const std::optional<ResolvedFile> resolved = rule.resolve(file);
  // A link named like a recording may lead anywhere; what it leads to is not ours to judge.
  if (!resolved || resolved->link) return std::nullopt;
  if (!IsRecordingFileName(LeafOf(resolved->path))) return std::nullopt;
  const std::wstring folder = FolderOf(resolved->path);
  for (const std::wstring& f : rule.folders) {
    if (f.empty()) continue;
    const std::optional<ResolvedFile> recorded = rule.resolve(f);
    // Only the file's own folder counts, so a file in a subfolder of a recording folder is
    // refused.
    if (recorded && SamePath(recorded->path, folder)) return resolved->path;
  }
  return std::nullopt;
}

bool NamedByAny(const std::wstring& resolved, const std::wstring& asNamed, const std::vector<std::wstring>& others,
                const ResolveFileFn& resolve) {
  const std::wstring leaf = FoldCase(LeafOf(resolved)), namedLeaf = FoldCase(LeafOf(asNamed));
  for (const std::wstring& other : others) {
    if (other.empty()) continue;
    // A text match needs no file system call.
    if (SamePath(other, asNamed) || SamePath(other, resolved)) return true;
    // Only a name that could lead there is asked of the file system.
    const std::wstring otherLeaf = FoldCase(LeafOf(other));
    if (otherLeaf != leaf && otherLeaf != namedLeaf) continue;
    const std::optional<ResolvedFile> r = resolve ? resolve(other) : std::nullopt;
    if (r && SamePath(r->path, resolved)) return true;
  }
  return false;
}

}  // namespace tovik
