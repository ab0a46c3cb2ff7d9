#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/CaptureRestart.h"
#include "settings/GeneralProfile.h"
#include "settings/MemoryKeyStore.h"
#include "settings/OptionsPages.h"

using namespace tovik;

namespace {

ProfileEnvironment Env() {
  return ProfileEnvironment{[] { return std::wstring(L"C:\\Docs"); }, [] { return 10; },
                            [] { return std::wstring(L"C:\\Tovik\\TovikSkypeRecorder.exe"); }};
}

struct Profile {
  CMemoryKeyStore store;
  CGeneralProfile p{store, Env()};
};

EndpointEntry Render(const wchar_t* id, const wchar_t* name) { return {id, name, EndpointFlow::Render}; }
EndpointEntry Capture(const wchar_t* id, const wchar_t* name) { return {id, name, EndpointFlow::Capture}; }

}  // namespace

// Every control of the three pages: from `before`, a click (a check box to `checked`, a
// radio button to its mark) leaves `after` in the setting, and the control shows it.
TEST(OptionsClicks, EachControlWritesItsGroupsValue) {
  struct Case { int id; bool checked; const wchar_t* setting; int before; int after; };
  const Case cases[] = {
      {1021, false, L"autostart", 1, 0},     {1021, true, L"autostart", 0, 1},
      {1029, false, L"notifycov", 1, 0},     {1030, false, L"notifyfinish", 1, 0},
      {1058, false, L"notifyhistory", 1, 0}, {1062, true, L"starthide", 0, 1},
      // The first group of the recording page is the negation of "rectype".
      {1032, true, L"rectype", 0, 1},        {1033, true, L"rectype", 1, 0},
      {1034, true, L"recside", 2, 0},        {1035, true, L"recside", 0, 1},
      {1055, true, L"recside", 0, 2},        {1081, true, L"capf", 1, 0},
      {1082, true, L"capf", 0, 1},           {1042, true, L"amode", 1, 0},
      {1043, true, L"amode", 0, 1},          {1044, true, L"amode", 0, 2},
      {1045, true, L"abitrate", 1, 0},       {1046, true, L"abitrate", 0, 1},
      {1047, true, L"abitrate", 0, 2},       {1048, true, L"abitrate", 0, 3},
      {1049, true, L"abitrate", 0, 4},       {1050, true, L"abitrate", 0, 5},
      {1051, true, L"asample", 1, 0},        {1052, true, L"asample", 0, 1},
      {1053, true, L"asample", 0, 2},        {1054, true, L"asample", 0, 3},
      {1091, true, L"aformat", 1, 0},        {1092, true, L"aformat", 0, 1},
      {1093, true, L"obitrate", 1, 0},       {1094, true, L"obitrate", 0, 1},
      {1095, true, L"obitrate", 0, 2},       {1096, true, L"obitrate", 0, 3},
      {1088, true, L"deleteold", 0, 1},      {1088, false, L"deleteold", 1, 0},
  };
  for (const Case& c : cases) {
    Profile f;
    SetNumberSetting(f.p, c.setting, c.before);
    const auto control = FindOptionControl(c.id);
    ASSERT_TRUE(control) << c.id;
    EXPECT_STREQ(control->setting, c.setting) << c.id;
    EXPECT_NE(ShowsChecked(f.p, *control), c.checked) << c.id;
    EXPECT_TRUE(WriteClick(f.p, c.id, c.checked)) << c.id;
    EXPECT_EQ(f.p.Number(c.setting), c.after) << c.id;
    EXPECT_EQ(ShowsChecked(f.p, *control), c.checked) << c.id;
  }
  Profile f;
  EXPECT_FALSE(WriteClick(f.p, 1022, true));  // the hidden check box writes nothing
  EXPECT_FALSE(WriteClick(f.p, 1036, true));  // "Open" is not a setting
}

