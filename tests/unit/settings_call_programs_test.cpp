/*
 * These tests exercise CCallProgramSettings, which loads and saves an "other calls" switch and a
 * list of per-program choices in a key store, and BuildProgramList, which merges the known call
 * programs, the saved choices and the microphone-use records into the list the options show.
 */
#include <gtest/gtest.h>

#include "base/Text.h"
#include "settings/CallProgramSettings.h"
#include "settings/MemoryKeyStore.h"

using namespace tovik;

namespace {
const std::wstring kKey = L"software\\Velmora\\config";
const std::wstring kOwn = L"C:\\Program Files\\Tovik\\TovikSkypeRecorder.exe";
}  // namespace

TEST(SettingsCallPrograms, DefaultsAreWrittenAndLongChoicesSurvive) {
  CMemoryKeyStore store;
  CCallProgramSettings settings(store, kKey);
  settings.Load();
  EXPECT_TRUE(settings.otherCalls);
  EXPECT_TRUE(settings.choices.empty());
  // Loading an empty store writes both values, and the switch is stored as a Binary value.
  ASSERT_NE(store.Find(kKey, L"othercalls"), nullptr);
  EXPECT_EQ(store.Find(kKey, L"othercalls")->type, ValueType::Binary);
  ASSERT_NE(store.Find(kKey, L"callprograms"), nullptr);

  // Many seen programs by path: well over the 260 characters of the other texts.
  settings.otherCalls = false;
  // The twenty long paths are chosen alternately on and off, starting with index 0 on.
  for (int i = 0; i < 20; ++i)
    settings.Choose(L"C:\\Program Files\\Some Vendor\\Some Product " + std::to_wstring(i) + L"\\program.exe", i % 2 == 0);
  settings.Choose(L"zoom", false);
  // Keys are compared without regard to case, so this replaces the "zoom" choice: the count below
  // is 21, the twenty paths plus one zoom entry.
  settings.Choose(L"ZOOM", true);  // a second choice of the same key replaces the first
  ASSERT_TRUE(settings.Save());

  CCallProgramSettings again(store, kKey);
  again.Load();
  EXPECT_FALSE(again.otherCalls);
  ASSERT_EQ(again.choices.size(), 21u);
  EXPECT_EQ(again.choices[19].key, L"C:\\Program Files\\Some Vendor\\Some Product 19\\program.exe");
  EXPECT_FALSE(again.choices[19].on);
  // The zoom entry, at index 20, keeps the value from its second choice.
  EXPECT_TRUE(again.choices[20].on);
  // When the switch is off, a program does not count even though its choice was turned on.
  EXPECT_FALSE(again.Counts({L"C:\\Zoom\\Zoom.exe", false})) << "the switch is off";
  again.otherCalls = true;
  EXPECT_TRUE(again.Counts({L"C:\\Zoom\\Zoom.exe", false}));
  // Index 18 is even, so that program was chosen on.
  EXPECT_TRUE(again.Counts({L"C:\\Program Files\\Some Vendor\\Some Product 18\\program.exe", false}));
}

TEST(SettingsCallPrograms, TheListShowsKnownThenSeenPrograms) {
  CMemoryKeyStore store;
  CCallProgramSettings settings(store, kKey);
  // Two choices name known programs; the third is a path that appears in no record.
  settings.choices = {{L"chrome", true}, {L"teams", false}, {L"D:\\Old\\Phone.exe", true}};
  const std::vector<MicrophoneUseRecord> records{
      {{L"C:\\Program Files\\Zoom\\bin\\Zoom.exe", false}, 1, 2},  // a known program: no second line
      {{kOwn, false}, 1, 0},                                      // our own: never listed
      {{L"C:\\Tools\\Dictate.exe", false}, 1, 2},
      {{L"Contoso.Phone_abcdefghijklm", true}, 1, 2},
  };
  const auto list = BuildProgramList(settings, records, kOwn);
  const std::size_t known = KnownCallPrograms().size();
  // Three entries follow the known programs: Dictate, the packaged app, and the chosen path. Zoom
  // merges into its known entry, and the program's own executable is left out.
  ASSERT_EQ(list.size(), known + 3);
  auto find = [&](const std::wstring& key) -> const ProgramListEntry* {
    for (const auto& e : list)
      if (e.key == key) return &e;
    return nullptr;
  };
  ASSERT_NE(find(L"chrome"), nullptr);
  EXPECT_TRUE(find(L"chrome")->on);
  EXPECT_FALSE(find(L"teams")->on);
  EXPECT_TRUE(find(L"zoom")->on);
  EXPECT_FALSE(find(L"edge")->on);
  // Seen programs come after the known ones and are labelled with their file name (without ".exe")
  // and the full path in parentheses; a seen program with no choice shows off.
  EXPECT_EQ(list[known].label, L"Dictate (C:\\Tools\\Dictate.exe)");
  EXPECT_FALSE(list[known].on);
  // For a packaged key, the label is the part before the underscore followed by the full key.
  EXPECT_EQ(list[known + 1].label, L"Contoso.Phone (Contoso.Phone_abcdefghijklm)");
  // A chosen path that is neither a known program nor in any record is still listed, after the
  // seen programs, and keeps its choice.
  EXPECT_EQ(list[known + 2].key, L"D:\\Old\\Phone.exe");
  EXPECT_TRUE(list[known + 2].on);
}
