#pragma once
// Text conversions and small string helpers. Text inside the program is std::wstring;
// UTF-8 appears only on the Skype wire and in the history file. wchar_t is 16 bits
// (UTF-16) on Windows and 32 bits natively, so every conversion handles both.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// Invalid UTF-8 (stray continuation bytes, overlongs, surrogates, truncated sequences)
// becomes U+FFFD one maximal bad subpart at a time; `valid` reports whether any was seen.
std::u16string Utf8ToUtf16(std::string_view in, bool* valid = nullptr);
std::u32string Utf8ToUtf32(std::string_view in, bool* valid = nullptr);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view in, bool* valid = nullptr);
std::string Utf32ToUtf8(std::u32string_view in, bool* valid = nullptr);

std::wstring Utf8ToWide(std::string_view in, bool* valid = nullptr);
std::string WideToUtf8(std::wstring_view in, bool* valid = nullptr);

// wchar_t <-> UTF-16 code units (identity on Windows, surrogate pairs natively).
std::u16string WideToUtf16(std::wstring_view in);
std::wstring Utf16ToWide(std::u16string_view in);

std::wstring TrimW(std::wstring_view s);          // spaces, tabs, CR and LF at both ends
std::string Trim(std::string_view s);
std::wstring ToLowerAscii(std::wstring_view s);   // only A-Z are folded
std::wstring ToUpperAscii(std::wstring_view s);
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);  // ASCII case folding
bool StartsWithNoCase(std::wstring_view s, std::wstring_view prefix);

// Simple case folding of the cased alphabets a partner's name or a note is written in
// (Latin with its extensions, Greek, Cyrillic, Armenian, Georgian, full-width Latin), so
// that "ИВАН", "Иван" and "иван" read alike. One character folds to one character, so
// positions stay; the final sigma folds to sigma. Characters outside the basic plane
// pass unchanged.
wchar_t FoldCase(wchar_t c);
std::wstring FoldCase(std::wstring_view s);
// Whether `text` holds `foldedNeedle` (already folded) when folded itself; an empty needle
// is everywhere. Folds as it compares, so nothing is allocated.
bool ContainsFolded(std::wstring_view text, std::wstring_view foldedNeedle);

// Splits at the first occurrence of `sep`; `rest` is empty when there is none.
void SplitFirst(std::wstring_view s, wchar_t sep, std::wstring& head, std::wstring& rest);
std::vector<std::wstring> Split(std::wstring_view s, std::wstring_view sep);

// Reads an integer loosely, the way the C runtime's atoi/_wtoi do: leading white space, an
// optional sign, then decimal digits up to the first other character; 0 when no digit
// comes first. Saturates at the type's range instead of overflowing, so a damaged value
// stays in range.
int ParseLeadingInt(std::wstring_view text);
int ParseLeadingInt(std::string_view text);
std::int64_t ParseLeadingInt64(std::wstring_view text);
std::int64_t ParseLeadingInt64(std::string_view text);

}  // namespace tovik
