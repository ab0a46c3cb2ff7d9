#pragma once
// The web addresses the program opens, in one place.
#include <string>

#include "base/Site.h"

namespace tovik {

// The companion video recorder's page, for the advertisement strip and label.
inline const wchar_t* const kCompanionPage = L"https://www.tovikrecorder.com/video-recorder.htm";

inline std::wstring SitePage(const wchar_t* page) { return std::wstring(kSiteRoot) + page; }

}  // namespace tovik
