// The remote side from the call's own program: which source a recording takes, when a
// process loopback is blind, and the side as its capture session runs it over the WASAPI
// model (process loopback, session meter and endpoints), into the mixer and one file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "audio/input/RemoteSource.h"
#include "device_session_rig.h"

namespace tovik {
namespace {

using namespace tovik_test;

ModelDevice Device(std::wstring id, bool render, int rate) {
  ModelDevice d;
  d.id = std::move(id);
  d.render = render;
  d.rate = rate;
  return d;
}

// The remote side of a recording as the program sets it up for a call of the program of
// process 4242: its source chosen, its switch notice and its session's notices kept.
struct RemoteRecording {
  RemoteRecording(SessionRig& rig, ModelProcessLoopback& programs)
      : remote(rig.speakerEndpoints, &programs, &programs, ChooseRemoteSource({4242, L"C:\\Apps\\Call.exe"}, 22631, true),
               [this](const std::wstring& text) { told.push_back(text); }) {
    programs.endpoints = &rig.speakerEndpoints;
    rig.speakerSource = &remote;
    rig.speakerNotify = remote.WrapNotify([this](const CaptureChange& change) { sessionTold.push_back(change); });
  }
  std::vector<std::wstring> told;
  std::vector<CaptureChange> sessionTold;
  CRemoteSideEndpoints remote;
};

// Records both sides for the rig's time and checks the remote side's file: one file as
// long as the call, loud (ms) where the call was heard, quiet where it was not.
void RecordAndCheckTheRemoteSide(SessionRig& rig, double seconds, const std::vector<std::pair<int, int>>& loud,
                                 const std::vector<std::pair<int, int>>& quiet) {
  rig.settings.side = static_cast<int>(DeviceMode::Both);
  rig.Record();
  rig.Run();
  rig.mixer.StopOutput();
  Samples all;
  for (const auto& b : rig.writer.blocks) all.insert(all.end(), b.begin(), b.end());
  const std::size_t frames = all.size() / 2;
  EXPECT_NEAR(static_cast<double>(frames), seconds * 32000.0, 1280) << "one file with the call's whole time";
  ASSERT_GT(static_cast<double>(frames), (seconds - 0.1) * 32000.0);
  for (const auto& [from, to] : loud)
    EXPECT_GT(Rms(all, 2, 1, static_cast<std::size_t>(from) * 32u, static_cast<std::size_t>(to - from) * 32u), 15000)
        << from << "-" << to << " ms";
  for (const auto& [from, to] : quiet)
    EXPECT_LT(Rms(all, 2, 1, static_cast<std::size_t>(from) * 32u, static_cast<std::size_t>(to - from) * 32u), 100.0)
        << from << "-" << to << " ms";
}

TEST(AudioRemoteSource, TheCallsOwnProgramWhereWindowsHasProcessLoopback) {
  struct Case {
    const char* what;
    CallProcess program;
    std::uint32_t build;
    bool canActivate;
    RemoteSourceKind kind;
  };
  const CallProcess teams{4242, L"C:\\Program Files\\WindowsApps\\MSTeams_1_x64__8wekyb3d8bbwe\\ms-teams.exe"};
  const Case cases[] = {
      {"Windows 11", teams, 22631, true, RemoteSourceKind::ProcessLoopback},
      {"the first documented build", teams, kProcessLoopbackDocumentedBuild, true, RemoteSourceKind::ProcessLoopback},
      {"Windows 10 2004, known to work", teams, 19041, true, RemoteSourceKind::ProcessLoopback},
      {"Windows 10 1909", teams, 18363, true, RemoteSourceKind::EndpointLoopback},
      {"no activation call (Wine)", teams, 19045, false, RemoteSourceKind::EndpointLoopback},
      {"the Start button: no program", {}, 22631, true, RemoteSourceKind::EndpointLoopback},
  };
  for (const Case& c : cases) {
    const RemoteSource s = ChooseRemoteSource(c.program, c.build, c.canActivate);
    EXPECT_EQ(s.kind, c.kind) << c.what;
    EXPECT_EQ(s.processId, c.kind == RemoteSourceKind::ProcessLoopback ? c.program.processId : 0u) << c.what;
  }
}

TEST(AudioRemoteSource, BlindOnlyAfterTwoSecondsOfZerosWhileTheProgramShowsSound) {
  // Each 100 ms: whether the loopback's packet was all zeros, and the program's meter.
  struct Case {
    const char* what;
    std::vector<std::pair<bool, float>> steps;
    int blindAtStep;  // -1: never
  };
  auto repeat = [](int n, bool zero, float peak) { return std::vector<std::pair<bool, float>>(n, {zero, peak}); };
  auto join = [](std::vector<std::pair<bool, float>> a, const std::vector<std::pair<bool, float>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"zeros while the meter shows sound", repeat(40, true, 0.3f), 21},
      {"nothing at all before the program sounds: two seconds from its first sound",
       join(repeat(15, true, 0.0f), repeat(25, true, 0.3f)), 36},
      {"zeros while the program is quiet too", repeat(40, true, 0.0f), -1},
      {"low but real sound through the loopback", repeat(40, false, 0.002f), -1},
      {"a meter that shows sound for under a second of the zeros", join(repeat(12, true, 0.0f), repeat(8, true, 0.3f)),
       -1},
      {"real sound, then zeros while the meter shows sound", join(repeat(10, false, 0.3f), repeat(30, true, 0.3f)), 30},
      {"a meter just above the threshold is sound", repeat(40, true, 0.0015f), 21},
  };
  for (const Case& c : cases) {
    CBlindLoopbackWatch watch(0);
    int blindAt = -1;
    for (std::size_t i = 0; i < c.steps.size() && blindAt < 0; ++i) {
      const std::uint64_t now = 100 * (i + 1);
      watch.OnPacket(c.steps[i].first, now);
      watch.OnMeterPeak(c.steps[i].second, now);
      if (watch.Blind(now)) blindAt = static_cast<int>(i + 1);
    }
    EXPECT_EQ(blindAt, c.blindAtStep) << c.what;
  }
}

// The remote side of a recording over 6 s: the speakers' whole mix plays something from
// 0.5 s on (a notification, music), the call's program from 1 s to 5 s.
TEST(AudioRemoteSource, TheRemoteSideAsTheRecordingCapturesIt) {
  struct Case {
    const char* what;
    bool blind;
    bool programGone;  // the process loopback cannot be opened
    std::vector<std::pair<std::int64_t, std::int64_t>> programPlays;
    // Where the remote side must carry sound, and where it must be silent (ms).
    std::vector<std::pair<int, int>> loud, quiet;
    int processOpens;
    std::vector<std::wstring> endpointOpens;
    std::vector<std::wstring> told;
  };
  const std::wstring switched = CRemoteSideEndpoints::SwitchText(L"Name of headset");
  const Case cases[] = {
      {"only the program's own sound", false, false, {{kSecondNs, 5 * kSecondNs}},
       {{1100, 4900}}, {{0, 950}, {5100, 6000}}, 1, {}, {}},
      {"a program quiet for two seconds keeps its place in time", false, false,
       {{kSecondNs, 2 * kSecondNs}, {4 * kSecondNs, 5 * kSecondNs}},
       {{1100, 1900}, {4100, 4900}}, {{0, 950}, {2100, 3900}, {5100, 6000}}, 1, {}, {}},
      {"a blind process loopback moves once to the endpoint the program plays to", true, false,
       {{kSecondNs, 5 * kSecondNs}}, {{3300, 4900}}, {{0, 2900}, {5100, 6000}}, 1, {L"headset"}, {switched}},
      {"no process loopback to be had: the speakers' loopback as before", false, true,
       {{kSecondNs, 5 * kSecondNs}}, {{600, 5900}}, {{0, 450}}, 1, {L""}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelClock clock;
    clock.tickNs = 0;
    clock.stopAt = 6 * kSecondNs;
    SessionRig rig(clock);
    rig.micEndpoints.Add(Device(L"mic", false, 48000));
    rig.micEndpoints.defaultId = L"mic";
    ModelDevice speakers = Device(L"speakers", true, 32000);
    speakers.playing = {{kSecondNs / 2, 6 * kSecondNs}};
    rig.speakerEndpoints.Add(speakers);
    ModelDevice headset = Device(L"headset", true, 32000);
    headset.playing = c.programPlays;  // the program plays to the headset, not the default
    rig.speakerEndpoints.Add(headset);
    rig.speakerEndpoints.defaultId = L"speakers";

    ModelProcessLoopback programs(clock);
    ModelDevice program = Device(L"", true, 32000);
    program.playing = c.programPlays;
    program.blind = c.blind;
    if (c.programGone) program.removedAt = 0;
    programs.Add(4242, program, L"headset");
    RemoteRecording recording(rig, programs);
    RecordAndCheckTheRemoteSide(rig, 6, c.loud, c.quiet);
    const auto& told = recording.told;
    const auto& sessionTold = recording.sessionTold;
    EXPECT_EQ(programs.opens, c.processOpens);
    std::vector<std::wstring> opened;
    for (const auto& o : rig.speakerEndpoints.opens) opened.push_back(o.at == 0 && o.id == L"speakers" ? L"" : o.id);
    EXPECT_EQ(opened, c.endpointOpens);
    EXPECT_EQ(told, c.told);
    EXPECT_TRUE(sessionTold.empty()) << "the switch is told once, in its own words";
  }
}

// The chosen process is not the one that plays the call (a copy or a helper the choice
// could not see): its process loopback gives nothing and its sessions show nothing, while
// the call plays on the default speakers. Over 16 s, the speakers' meter the only witness.
TEST(AudioRemoteSource, ATreeThatHearsNothingWhileItsEndpointPlaysMovesThereAfterTenSeconds) {
  using Stretches = std::vector<std::pair<std::int64_t, std::int64_t>>;
  const Stretches never = {{0, 0}};
  struct Case {
    const char* what;
    Stretches treePlays;      // what the chosen process tree plays
    std::wstring sessionsOn;  // where its sessions show it playing ("": it has none)
    Stretches speakersPlay;   // everything the default speakers play
    std::vector<std::pair<int, int>> loud, quiet;  // the remote side (ms)
    std::vector<std::wstring> endpointOpens;
  };
  const Case cases[] = {
      {"the wrong tree: moved 10 s after the speakers' first sound, told once", never, L"",
       {{kSecondNs, 16 * kSecondNs}}, {{11300, 15900}}, {{0, 10900}}, {L"speakers"}},
      {"the wrong tree while the speakers play nothing either: kept", never, L"", never, {}, {{0, 16000}}, {}},
      {"the right tree with pauses shorter than 10 s, other sound on the speakers throughout: kept",
       {{kSecondNs, 3 * kSecondNs}, {9 * kSecondNs, 11 * kSecondNs}}, L"speakers", {{0, 16 * kSecondNs}},
       {{1100, 2900}, {9100, 10900}}, {{0, 950}, {3100, 8900}, {11100, 16000}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelClock clock;
    clock.tickNs = 0;
    clock.stopAt = 16 * kSecondNs;
    SessionRig rig(clock);
    rig.micEndpoints.Add(Device(L"mic", false, 48000));
    rig.micEndpoints.defaultId = L"mic";
    ModelDevice speakers = Device(L"speakers", true, 32000);
    speakers.playing = c.speakersPlay;
    rig.speakerEndpoints.Add(speakers);
    rig.speakerEndpoints.defaultId = L"speakers";

    ModelProcessLoopback programs(clock);
    ModelDevice tree = Device(L"", true, 32000);
    tree.playing = c.treePlays;
    programs.Add(4242, tree, c.sessionsOn);
    RemoteRecording recording(rig, programs);
    RecordAndCheckTheRemoteSide(rig, 16, c.loud, c.quiet);
    const auto& told = recording.told;
    const auto& sessionTold = recording.sessionTold;
    EXPECT_EQ(programs.opens, 1);
    std::vector<std::wstring> opened;
    for (const auto& o : rig.speakerEndpoints.opens) opened.push_back(o.id);
    EXPECT_EQ(opened, c.endpointOpens);
    EXPECT_EQ(told, c.endpointOpens.empty() ? std::vector<std::wstring>{}
                                            : std::vector<std::wstring>{CRemoteSideEndpoints::SwitchText(L"Name of speakers")});
    EXPECT_TRUE(sessionTold.empty()) << "the switch is told once, in its own words";
  }
}

}  // namespace
}  // namespace tovik
