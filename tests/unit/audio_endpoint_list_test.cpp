/*
 * Tests the endpoint list against in-memory fakes: a fixed source of render and capture endpoints,
 * a settings map and a config map. Each test builds a ListRig and calls Fill first, then checks
 * entries, name lookups, chosen and default IDs, and device following through the list's public
 * calls. The fakes keep what the list writes, so the assertions read their maps directly.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "audio/input/EndpointList.h"

namespace tovik {
namespace {

// Enumerate appends to out rather than replacing it, and reports failure only for capture when
// captureFails is set; ReadDefault always succeeds.
struct FixedSource : IEndpointSource {
  std::vector<EndpointEntry> render, capture;
  bool captureFails = false;
  EndpointEntry defaultRender, defaultCapture;
  bool Enumerate(EndpointFlow flow, std::vector<EndpointEntry>& out) override {
    const auto& list = flow == EndpointFlow::Render ? render : capture;
    out.insert(out.end(), list.begin(), list.end());
    // The capture entries are appended before the failure is reported.
    return !(flow == EndpointFlow::Capture && captureFails);
  }
  bool ReadDefault(EndpointFlow flow, EndpointEntry& out) override {
    out = flow == EndpointFlow::Render ? defaultRender : defaultCapture;
    return true;
  }
};

// A name never set reads back as empty text.
struct MapSettings : IEndpointSettings {
  std::map<std::wstring, std::wstring> values;
  std::wstring GetText(const wchar_t* name) const override {
    auto it = values.find(name);
    return it == values.end() ? L"" : it->second;
  }
  void SetText(const wchar_t* name, const std::wstring& v) override { values[name] = v; }
};

// Only records writes, so the tests can look up "IDA" and "IDB" afterwards.
struct MapConfig : IConfigValueWriter {
  std::map<std::wstring, std::wstring> values;
  void WriteString(const wchar_t* name, const std::wstring& v) override { values[name] = v; }
};

struct ListRig {
  ListRig() {
    // A headset whose render and capture endpoints share one name.
    source.render = {{L"{r1}", L"Speakers", {}}, {L"{r2}", L"Headset", {}}};
    // "HEADSET" differs in case from the render side's "Headset", so lookups by name must ignore
    // case to find either.
    source.capture = {{L"{c1}", L"HEADSET", {}}, {L"{c2}", L"Line In", {}}};
    source.defaultRender = {L"{r1}", L"Speakers", EndpointFlow::Render};
    source.defaultCapture = {L"{c2}", L"Line In", EndpointFlow::Capture};
  }
  FixedSource source;
  MapSettings settings;
  MapConfig config;
  // Declared after the fakes it is built from, so member initialization constructs them first.
  CEndpointList list{source, settings, config};
};

TEST(AudioEndpointList, EachSideKeepsToItsOwnKindOfEndpoint) {
  ListRig rig;
  rig.list.Fill();
  // Two render entries come first, then two capture entries; index 4 is past the end.
  ASSERT_EQ(rig.list.Count(), 4u);
  EndpointEntry e;
  ASSERT_TRUE(rig.list.EntryAt(1, e));
  EXPECT_EQ(e.id, L"{r2}");
  EXPECT_EQ(e.flow, EndpointFlow::Render);
  ASSERT_TRUE(rig.list.EntryAt(2, e));
  EXPECT_EQ(e.flow, EndpointFlow::Capture);
  EXPECT_FALSE(rig.list.EntryAt(4, e));

  std::wstring id;
  ASSERT_TRUE(rig.list.FindIdByName(L"headset", EndpointFlow::Capture, id));
  EXPECT_EQ(id, L"{c1}");
  ASSERT_TRUE(rig.list.FindIdByName(L"headset", EndpointFlow::Render, id));
  EXPECT_EQ(id, L"{r2}");
  // "Line In" exists only as a capture endpoint, so a render lookup fails.
  EXPECT_FALSE(rig.list.FindIdByName(L"Line In", EndpointFlow::Render, id));

  // The defaults become the chosen names; their IDs go to "IDA" and "IDB".
  EXPECT_EQ(rig.settings.values[L"defmic"], L"Line In");
  EXPECT_EQ(rig.settings.values[L"defspk"], L"Speakers");
  EXPECT_EQ(rig.config.values[L"IDA"], L"{c2}");
  EXPECT_EQ(rig.config.values[L"IDB"], L"{r1}");
  // The name resolves to the capture ID {c1}, which replaces the default's ID under "IDA".
  rig.list.SetMicName(L"Headset");
  EXPECT_EQ(rig.config.values[L"IDA"], L"{c1}");
  EXPECT_EQ(rig.list.GetMicName(), L"Headset");
}

TEST(AudioEndpointList, ChosenIdsWinOverTheDefaults) {
  ListRig rig;
  rig.list.Fill();
  std::wstring id;
  ASSERT_TRUE(rig.list.GetMicId(id));
  EXPECT_EQ(id, L"{c2}");  // "defmicID" empty: the default capture endpoint
  // Nothing chosen: the capture follows whatever the default is, not the start-up one.
  EXPECT_FALSE(rig.list.GetChosenMicId(id));
  EXPECT_FALSE(rig.list.GetChosenSpeakerId(id));
  EXPECT_TRUE(rig.list.SetMicId(L"{c1}"));
  // Despite the false return, the ID is kept as given, case included, as the checks that follow
  // show.
  EXPECT_FALSE(rig.list.SetMicId(L"{C1}"));
  ASSERT_TRUE(rig.list.GetMicId(id));
  EXPECT_EQ(id, L"{C1}");
  EXPECT_EQ(rig.settings.values[L"defmicID"], L"{C1}");
  ASSERT_TRUE(rig.list.GetChosenMicId(id));
  EXPECT_EQ(id, L"{C1}");
  // Even with a false return, {r1} becomes the chosen speaker ID.
  EXPECT_FALSE(rig.list.SetSpeakerId(L"{r1}"));
  ASSERT_TRUE(rig.list.GetChosenSpeakerId(id));
  EXPECT_EQ(id, L"{r1}");

  ListRig none;
  // A fresh source with no entries whose capture enumeration fails.
  none.source = FixedSource{};
  none.source.captureFails = true;
  none.list.Fill();  // entries before a failure stay; nothing to choose
  EXPECT_EQ(none.list.Count(), 0u);
  EXPECT_FALSE(none.list.GetSpeakerId(id));
}

// Skype names the devices it uses; each side follows only an endpoint of its own kind, and
// says whether its capture must be restarted on the new one.
TEST(AudioEndpointList, SkypesDevicesAreFollowedByName) {
  // The flow asked, the name given, whether FollowDevice reports a change, and the mic and speaker
  // IDs expected afterwards.
  struct Case {
    const char* name;
    EndpointFlow flow;
    const wchar_t* device;
    bool changed;
    const wchar_t* micId;
    const wchar_t* speakerId;
  };
  const std::vector<Case> cases = {
      {"the headset's microphone, not its speaker", EndpointFlow::Capture, L"headset", true, L"{c1}", L"{r1}"},
      {"the headset's speaker, not its microphone", EndpointFlow::Render, L"Headset", true, L"{c2}", L"{r2}"},
      {"the device in use already", EndpointFlow::Capture, L"line in", false, L"{c2}", L"{r1}"},
      {"a name the list does not hold", EndpointFlow::Render, L"USB Speakers", false, L"{c2}", L"{r1}"},
      {"a capture name asked as a speaker", EndpointFlow::Render, L"Line In", false, L"{c2}", L"{r1}"},
      {"no name", EndpointFlow::Capture, L"", false, L"{c2}", L"{r1}"},
  };
  for (const Case& c : cases) {
    // A fresh rig per case, so one case's follow never carries into the next.
    ListRig rig;
    rig.list.Fill();
    EXPECT_EQ(rig.list.FollowDevice(c.flow, c.device), c.changed) << c.name;
    std::wstring mic, speaker;
    rig.list.GetMicId(mic);
    rig.list.GetSpeakerId(speaker);
    EXPECT_EQ(mic, c.micId) << c.name;
    EXPECT_EQ(speaker, c.speakerId) << c.name;
  }
}

}  // namespace
}  // namespace tovik
