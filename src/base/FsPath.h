#pragma once
// std::filesystem paths from the system's wide strings and back: on Windows a path is wide
// already; natively (tests) it is UTF-8, so names outside ASCII survive either way.
#include <filesystem>
#include <string>

#include "base/Text.h"

namespace tovik {

inline std::filesystem::path PathFromWide(const std::wstring& w) {
#ifdef _WIN32
  return std::filesystem::path(w);
#else
  const std::string utf8 = WideToUtf8(w);
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
#endif
}

inline std::wstring WideFromPath(const std::filesystem::path& p) {
#ifdef _WIN32
  return p.wstring();
#else
  const std::u8string u8 = p.u8string();
  return Utf8ToWide(std::string(u8.begin(), u8.end()));
#endif
}

}  // namespace tovik
