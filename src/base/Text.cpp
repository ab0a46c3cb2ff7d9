/*
 * Converts between UTF-8, UTF-16, UTF-32 and wchar_t by decoding one code point at a time and
 * encoding it again, turning each invalid sequence into U+FFFD and clearing the optional `valid`
 * flag. The wide conversions choose at compile time between a 16-bit path that reuses the UTF-16
 * code and a 32-bit path through code points. Case folding is built once from FoldOne into a table
 * that FoldCase and ContainsFolded read per character.
 */
#include "base/Text.h"

#include <algorithm>
#include <climits>

namespace tovik {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point starting at `i`; advances `i` past the maximal subpart.
char32_t DecodeOne(std::string_view in, size_t& i, bool& ok) {
  const auto b0 = static_cast<unsigned char>(in[i]);
  if (b0 < 0x80) { ++i; return b0; }
  int len = 0;
  char32_t cp = 0;
  // lo and hi bound only the first continuation byte: narrowed for E0 and F0 to refuse overlong
  // forms, for ED to refuse surrogates and for F4 to stay within U+10FFFF, then widened back to
  // 80..BF after it.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; cp = b0 & 0x1F; }
  else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3; cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no encoded surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4; cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else { ++i; ok = false; return kReplacement; }
  size_t j = i + 1;
  for (int k = 1; k < len; ++k, ++j) {
    // On a truncated or bad continuation, i stops at the byte that broke the sequence, not past
    // it, so that byte is decoded again as a lead: E2 82 41 gives U+FFFD, then 'A'.
    if (j >= in.size()) { i = j; ok = false; return kReplacement; }
    const auto b = static_cast<unsigned char>(in[j]);
    if (b < lo || b > hi) { i = j; ok = false; return kReplacement; }
    lo = 0x80; hi = 0xBF;
    // Six payload bits come from each continuation byte: E2 82 AC gives (2 << 12) | (2 << 6) |
    // 0x2C = 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  i = j;
  return cp;
}

// Expects a code point no higher than U+10FFFF and not a surrogate; DecodeOne, NextUtf16 and the
// check in Utf32ToUtf8 keep their output to that.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    // Above the basic plane a pair carries 20 bits: U+1F600 less 0x10000 is 0xF600, giving D83D
    // (0xF600 >> 10 = 0x3D) and DE00 (0xF600 & 0x3FF = 0x200).
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// Reads one code point from UTF-16; unpaired surrogates give U+FFFD.
char32_t NextUtf16(std::u16string_view in, size_t& i, bool& ok) {
  const char16_t u = in[i++];
  if (u < 0xD800 || u > 0xDFFF) return u;
  // Only a high surrogate followed by a low one forms a pair. A lone low surrogate, or a high one
  // that is last or followed by anything else, gives U+FFFD and consumes just that unit, so the
  // next unit is read on its own.
  if (u <= 0xDBFF && i < in.size() && in[i] >= 0xDC00 && in[i] <= 0xDFFF) {
    const char16_t v = in[i++];
    return 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(v) - 0xDC00);
  }
  ok = false;
  return kReplacement;
}

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }
wchar_t LowerAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? wchar_t(c + 32) : c; }

}  // namespace

std::u16string Utf8ToUtf16(std::string_view in, bool* valid) {
  std::u16string out;
  out.reserve(in.size());
  bool ok = true;
  for (size_t i = 0; i < in.size();) AppendUtf16(out, DecodeOne(in, i, ok));
  if (valid) *valid = ok;
  return out;
}

std::u32string Utf8ToUtf32(std::string_view in, bool* valid) {
  std::u32string out;
  out.reserve(in.size());
  bool ok = true;
  for (size_t i = 0; i < in.size();) out += DecodeOne(in, i, ok);
  if (valid) *valid = ok;
  return out;
}