TEST(OptionsClicks, PagesShowTheProfileAndTheAutomaticRadioForAnyNonZeroRecType) {
  Profile f;
  SetNumberSetting(f.p, L"rectype", 7);
  SetNumberSetting(f.p, L"recside", 2);
  auto checkedOf = [&](int page) {
    std::vector<int> ids;
    for (const OptionControl& c : OptionControlsOfPage(page))
      if (ShowsChecked(f.p, c)) ids.push_back(c.id);
    return ids;
  };
  // Defaults: every notice on, not hidden at start, the update check on; MP3 in stereo at
  // 64 kbit/s, 32000 Hz; Opus (when chosen) at 32 kbit/s.
  EXPECT_EQ(checkedOf(143), (std::vector<int>{1021, 1029, 1030, 1058, 1097}));
  EXPECT_EQ(checkedOf(144), (std::vector<int>{1032, 1055, 1082}));
  EXPECT_EQ(checkedOf(145), (std::vector<int>{1043, 1046, 1052, 1091, 1094}));
}

TEST(OptionsCancel, RestoresEveryValueTheDialogOpenedWith) {
  Profile f;
  f.p.sfolder = L"C:\\calls";
  f.p.defmic = L"Mic A";
  f.p.defmicID = L"{cap-a}";
  COptionsSnapshot snapshot;
  snapshot.Take(f.p);

  // What the dialog's controls write, each noted as touched.
  for (int id : {1021, 1029, 1030, 1058}) {
    WriteClick(f.p, id, false);
    snapshot.Touch(FindOptionControl(id)->setting);
  }
  for (int id : {1062, 1033, 1035, 1081, 1044, 1050, 1054, 1092, 1096}) {
    WriteClick(f.p, id, true);
    snapshot.Touch(FindOptionControl(id)->setting);
  }
  WriteClick(f.p, 1088, true);
  snapshot.Touch(L"deleteold");
  SetNumberSetting(f.p, L"keepdays", 7);
  snapshot.Touch(L"keepdays");
  f.p.sfolder = L"D:\\elsewhere";
  f.p.defmic = L"Mic B";
  f.p.defmicID = L"{cap-b}";
  f.p.defspk = L"Speakers B";
  f.p.defspkID = L"{ren-b}";
  for (const wchar_t* n : {L"sfolder", L"defmic", L"defmicID", L"defspk", L"defspkID"}) snapshot.Touch(n);

  snapshot.Restore(f.p);
  Profile fresh;
  for (const wchar_t* n : {L"autostart", L"notifycov", L"notifyfinish", L"notifyhistory", L"starthide", L"rectype",
                           L"recside", L"capf", L"amode", L"abitrate", L"asample", L"deleteold", L"keepdays",
                           L"aformat", L"obitrate"})
    EXPECT_EQ(f.p.Number(n), fresh.p.Number(n)) << n;
  EXPECT_EQ(f.p.sfolder.Get(), L"C:\\calls");
  EXPECT_EQ(f.p.defmic.Get(), L"Mic A");
  EXPECT_EQ(f.p.defmicID.Get(), L"{cap-a}");
  EXPECT_EQ(f.p.defspk.Get(), L"");
  EXPECT_EQ(f.p.defspkID.Get(), L"");
}

TEST(OptionsKeepDays, TheNumberBoxTakesOnlyWholeDaysFrom1To3650) {
  struct Case { const wchar_t* text; std::optional<int> days; };
  const Case cases[] = {{L"30", 30},          {L" 1 ", 1},           {L"3650", 3650},       {L"0", std::nullopt},
                        {L"3651", std::nullopt}, {L"", std::nullopt}, {L"-5", std::nullopt}, {L"12a", std::nullopt},
                        {L"99999999999", std::nullopt}, {L"0030", 30}};
  for (const Case& c : cases) EXPECT_EQ(KeepDaysEntered(c.text), c.days) << c.text;
}

