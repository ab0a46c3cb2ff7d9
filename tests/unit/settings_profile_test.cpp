/*
 * Tests for CGeneralProfile on top of a CMemoryKeyStore. Each profile is built from a store and an
 * environment of three callables: the Documents folder, the OS major version and the executable
 * path. Load reads every value under kKey and writes back any value that is missing, has the wrong
 * type or is out of range, using the in-memory field. Save persists the fields, and Number and
 * Text read settings by name. The tests check stored types and byte layouts, range clamping, the
 * autostart entry under kRunKey and a read-only store.
 */
#include <gtest/gtest.h>

#include "settings/GeneralProfile.h"
#include "settings/MemoryKeyStore.h"

using namespace tovik;

namespace {

// Every profile value in these tests is looked up under this key.
const std::wstring kKey = L"Software\\Velmora\\config";

// Defaults give a Documents folder and major version 10. Passing L"" for docs models a machine
// without a Documents folder. The lambdas capture by value, so the environment does not depend on
// the arguments' lifetime.
ProfileEnvironment Env(std::wstring docs = L"C:\\users\\u\\Documents", int major = 10) {
  return ProfileEnvironment{[docs] { return docs; }, [major] { return major; },
                            [] { return std::wstring(L"C:\\Program Files\\Tovik\\TovikSkypeRecorder.exe"); }};
}

// Builds the layout the store keeps for String values: little-endian UTF-16 plus a two-byte
// terminator, so L"ab" gives {0x61,0,0x62,0,0,0}. Each wchar_t contributes only its low 16 bits.
std::vector<std::uint8_t> Utf16Bytes(const std::wstring& s) {
  std::vector<std::uint8_t> b;
  for (wchar_t c : s) { b.push_back(std::uint8_t(c)); b.push_back(std::uint8_t(c >> 8)); }
  b.push_back(0); b.push_back(0);
  return b;
}

}  // namespace

TEST(SettingsProfile, FirstLoadWritesAllValuesWithTheirKindsAndDefaults) {
  CMemoryKeyStore store;
  CGeneralProfile p(store, Env());
  p.defmic = L"Microphone (USB)";
  ASSERT_TRUE(p.Load());
  // An empty store gets 29 values on the first Load; the table below checks 17 of them.
  EXPECT_EQ(store.ValueCount(kKey), 29u);

  // Binary flags are one byte and Dword numbers four little-endian bytes, so keepdays 90 is
  // {90,0,0,0}. Strings are UTF-16 with a terminator, so position's empty default is just {0,0].
  // sfolder's default is the Documents folder joined with a fixed subfolder name.
  struct Expect { const wchar_t* name; ValueType type; std::vector<std::uint8_t> data; };
  const Expect expected[] = {
      {L"autostart", ValueType::Binary, {1}},     {L"notifycov", ValueType::Binary, {1}},
      {L"starthide", ValueType::Binary, {0}},     {L"rectype", ValueType::Binary, {1}},
      {L"onlinereply", ValueType::Binary, {0}},   {L"recside", ValueType::Dword, {0, 0, 0, 0}},
      {L"amode", ValueType::Dword, {1, 0, 0, 0}}, {L"capf", ValueType::Dword, {1, 0, 0, 0}},
      {L"aformat", ValueType::Dword, {0, 0, 0, 0}}, {L"obitrate", ValueType::Dword, {1, 0, 0, 0}},
      {L"position", ValueType::String, {0, 0}},
      {L"sfolder", ValueType::String, Utf16Bytes(L"C:\\users\\u\\Documents\\Tovik Skype Recorder")},
      {L"replytxt", ValueType::String, Utf16Bytes(L"/me is not available for chat.")},
      {L"defmic", ValueType::String, Utf16Bytes(L"Microphone (USB)")},
      {L"deleteold", ValueType::Binary, {0}},     {L"keepdays", ValueType::Dword, {90, 0, 0, 0}},
      {L"updatecheck", ValueType::Binary, {1}},
  };
  // Streaming e.name into each assertion labels a failure with the value it concerns.
  for (const Expect& e : expected) {
    const auto* v = store.Find(kKey, e.name);
    ASSERT_NE(v, nullptr) << e.name;
    EXPECT_EQ(v->type, e.type) << e.name;
    EXPECT_EQ(v->data, e.data) << e.name;
  }
}