std::string Utf16ToUtf8(std::u16string_view in, bool* valid) {
  std::string out;
  out.reserve(in.size());
  bool ok = true;
  for (size_t i = 0; i < in.size();) AppendUtf8(out, NextUtf16(in, i, ok));
  if (valid) *valid = ok;
  return out;
}

std::string Utf32ToUtf8(std::u32string_view in, bool* valid) {
  std::string out;
  out.reserve(in.size());
  bool ok = true;
  for (char32_t cp : in) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { cp = kReplacement; ok = false; }
    AppendUtf8(out, cp);
  }
  if (valid) *valid = ok;
  return out;
}

std::u16string WideToUtf16(std::wstring_view in) {
  if constexpr (sizeof(wchar_t) == 2) {
    return std::u16string(reinterpret_cast<const char16_t*>(in.data()), in.size());
  } else {
    std::u16string out;
    out.reserve(in.size());
    for (wchar_t c : in) {
      char32_t cp = static_cast<char32_t>(c);
      // A 32-bit wchar_t may hold any value; the same range check as in Utf32ToUtf8 keeps
      // AppendUtf16 to code points it can encode.
      if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
      AppendUtf16(out, cp);
    }
    return out;
  }
}

std::wstring Utf16ToWide(std::u16string_view in) {
  if constexpr (sizeof(wchar_t) == 2) {
    return std::wstring(reinterpret_cast<const wchar_t*>(in.data()), in.size());
  } else {
    std::wstring out;
    out.reserve(in.size());
    bool ok = true;
    for (size_t i = 0; i < in.size();) out += static_cast<wchar_t>(NextUtf16(in, i, ok));
    return out;
  }
}

std::wstring Utf8ToWide(std::string_view in, bool* valid) {
  // With 16-bit wchar_t the UTF-16 units are copied as they are; with 32-bit wchar_t each decoded
  // code point becomes one wchar_t.
  if constexpr (sizeof(wchar_t) == 2) {
    return Utf16ToWide(Utf8ToUtf16(in, valid));
  } else {
    std::u32string u = Utf8ToUtf32(in, valid);
    return std::wstring(u.begin(), u.end());
  }
}

std::string WideToUtf8(std::wstring_view in, bool* valid) {
  if constexpr (sizeof(wchar_t) == 2) {
    return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(in.data()), in.size()), valid);
  } else {
    std::u32string u(in.begin(), in.end());
    return Utf32ToUtf8(u, valid);
  }
}

