#pragma once
// The web addresses the program opens, in one place.
#include <string>

namespace tovik {

// The product's web site; its pages are opened with the shell's "open" verb.
inline constexpr const wchar_t* kSiteRoot = L"https://www.tovikrecorder.com/";
// The companion video recorder's page, for the advertisement strip and label.
inline constexpr const wchar_t* kCompanionPage = L"https://www.tovikrecorder.com/video-recorder.htm";

inline std::wstring SitePage(const wchar_t* page) { return std::wstring(kSiteRoot) + page; }

}  // namespace tovik