// Damages four values in four ways: recside is deleted, sfolder is 300 characters (over the
// limit), autostart is a Dword where Binary is expected, and amode is a one-byte Binary where a
// Dword is expected. Each one must be rewritten from the field's current value.
TEST(SettingsProfile, DamagedValuesAreRewrittenFromMemoryNotFactoryDefaults) {
  CMemoryKeyStore store;
  CGeneralProfile p(store, Env());
  p.Load();
  // These unsaved field changes are what the second Load must write back, proving it uses memory
  // and not factory defaults (recside's default is 0, autostart's is 1).
  p.recside = 2;              // changed in memory, never saved
  p.sfolder = L"D:\\calls";
  p.autostart = 0;
  store.DeleteValue(kKey, L"recside");
  store.SetValue(kKey, L"sfolder", ValueType::String, Utf16Bytes(std::wstring(300, L'x')));
  store.SetValue(kKey, L"autostart", ValueType::Dword, {1, 0, 0, 0});
  store.SetValue(kKey, L"amode", ValueType::Binary, {2});  // too small for a number
  // Set after the damage so the rewrite must carry 0, not amode's default of 1.
  p.amode = 0;
  p.Load();

  EXPECT_EQ(p.recside, 2);
  // recside 2 is rewritten as the four little-endian bytes {2,0,0,0}.
  EXPECT_EQ(store.Find(kKey, L"recside")->data, (std::vector<std::uint8_t>{2, 0, 0, 0}));
  EXPECT_EQ(p.sfolder, L"D:\\calls");
  EXPECT_EQ(store.Find(kKey, L"sfolder")->data, Utf16Bytes(L"D:\\calls"));
  EXPECT_EQ(p.autostart, 0);
  EXPECT_EQ(store.Find(kKey, L"autostart")->type, ValueType::Binary);
  EXPECT_EQ(store.Find(kKey, L"autostart")->data, (std::vector<std::uint8_t>{0}));
  EXPECT_EQ(p.amode, 0);
  EXPECT_EQ(store.Find(kKey, L"amode")->type, ValueType::Dword);
}

// A 259-character text is accepted, but 260 characters is rejected and the field keeps its
// in-memory value (position is still its empty default).
TEST(SettingsProfile, TextLimitIs259Characters) {
  CMemoryKeyStore store;
  CGeneralProfile p(store, Env());
  p.Load();
  store.SetValue(kKey, L"hispos", ValueType::String, Utf16Bytes(std::wstring(259, L'7')));
  store.SetValue(kKey, L"position", ValueType::String, Utf16Bytes(std::wstring(260, L'7')));
  p.Load();
  EXPECT_EQ(p.hispos.Get().size(), 259u);
  EXPECT_EQ(p.position, L"");
}

// Save writes the fields; a second profile on the same store must read them back through Load
// alone.
TEST(SettingsProfile, SavedValuesSurviveANewProfile) {
  CMemoryKeyStore store;
  {
    CGeneralProfile p(store, Env());
    p.Load();
    p.hispos = L"10,20,310,220";
    p.abitrate = 4;
    p.defspkID = L"{0.0.0.00000000}.{\x0416}";
    p.Save();
  }
  CGeneralProfile q(store, Env());
  q.Load();
  EXPECT_EQ(q.hispos, L"10,20,310,220");
  EXPECT_EQ(q.abitrate, 4);
  EXPECT_EQ(q.defspkID, L"{0.0.0.00000000}.{\x0416}");
}

