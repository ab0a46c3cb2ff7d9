/*
 * Turns two optional values, normally this process's environment, into the site's root and the
 * update check's first wait. LocalSiteRoot accepts only a plain-http address on this machine.
 * SiteSettingsFrom keeps the SiteSettings defaults for anything refused, and reads the wait only
 * after the root is accepted.
 */
#include "base/Site.h"

#include <cstdlib>

#include "base/Text.h"

namespace tovik {
namespace {

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// A wait longer than this is not a test's wish but a typing error.
constexpr unsigned long long kLongestTestWaitMs = 600000;

std::optional<std::wstring> Environment(const wchar_t* name) {
#ifdef _WIN32
  const wchar_t* value = _wgetenv(name);
  if (!value) return std::nullopt;
  return std::wstring(value);
#else
  const char* value = std::getenv(WideToUtf8(name).c_str());
  if (!value) return std::nullopt;
  return Utf8ToWide(value);
#endif
}

}  // namespace

std::optional<std::wstring> LocalSiteRoot(std::wstring_view text) {
  constexpr std::wstring_view kScheme = L"http://";
  if (text.size() < kScheme.size() || ToLowerAscii(text.substr(0, kScheme.size())) != kScheme) return std::nullopt;
  std::wstring_view rest = text.substr(kScheme.size());
  std::size_t hostLength = 0;
  // Both names are tried against the start of what follows the scheme, ignoring ASCII case;
  // hostLength stays 0 when neither matches.
  for (std::wstring_view host : {std::wstring_view(L"127.0.0.1"), std::wstring_view(L"localhost")}) {
    if (rest.size() >= host.size() && ToLowerAscii(rest.substr(0, host.size())) == host) hostLength = host.size();
  }
  if (hostLength == 0) return std::nullopt;
  std::size_t i = hostLength;
  if (i < rest.size() && rest[i] == L':') {
    const std::size_t digits = ++i;
    while (i < rest.size() && IsDigit(rest[i])) ++i;
    if (i == digits || i - digits > 5) return std::nullopt;
  }
  if (i < rest.size() && rest[i] != L'/') return std::nullopt;
  // The path is sent as typed; characters a URL cannot carry are refused.
  for (wchar_t c : rest.substr(i))
    if (c <= L' ' || c == L'\\' || c == L'?' || c == L'#' || c == L'@' || c > 0x7E) return std::nullopt;
  std::wstring root(text);
  if (root.back() != L'/') root += L'/';
  return root;
}

SiteSettings SiteSettingsFrom(const wchar_t* rootOverride, const wchar_t* waitOverride) {
  SiteSettings s;
  if (!rootOverride) return s;
  const std::optional<std::wstring> local = LocalSiteRoot(rootOverride);
  if (!local) return s;
  s.root = *local;
  if (waitOverride) {
    const std::wstring_view w(waitOverride);
    // Seven digits at most keep wcstoull far from overflow; any other character, or a value above
    // kLongestTestWaitMs, leaves the default wait.
    bool digitsOnly = !w.empty() && w.size() <= 7;
    for (wchar_t c : w) digitsOnly = digitsOnly && IsDigit(c);
    if (digitsOnly) {
      const unsigned long long ms = std::wcstoull(waitOverride, nullptr, 10);
      if (ms <= kLongestTestWaitMs) s.updateWaitMs = static_cast<unsigned>(ms);
    }
  }
  return s;
}

SiteSettings SiteSettingsFromEnvironment() {
  const std::optional<std::wstring> root = Environment(kSiteRootVariable);
  const std::optional<std::wstring> wait = Environment(kUpdateWaitVariable);
  return SiteSettingsFrom(root ? root->c_str() : nullptr, wait ? wait->c_str() : nullptr);
}

}  // namespace tovik
