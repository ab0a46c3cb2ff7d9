#pragma once
// The product's web site: the update check's files and the help and issue pages lie
// under one root. Tests point the program at a local server through the environment;
// only a plain-http address on this machine is honoured, so a stray variable cannot
// send a user's program elsewhere.
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

inline const wchar_t* const kSiteRoot = L"https://www.tovikrecorder.com/";

// The environment variables a test sets: the site's root, and the update check's first
// wait in milliseconds (honoured only together with a local root).
inline const wchar_t* const kSiteRootVariable = L"TOVIK_SITE_ROOT";
inline const wchar_t* const kUpdateWaitVariable = L"TOVIK_UPDATE_WAIT_MS";

inline constexpr unsigned kUpdateFirstWaitMs = 10000;

struct SiteSettings {
  std::wstring root = kSiteRoot;  // always ends with '/'
  unsigned updateWaitMs = kUpdateFirstWaitMs;
};

// "http://127.0.0.1" or "http://localhost", an optional port, an optional path; the
// result ends with '/'. Anything else (another host, https, user info, a host that
// merely starts with those names) gives nothing.
std::optional<std::wstring> LocalSiteRoot(std::wstring_view text);

// The settings for the given variable values (null when unset).
SiteSettings SiteSettingsFrom(const wchar_t* rootOverride, const wchar_t* waitOverride);
// The same, from this process's environment.
SiteSettings SiteSettingsFromEnvironment();

}  // namespace tovik