std::wstring TrimW(std::wstring_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return std::wstring(s.substr(b, e - b));
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSpace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && IsSpace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::wstring ToLowerAscii(std::wstring_view s) {
  std::wstring out(s);
  for (auto& c : out) c = LowerAscii(c);
  return out;
}

std::wstring ToUpperAscii(std::wstring_view s) {
  std::wstring out(s);
  for (auto& c : out) if (c >= L'a' && c <= L'z') c = wchar_t(c - 32);
  return out;
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

bool StartsWithNoCase(std::wstring_view s, std::wstring_view prefix) {
  return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

namespace {

wchar_t FoldOne(wchar_t c) {
  const std::uint32_t u = static_cast<std::uint32_t>(c);
  // ASCII folds through LowerAscii. Anything else is tried against the shift blocks, then the
  // alternating pairs, then the single cases below, and anything unmatched is its own fold.
  if (u < 0x80) return LowerAscii(c);
  // Blocks where the capital is a fixed distance below its small letter.
  struct Shift {
    std::uint32_t first, last;
    std::int32_t by;
  };
  static constexpr Shift kShifts[] = {
      {0x00C0, 0x00D6, 32}, {0x00D8, 0x00DE, 32},  // Latin-1, without the multiplication sign
      {0x0388, 0x038A, 37}, {0x038E, 0x038F, 63}, {0x0391, 0x03A1, 32}, {0x03A3, 0x03AB, 32},
      {0x0400, 0x040F, 80}, {0x0410, 0x042F, 32},  // Cyrillic
      {0x0531, 0x0556, 48},                        // Armenian
      {0x10A0, 0x10C5, 7264},                      // Georgian capitals to their Nuskhuri
      {0x1F08, 0x1F0F, -8}, {0x1F18, 0x1F1D, -8}, {0x1F28, 0x1F2F, -8}, {0x1F38, 0x1F3F, -8},
      {0x1F48, 0x1F4D, -8}, {0x1F68, 0x1F6F, -8},  // Greek with diacritics
      {0x24B6, 0x24CF, 26},                        // circled Latin
      {0xFF21, 0xFF3A, 32},                        // full-width Latin
  };
  for (const Shift& s : kShifts)
    if (u >= s.first && u <= s.last) return static_cast<wchar_t>(static_cast<std::int32_t>(u) + s.by);
  // Blocks of capital and small letter side by side, the capital first: even code points
  // are capitals there ("first" even), or odd ones ("first" odd).
  struct Pairs {
    std::uint32_t first, last;
  };
  static constexpr Pairs kPairs[] = {
      {0x0100, 0x012F}, {0x0132, 0x0137}, {0x0139, 0x0148}, {0x014A, 0x0177}, {0x0179, 0x017E},
      {0x01CD, 0x01DC}, {0x01DE, 0x01EF}, {0x01F8, 0x021F}, {0x0222, 0x0233}, {0x03D8, 0x03EF},
      {0x0460, 0x0481}, {0x048A, 0x04BF}, {0x04C1, 0x04CE}, {0x04D0, 0x052F}, {0x1E00, 0x1E95},
      {0x1EA0, 0x1EFF}, {0x2C80, 0x2CE3}, {0xA640, 0xA66D}, {0xA680, 0xA69B}, {0xA722, 0xA72F},
      {0xA732, 0xA76F}, {0xA779, 0xA77C}, {0xA77E, 0xA787}, {0xA790, 0xA793}, {0xA796, 0xA7A9},
  };
  for (const Pairs& p : kPairs)
    if (u >= p.first && u <= p.last) return (u - p.first) % 2 == 0 ? static_cast<wchar_t>(u + 1) : c;
  switch (u) {
    case 0x0178: return static_cast<wchar_t>(0x00FF);  // Y with diaeresis
    case 0x0386: return static_cast<wchar_t>(0x03AC);
    case 0x038C: return static_cast<wchar_t>(0x03CC);
    case 0x03C2: return static_cast<wchar_t>(0x03C3);  // final sigma
    case 0x04C0: return static_cast<wchar_t>(0x04CF);  // palochka
    case 0x1E9E: return static_cast<wchar_t>(0x00DF);  // capital sharp s
    case 0x2126: return static_cast<wchar_t>(0x03C9);  // ohm sign
    case 0x212A: return L'k';                          // kelvin sign
    case 0x212B: return static_cast<wchar_t>(0x00E5);  // angstrom sign
    default: return c;
  }
}

// The whole basic plane in one table: a search folds every character of every record it
// looks at, so a fold must cost one look-up.
const char16_t* FoldTable() {
  // Built on the first call from any thread, as a function-local static with 65536 entries. Every
  // folded value lies in the basic plane, so char16_t holds it.
  static const std::vector<char16_t> table = [] {
    std::vector<char16_t> t(0x10000);
    for (std::uint32_t u = 0; u < 0x10000; ++u) t[u] = static_cast<char16_t>(FoldOne(static_cast<wchar_t>(u)));
    return t;
  }();
  return table.data();
}

}  // namespace

wchar_t FoldCase(wchar_t c) {
  const std::uint32_t u = static_cast<std::uint32_t>(c);
  return u < 0x10000 ? static_cast<wchar_t>(FoldTable()[u]) : c;
}

bool ContainsFolded(std::wstring_view text, std::wstring_view foldedNeedle) {
  const size_t n = foldedNeedle.size();
  // Only `text` is folded here. A needle not passed through FoldCase first can miss, since a
  // capital in it never equals a folded character.
  if (n == 0) return true;
  if (text.size() < n) return false;
  const char16_t* table = FoldTable();
  const auto fold = [table](wchar_t c) {
    const std::uint32_t u = static_cast<std::uint32_t>(c);
    return u < 0x10000 ? static_cast<wchar_t>(table[u]) : c;
  };
  const wchar_t first = foldedNeedle[0];
  // last = text.size() - n cannot wrap, because text is at least n long. The rest of the needle is
  // compared only where the first character matches.
  for (size_t i = 0, last = text.size() - n; i <= last; ++i) {
    if (fold(text[i]) != first) continue;
    size_t k = 1;
    while (k < n && fold(text[i + k]) == foldedNeedle[k]) ++k;
    if (k == n) return true;
  }
  return false;
}

std::wstring FoldCase(std::wstring_view s) {
  std::wstring out(s);
  for (auto& c : out) c = FoldCase(c);
  return out;
}

// The separator is dropped: "a=b=c" at '=' gives head "a" and rest "b=c". A separator at the very
// end also leaves rest empty.
void SplitFirst(std::wstring_view s, wchar_t sep, std::wstring& head, std::wstring& rest) {
  const size_t p = s.find(sep);
  if (p == std::wstring_view::npos) {
    head.assign(s);
    rest.clear();
  } else {
    head.assign(s.substr(0, p));
    rest.assign(s.substr(p + 1));
  }
}

std::vector<std::wstring> Split(std::wstring_view s, std::wstring_view sep) {
  std::vector<std::wstring> out;
  // An empty separator would match at every position, so the whole string comes back as one part.
  if (sep.empty()) { out.emplace_back(s); return out; }
  size_t start = 0;
  for (;;) {
    const size_t p = s.find(sep, start);
    // Every separator yields a part, empty ones included: "a,,b" at "," gives "a", "", "b", and
    // empty input gives one empty part.
    if (p == std::wstring_view::npos) { out.emplace_back(s.substr(start)); break; }
    out.emplace_back(s.substr(start, p - start));
    start = p + sep.size();
  }
  return out;
}

namespace {

// Works on the code units of any character type; only ASCII counts as blank, sign or digit.
template <typename Char>
std::int64_t LeadingInt(std::basic_string_view<Char> s, std::int64_t lo, std::int64_t hi) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // Accumulated as a negative number, whose range holds the most negative value too.
  std::int64_t v = 0;
  bool saturated = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    const int digit = static_cast<int>(s[i] - '0');
    // Would v * 10 - digit pass INT64_MIN? Then the value is too long for the type, and it
    // saturates to lo or hi by its sign.
    if (v < (INT64_MIN + digit) / 10) {
      saturated = true;
      break;
    }
    v = v * 10 - digit;
  }
  if (saturated) return negative ? lo : hi;
  // -INT64_MIN does not fit, so "9223372036854775808", which reaches INT64_MIN without saturating,
  // reads as INT64_MAX.
  if (!negative) v = v == INT64_MIN ? INT64_MAX : -v;
  // For the int overloads the clamp does the saturating: "99999999999" reads 99999999999 up to
  // here and comes out as INT_MAX.
  return std::clamp(v, lo, hi);
}

}  // namespace

int ParseLeadingInt(std::wstring_view text) { return static_cast<int>(LeadingInt(text, INT_MIN, INT_MAX)); }
int ParseLeadingInt(std::string_view text) { return static_cast<int>(LeadingInt(text, INT_MIN, INT_MAX)); }
std::int64_t ParseLeadingInt64(std::wstring_view text) { return LeadingInt(text, INT64_MIN, INT64_MAX); }
std::int64_t ParseLeadingInt64(std::string_view text) { return LeadingInt(text, INT64_MIN, INT64_MAX); }

}  // namespace tovik