// No Load here, so the values come from the constructor. capf defaults to 0 when the major version
// is 5 and to 1 when it is 6. With no Documents folder, sfolder stays empty rather than becoming
// just the subfolder name.
TEST(SettingsProfile, DefaultsFollowTheMachine) {
  CMemoryKeyStore store;
  EXPECT_EQ(CGeneralProfile(store, Env(L"", 5)).capf, 0);
  EXPECT_EQ(CGeneralProfile(store, Env(L"", 6)).capf, 1);
  EXPECT_EQ(CGeneralProfile(store, Env(L"", 6)).sfolder, L"");  // no Documents folder
}

// EnableAutoStart returns 0 while kRunKey does not exist, and DisableAutoStart returns 0 when
// there is no entry to delete. Once the key exists, Enable writes the quoted executable path. An
// existing entry is left as it is even when it points elsewhere, and Enable still returns 1.
TEST(SettingsProfile, AutoStartKeepsAnExistingEntryAndDeletesOnDisable) {
  CMemoryKeyStore store;
  CGeneralProfile p(store, Env());
  EXPECT_EQ(p.EnableAutoStart(), 0);  // no Run key
  store.CreateKey(CGeneralProfile::kRunKey);
  EXPECT_EQ(p.DisableAutoStart(), 0);  // nothing to delete
  EXPECT_EQ(p.EnableAutoStart(), 1);
  EXPECT_EQ(store.Find(CGeneralProfile::kRunKey, L"Velmora")->data,
            Utf16Bytes(L"\"C:\\Program Files\\Tovik\\TovikSkypeRecorder.exe\""));

  store.SetValue(CGeneralProfile::kRunKey, L"Velmora", ValueType::String, Utf16Bytes(L"\"D:\\other.exe\""));
  EXPECT_EQ(p.EnableAutoStart(), 1);
  EXPECT_EQ(store.Find(CGeneralProfile::kRunKey, L"Velmora")->data, Utf16Bytes(L"\"D:\\other.exe\""));
  EXPECT_EQ(p.DisableAutoStart(), 1);
  EXPECT_EQ(store.Find(CGeneralProfile::kRunKey, L"Velmora"), nullptr);
}

// On a read-only store Load writes nothing (ValueCount stays 0) and leaves the in-memory field at
// 0 instead of resetting it to rectype's default of 1.
TEST(SettingsProfile, UnwritableStoreLeavesMemoryAlone) {
  CMemoryKeyStore store;
  store.SetReadOnly(true);
  CGeneralProfile p(store, Env());
  p.rectype = 0;
  p.Load();
  EXPECT_EQ(p.rectype, 0);
  EXPECT_EQ(store.ValueCount(kKey), 0u);
}

// Number answers numeric and flag settings and Text answers text settings. A setting of the other
// kind, or an unknown name, gives an empty optional. asample was never set, so it reads as its
// default of 1.
TEST(SettingsProfile, SettingsByName) {
  CMemoryKeyStore store;
  CGeneralProfile p(store, Env());
  p.capf = 0;
  p.onlinereply = 1;
  p.replytxt = L"brb";
  EXPECT_EQ(p.Number(L"capf"), 0);
  EXPECT_EQ(p.Number(L"onlinereply"), 1);
  EXPECT_EQ(p.Number(L"asample"), 1);
  EXPECT_EQ(p.Text(L"replytxt"), L"brb");
  EXPECT_FALSE(p.Number(L"replytxt").has_value());
  EXPECT_FALSE(p.Text(L"capf").has_value());
  EXPECT_FALSE(p.Number(L"nosuch").has_value());
}