// The MIC and SPK lists: which endpoints each holds and which entry is selected.
TEST(OptionsDeviceLists, FillRule) {
  const std::vector<EndpointEntry> endpoints = {
      Render(L"{r0}", L"Speakers"),           Render(L"{r1}", L"Headset"),
      Capture(L"{c0}", L"Microphone"),        Capture(L"{c1}", L"Headset"),
      Capture(L"{c2}", L"Microphone (USB)"),
  };
  struct Case {
    const char* what;
    std::wstring wantedMic, wantedSpeaker;
    std::size_t micSelected, speakerSelected;
    bool micMatched, speakerMatched;
  };
  const Case cases[] = {
      {"default names", L"Microphone", L"Speakers", 0, 0, true, true},
      {"saved names", L"Microphone (USB)", L"Headset", 2, 1, true, true},
      {"a name shared by both kinds picks each list's own", L"Headset", L"Headset", 1, 1, true, true},
      {"a saved name matching nothing: the first entry", L"Gone Mic", L"Gone Speakers", 0, 0, false, false},
      {"exact comparison", L"microphone", L"SPEAKERS", 0, 0, false, false},
      {"nothing wanted", L"", L"", 0, 0, false, false},
  };
  for (const Case& c : cases) {
    const DeviceLists l = BuildDeviceLists(endpoints, c.wantedMic, c.wantedSpeaker);
    EXPECT_EQ(l.mic.endpoints, (std::vector<std::size_t>{2, 3, 4})) << c.what;
    EXPECT_EQ(l.speaker.endpoints, (std::vector<std::size_t>{0, 1})) << c.what;
    EXPECT_EQ(l.mic.selected, c.micSelected) << c.what;
    EXPECT_EQ(l.speaker.selected, c.speakerSelected) << c.what;
    EXPECT_EQ(l.mic.matched.has_value(), c.micMatched) << c.what;
    EXPECT_EQ(l.speaker.matched.has_value(), c.speakerMatched) << c.what;
    if (c.micMatched) {
      EXPECT_EQ(endpoints[l.mic.endpoints[l.mic.selected]].flow, EndpointFlow::Capture) << c.what;
    }
    if (c.speakerMatched) {
      EXPECT_EQ(endpoints[l.speaker.endpoints[l.speaker.selected]].flow, EndpointFlow::Render) << c.what;
    }
  }
  const DeviceLists none = BuildDeviceLists({}, L"Microphone", L"Speakers");
  EXPECT_TRUE(none.mic.endpoints.empty());
  EXPECT_FALSE(none.mic.matched);
}

TEST(OptionsDeviceLists, DropDownIsAsWideAsItsWidestNameAndAtLeast80) {
  struct Case { std::vector<int> widths; int expected; };
  const Case cases[] = {{{}, 80}, {{30, 79}, 80}, {{80}, 80}, {{40, 212, 97}, 212}};
  for (const Case& c : cases) EXPECT_EQ(DropDownWidth(c.widths), c.expected);
}

TEST(OptionsCancel, LeavesWhatTheDialogDidNotTouch) {
  Profile f;
  f.p.capf = 0;
  COptionsSnapshot snapshot;
  snapshot.Take(f.p);
  WriteClick(f.p, 1035, true);  // "Only record my side"
  snapshot.Touch(L"recside");
  f.p.capf = 1;                 // the capture fallback, meanwhile
  f.p.defmicID = L"{followed}";  // Skype's device, followed meanwhile
  snapshot.Restore(f.p);
  EXPECT_EQ(f.p.recside.Get(), 0);
  EXPECT_EQ(f.p.capf.Get(), 1);
  EXPECT_EQ(f.p.defmicID.Get(), L"{followed}");
}

// A device chosen in the options, driven step by step: 'c' a microphone chosen, 'k' a
// speaker chosen, 'b' Cancel after the dialog touched the microphone, 'n' Cancel of a
// dialog that touched no device. The log is what the program did: m the microphone's
// capture moved, s the speaker's. Nothing stops, and nothing asks for a restart.
TEST(OptionsDeviceRestart, TheSideMovesAtOnceAndCancelMovesItBack) {
  struct Case {
    const char* steps;
    const char* log;
  } const cases[] = {
      {"c", "m"},        // moved at once
      {"k", "s"},        // the speaker alone
      {"cb", "mm"},      // Cancel: moved back
      {"ck", "ms"},      // both sides, each once
      {"n", ""},         // Cancel of a dialog that changed nothing
      {"cbc", "mmm"},    // a change after the Cancel moves it again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    std::string log;
    struct Captures : IRestartableCaptures {
      std::string& log;
      explicit Captures(std::string& l) : log(l) {}
      void DeviceChosen(EndpointFlow flow) override { log += flow == EndpointFlow::Capture ? 'm' : 's'; }
    } captures{log};
    CCaptureRestart restart(captures);
    for (const char* s = c.steps; *s; ++s) {
      if (*s == 'c') restart.DeviceChanged(EndpointFlow::Capture);
      else if (*s == 'k') restart.DeviceChanged(EndpointFlow::Render);
      else if (*s == 'b' || *s == 'n') restart.Cancelled(*s == 'b', false);
    }
    EXPECT_EQ(log, c.log);
  }
}
