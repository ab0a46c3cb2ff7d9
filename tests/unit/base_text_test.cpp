/*
 * Tests the text helpers: conversion between UTF-8, UTF-16 and wide strings, with bad input turned
 * into U+FFFD and reported through an optional ok flag. Also covers trimming, case-blind
 * comparison and splitting, C-runtime-style reading of leading integers, and case folding with a
 * folded substring search.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "base/Text.h"

using namespace tovik;

TEST(BaseText, RoundTripsThroughUtf8AndUtf16) {
  // ASCII, Cyrillic, CJK and a character outside the BMP (a surrogate pair in UTF-16).
  const std::string utf8 = "echo123 \xD0\x90\xD0\xBB\xD1\x91 \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x8E\xA4";
  bool ok = false;
  const std::u16string u16 = Utf8ToUtf16(utf8, &ok);
  EXPECT_TRUE(ok);
  // The sum is 8 units for the ASCII word and its space, 3 Cyrillic letters, a space, 2 CJK
  // characters, a space and the 2-unit surrogate pair.
  ASSERT_EQ(u16.size(), 8u + 3 + 1 + 2 + 1 + 2);
  EXPECT_EQ(u16[u16.size() - 2], 0xD83C);
  EXPECT_EQ(u16.back(), 0xDFA4);
  EXPECT_EQ(Utf16ToUtf8(u16, &ok), utf8);
  EXPECT_TRUE(ok);

  const std::wstring wide = Utf8ToWide(utf8);
  // A 2-byte wchar_t holds UTF-16, giving 17 units. A 4-byte one holds each code point whole, so
  // the pair becomes 1 and the total is 16.
  EXPECT_EQ(wide.size(), sizeof(wchar_t) == 2 ? 17u : 16u);
  EXPECT_EQ(WideToUtf8(wide), utf8);
  EXPECT_EQ(WideToUtf16(wide), u16);
  EXPECT_EQ(Utf16ToWide(u16), wide);
}

TEST(BaseText, InvalidUtf8BecomesReplacementCharacters) {
  struct Case { const char* name; std::string in; std::u16string out; };
  const Case cases[] = {
      {"stray continuation", "a\x80" "b", u"a\uFFFD" "b"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"truncated at end", "ab\xE6\x9D", u"ab\uFFFD"},
      {"truncated before ascii", "\xE6" "z", u"\uFFFDz"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"embedded zero kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  // The ok flag starts true and must come back false for every malformed case; the embedded zero
  // is valid input and keeps ok true.
  for (const Case& c : cases) {
    bool ok = true;
    EXPECT_EQ(Utf8ToUtf16(c.in, &ok), c.out) << c.name;
    EXPECT_EQ(ok, c.name == std::string("embedded zero kept")) << c.name;
  }
}

TEST(BaseText, UnpairedSurrogatesAreReplaced) {
  bool ok = true;
  // An unpaired high surrogate becomes the 3-byte UTF-8 replacement character, and ok is cleared.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(u"x") + char16_t(0xD800) + u"y", &ok), "x\xEF\xBF\xBDy");
  EXPECT_FALSE(ok);
  // The ok pointer may be left out; a lone low surrogate is replaced in the same way.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}

TEST(BaseText, TrimCaseAndSplit) {
  EXPECT_EQ(TrimW(L"  a b \r\n"), L"a b");
  EXPECT_EQ(TrimW(L"   "), L"");
  EXPECT_TRUE(EqualsNoCase(L"PONG", L"pong"));
  // EqualsNoCase does not trim, so a leading space makes the strings differ.
  EXPECT_FALSE(EqualsNoCase(L" pong", L"pong"));
  std::wstring head, rest;
  SplitFirst(L"CALL 12 STATUS INPROGRESS", L' ', head, rest);
  EXPECT_EQ(head, L"CALL");
  EXPECT_EQ(rest, L"12 STATUS INPROGRESS");
  // With no separator, the whole text goes to head and rest is left empty.
  SplitFirst(L"PONG", L' ', head, rest);
  EXPECT_EQ(head, L"PONG");
  EXPECT_EQ(rest, L"");
  // The separator may be longer than one character and is removed whole.
  EXPECT_EQ(Split(L"alice, bob, carol", L", "), (std::vector<std::wstring>{L"alice", L"bob", L"carol"}));
}

TEST(BaseText, LeadingIntegerReadsLikeTheCRuntime) {
  struct Case {
    const char* text;
    std::int64_t as64;
    int as32;
  } const cases[] = {
      {"", 0, 0},
      {"abc", 0, 0},
      {"  \t42xyz", 42, 42},
      {"-5", -5, -5},
      {"+7", 7, 7},
      {"- 5", 0, 0},
      {"12 34", 12, 12},
      {"2147483648", 2147483648LL, INT_MAX},
      {"-2147483649", -2147483649LL, INT_MIN},
      {"9223372036854775807", INT64_MAX, INT_MAX},
      {"9223372036854775808", INT64_MAX, INT_MAX},
      {"-9223372036854775808", INT64_MIN, INT_MIN},
      {"-99999999999999999999999", INT64_MIN, INT_MIN},
      {"00000000000000000000000012", 12, 12},
  };
  // Each case is read both as a narrow string and as a wide string built by widening each ASCII
  // character. The 64-bit result saturates at the INT64 limits, and the 32-bit result clamps to
  // the int range, as in the 2147483648 to INT_MAX case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string narrow = c.text;
    const std::wstring wide(narrow.begin(), narrow.end());
    EXPECT_EQ(ParseLeadingInt64(narrow), c.as64);
    EXPECT_EQ(ParseLeadingInt64(wide), c.as64);
    EXPECT_EQ(ParseLeadingInt(narrow), c.as32);
    EXPECT_EQ(ParseLeadingInt(wide), c.as32);
  }
  // Digits of other scripts are no digits here.
  EXPECT_EQ(ParseLeadingInt(L"\u0661\u0662"), 0);
  // The narrow overload likewise reads no digit from non-ASCII bytes.
  EXPECT_EQ(ParseLeadingInt(std::string_view("\xD9\xA1", 2)), 0);
}

TEST(BaseText, FoldCaseMakesCapitalsAndSmallLettersAlike) {
  struct Case {
    const char* script;
    std::wstring capitals, smalls;
  } const cases[] = {
      {"ASCII", L"ALICE_77", L"alice_77"},
      {"Latin-1", L"\u00C0\u00C9\u00D6\u00D8\u00DE", L"\u00E0\u00E9\u00F6\u00F8\u00FE"},
      {"Latin Extended", L"\u0141\u0104\u0106\u017D\u0178\u1E9E", L"\u0142\u0105\u0107\u017E\u00FF\u00DF"},
      {"Cyrillic", L"\u0418\u0412\u0410\u041D \u0401\u0416 \u0406\u0407\u0490",
       L"\u0438\u0432\u0430\u043D \u0451\u0436 \u0456\u0457\u0491"},
      {"Greek, final sigma", L"\u039F\u0394\u03A5\u03A3\u03A3\u0395\u03A5\u03A3 \u0386\u038F",
       L"\u03BF\u03B4\u03C5\u03C3\u03C3\u03B5\u03C5\u03C2 \u03AC\u03CE"},
      {"Armenian", L"\u0531\u0556", L"\u0561\u0586"},
      {"full-width", L"\uFF21\uFF3A", L"\uFF41\uFF5A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // Capitals and smalls must fold to the same text, as must the final form of sigma in the Greek
    // case. Folding an already folded string changes nothing.
    EXPECT_EQ(FoldCase(c.capitals), FoldCase(c.smalls));
    EXPECT_EQ(FoldCase(c.smalls), FoldCase(FoldCase(c.smalls)));
  }
  // Letters without case, marks that only look alike, and the multiplication sign stay.
  const std::wstring unchanged = L"\u6771\u4EAC \u05D0 \u00D7\u00F7 \u0130 123 _-";
  EXPECT_EQ(FoldCase(unchanged), L"\u6771\u4EAC \u05D0 \u00D7\u00F7 \u0130 123 _-");
  EXPECT_NE(FoldCase(L"\u0418"), FoldCase(L"\u0419"));  // И and Й are two letters
}

TEST(BaseText, ContainsFoldedFindsAnyCase) {
  struct Case {
    std::wstring text, query;
    bool found;
  } const cases[] = {
      {L"\u0418\u0432\u0430\u043D \u041F\u0435\u0442\u0440\u043E\u0432", L"\u0438\u0432\u0430\u043D", true},
      {L"call with \u0418\u0412\u0410\u041D", L"\u0438\u0432\u0430\u043D", true},
      {L"Alice Smith", L"SMITH", true},
      {L"Alice Smith", L"smithy", false},
      {L"abc", L"", true},
      {L"", L"a", false},
      {L"aab", L"ab", true},  // a false start one character early
      {L"M\u00FCller", L"M\u00DCLLER", true},
      {L"\u0418\u0432\u0430\u043D", L"\u0439\u0432\u0430\u043D", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ContainsFolded(c.text, FoldCase(c.query)), c.found) << WideToUtf8(c.text) << " / " << WideToUtf8(c.query);
}
