#pragma once
// Names the product uses in more than one place: the recording folder's default, the chat
// reply text a fresh profile starts with, and the version.
#include <string>

namespace tovik {

inline const wchar_t* const kDefaultChatReply = L"/me is not available for chat.";

// The program's version as the build names it (CMakeLists.txt's project line).
#ifndef TOVIK_VERSION
#define TOVIK_VERSION "unknown"
#endif
inline const wchar_t* const kProductVersion = L"" TOVIK_VERSION;

// The recording folder's default below the shell's Documents folder; empty input gives
// empty output (the shell had no such folder).
inline std::wstring RecordingFolderFor(const std::wstring& documents) {
  return documents.empty() ? std::wstring() : documents + L"\\Tovik Skype Recorder";
}

}  // namespace tovik
