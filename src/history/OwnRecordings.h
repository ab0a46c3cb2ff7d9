#pragma once
// Which files this program may send to the recycle bin: only recordings it made. A record
// names its file as text, and "record.xml" may come from another machine, a hand or a sync
// tool; so before a file goes, the path it really leads to (links, junctions and ".."
// resolved) must lie directly in a folder a recording was created in, and its name must be
// one this program gives its recordings. Anything else stays where it is.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovik {

// "<partner>_YYYY-MM-DD_HH-MM-SS" and a recording format's extension (".mp3", ".opus"), or
// the time alone, with " (N)" before the extension when the name was taken (the letters of
// the extension in any case).
bool IsRecordingFileName(const std::wstring& leaf);

// Where a path leads: absolute, every link resolved; `link` when its last part is a link
// itself. Nothing when it leads nowhere.
struct ResolvedFile {
  std::wstring path;
  bool link = false;
};
using ResolveFileFn = std::function<std::optional<ResolvedFile>(const std::wstring& path)>;
// The system's answer (GetFinalPathNameByHandleW on Windows).
std::optional<ResolvedFile> ResolveFile(const std::wstring& path);

// Two paths the system reads as one: separators either way, case ignored as Windows does.
bool SamePath(const std::wstring& a, const std::wstring& b);

struct OwnFileRule {
  // The folders recordings were created in, as they were named then.
  std::vector<std::wstring> folders;
  ResolveFileFn resolve = ResolveFile;
};

// The resolved path of `file` when it is one of our recordings: no link itself, named as a
// recording, directly in one of the rule's folders (each resolved too). Nothing otherwise,
// and nothing when it leads nowhere.
std::optional<std::wstring> OwnRecording(const std::wstring& file, const OwnFileRule& rule);

// A path's last part, its case folded: only paths with the same key can name one file
// (links aside, which OwnRecording refuses).
std::wstring LeafKey(const std::wstring& path);

// Whether any of `others` names the file `resolved` (by its text or where it leads).
bool NamedByAny(const std::wstring& resolved, const std::wstring& asNamed, const std::vector<std::wstring>& others,
                const ResolveFileFn& resolve);

}  // namespace tovik