// Each case loads a fresh profile, overwrites one stored value and reloads. Any value outside its
// range reads as the setting's default, not as the nearest end of the range. For keepdays the
// range is 1..3650: 0x0E42 is 3650 and is kept, while 0x0E43 (3651), 0 and -1 all read as 90.
// asample stored as 0x80000000 is negative as an int and also falls back to 1.
TEST(SettingsProfile, NumbersOutOfRangeReadAsTheirDefaultNeverAnEnd) {
  struct Case {
    const wchar_t* name;
    std::vector<std::uint8_t> stored;
    int expected;
  };
  const Case cases[] = {
      {L"keepdays", {0, 0, 0, 0}, 90},
      {L"keepdays", {0xFF, 0xFF, 0xFF, 0xFF}, 90},  // -1, or 0xFFFFFFFF meant as "for ever"
      {L"keepdays", {0x43, 0x0E, 0, 0}, 90},        // 3651
      {L"keepdays", {0x42, 0x0E, 0, 0}, 3650},
      {L"keepdays", {1, 0, 0, 0}, 1},
      {L"recside", {3, 0, 0, 0}, 0},
      {L"recside", {0xFF, 0xFF, 0xFF, 0xFF}, 0},
      {L"amode", {3, 0, 0, 0}, 1},
      {L"amode", {2, 0, 0, 0}, 2},
      {L"abitrate", {6, 0, 0, 0}, 1},
      {L"abitrate", {5, 0, 0, 0}, 5},
      {L"asample", {4, 0, 0, 0}, 1},
      {L"asample", {0, 0, 0, 0x80}, 1},
      {L"aformat", {2, 0, 0, 0}, 0},
      {L"aformat", {1, 0, 0, 0}, 1},
      {L"obitrate", {4, 0, 0, 0}, 1},
      {L"obitrate", {3, 0, 0, 0}, 3},
      {L"capf", {2, 0, 0, 0}, 1},
      {L"rectype", {2}, 1},
      {L"autostart", {0xFF}, 1},
      {L"starthide", {7}, 0},
      {L"deleteold", {2}, 0},
  };
  for (const Case& c : cases) {
    CMemoryKeyStore store;
    CGeneralProfile p(store, Env());
    p.Load();
    // One-byte data is stored as Binary and four-byte data as Dword, matching the type Load
    // expects for that setting, so only the range is under test.
    store.SetValue(kKey, c.name, c.stored.size() == 1 ? ValueType::Binary : ValueType::Dword, c.stored);
    p.Load();
    // The failure message shows only the first stored byte.
    EXPECT_EQ(p.Number(c.name), c.expected) << c.name << " " << int(c.stored[0]);
  }
}

// With deleteold stored as 1, a keepdays outside 1..3650 (0, -1, or 0x2710 which is 10000) turns
// deleteold off. A valid 30 keeps it on. keepdays itself never ends below 1.
TEST(SettingsProfile, KeepDaysOutOfRangeTurnsRetentionOff) {
  struct Case {
    std::vector<std::uint8_t> keepdays;
    int deleteold;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, 0}, {{0xFF, 0xFF, 0xFF, 0xFF}, 0}, {{0x10, 0x27, 0, 0}, 0}, {{30, 0, 0, 0}, 1}};
  for (const Case& c : cases) {
    CMemoryKeyStore store;
    CGeneralProfile p(store, Env());
    p.Load();
    store.SetValue(kKey, L"deleteold", ValueType::Binary, {1});
    store.SetValue(kKey, L"keepdays", ValueType::Dword, c.keepdays);
    p.Load();
    EXPECT_EQ(p.deleteold, c.deleteold) << int(c.keepdays[0]);
    EXPECT_GE(p.keepdays, 1);
  }
  // Every default is within its own range: a fresh profile loads unchanged.
  CMemoryKeyStore store;
  // Major version 5 gives capf a default of 0, so the second half of this test also covers that
  // branch. The profile is loaded twice, then compared with a profile that was never loaded; equal
  // numbers mean no default was clamped or rewritten.
  CGeneralProfile p(store, Env(L"C:\\d", 5));
  p.Load();
  p.Load();
  // Never loaded, so fresh holds only the constructor defaults.
  const CGeneralProfile fresh(store, Env(L"C:\\d", 5));
  for (const wchar_t* n : {L"autostart", L"notifycov", L"notifyfinish", L"notifyhistory", L"starthide", L"topmost",
                           L"sticksky", L"rectype", L"recside", L"amode", L"abitrate", L"asample", L"aformat",
                           L"obitrate", L"capf", L"chatreply", L"onlinereply", L"notonlinereply", L"deleteold", L"keepdays"})
    EXPECT_EQ(p.Number(n), fresh.Number(n)) << n;
}
