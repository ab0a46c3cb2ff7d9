// A side that records nothing but digital silence, as the program captures it: each side's
// session and packet path on their own threads over the WASAPI model, into the mixer.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "audio/input/SilentSide.h"
#include "device_session_rig.h"

namespace tovik {
namespace {

using namespace tovik_test;

struct SilentCase {
  const char* name;
  std::vector<std::pair<std::int64_t, std::int64_t>> micZeros, speakerZeros;
  bool micQuiet;
  int side;  // "recside"
  std::vector<std::pair<std::int64_t, std::int64_t>> recordings;  // [from, to)
  std::int64_t runNs;
  std::vector<CaptureSideId> told;
};

// The notice comes once per recording for a side of zeros lasting 10 s, whenever in the
// call they begin; never for a faint but real sound, for zeros broken by sound, for a side
// that is not recorded, or outside a recording. The recording goes on either way.
TEST(AudioSilentSide, TenSecondsOfZerosAreToldOncePerRecording) {
  using S = CaptureSideId;
  const std::int64_t s = kSecondNs;
  const SilentCase cases[] = {
      {"a microphone muted from the start", {{0, 13 * s}}, {}, false, 0, {{0, 13 * s}}, 13 * s, {S::Mic}},
      {"a microphone muted mid-call, for long", {{3 * s, 27 * s}}, {}, false, 0, {{0, 27 * s}}, 27 * s, {S::Mic}},
      {"a remote side of zeros", {}, {{0, 13 * s}}, false, 0, {{0, 13 * s}}, 13 * s, {S::Speaker}},
      {"a faint but real microphone", {}, {}, true, 0, {{0, 13 * s}}, 13 * s, {}},
      {"zeros broken by sound", {{0, 8 * s}, {9 * s, 17 * s}}, {}, false, 0, {{0, 17 * s}}, 17 * s, {}},
      {"zeros on the side not recorded", {}, {{0, 13 * s}}, false, 1, {{0, 13 * s}}, 13 * s, {}},
      {"zeros outside a recording (the options' preview)", {{0, 13 * s}}, {}, false, 0, {}, 13 * s, {}},
      {"two recordings of a muted microphone", {{0, 25 * s}}, {}, false, 0, {{0, 12 * s}, {13 * s, 25 * s}}, 25 * s,
       {S::Mic, S::Mic}},
  };
  for (const SilentCase& c : cases) {
    SCOPED_TRACE(c.name);
    ModelClock clock;
    clock.tickNs = 0;
    clock.stopAt = c.runNs;
    SessionRig rig(clock);
    ModelDevice mic{L"mic", false, 48000, 0, 10000};
    mic.zeros = c.micZeros;
    mic.quiet = c.micQuiet;
    rig.micEndpoints.Add(mic);
    rig.micEndpoints.defaultId = L"mic";
    ModelDevice speakers{L"speakers", true, 32000, 0, 10000};
    speakers.zeros = c.speakerZeros;
    rig.speakerEndpoints.Add(speakers);
    rig.speakerEndpoints.defaultId = L"speakers";
    rig.settings.side = c.side;
    std::mutex lock;
    std::vector<CaptureSideId> told;
    rig.controller.SetSilentSideHook([&](CaptureSideId side) {
      std::lock_guard<std::mutex> hold(lock);
      told.push_back(side);
    });
    for (const auto& r : c.recordings) {
      clock.At(r.first, [&rig] { rig.Record(); });
      clock.At(r.second, [&rig] { rig.control.SetRecording(false); });
    }
    rig.Run();
    rig.mixer.StopOutput();
    EXPECT_EQ(told, c.told);
    if (c.recordings.size() == 1) {
      // The recording went on to its end, the zeros in it.
      std::size_t samples = 0;
      for (const auto& b : rig.writer.blocks) samples += b.size();
      const std::int64_t ns = c.recordings[0].second - c.recordings[0].first;
      EXPECT_NEAR(static_cast<double>(samples / 2), 32000.0 * static_cast<double>(ns) / s, 1280);
    }
  }
}

// Windows refuses the microphone (its access for desktop programs is off): the user is told
// so at once, with the setting to change, and only once while the side tries again every
// second; the recording goes on with the remote side.
TEST(AudioSilentSide, ARefusedMicrophoneIsToldWithTheSettingToChange) {
  ModelClock clock;
  clock.tickNs = 0;
  clock.stopAt = 5 * kSecondNs;
  SessionRig rig(clock);
  ModelDevice mic{L"mic", false, 48000, 0, 10000};
  mic.refused = true;
  rig.micEndpoints.Add(mic);
  rig.micEndpoints.defaultId = L"mic";
  rig.speakerEndpoints.Add({L"speakers", true, 32000, 0, 10000});
  rig.speakerEndpoints.defaultId = L"speakers";
  rig.Record();
  rig.Run();
  rig.mixer.StopOutput();
  ASSERT_EQ(rig.told.size(), 1u);
  EXPECT_EQ(rig.told[0].kind, CaptureChange::Kind::Refused);
  const std::wstring text = CaptureChangeText(true, rig.told[0]);
  EXPECT_NE(text.find(L"Settings, Privacy, Microphone"), std::wstring::npos);
  EXPECT_GE(rig.micEndpoints.opens.size(), 4u) << "tried again every second";
  Samples all;
  for (const auto& b : rig.writer.blocks) all.insert(all.end(), b.begin(), b.end());
  EXPECT_GT(all.size() / 2, 4u * 32000) << "the remote side is written alone";
}

// The devices open when the recording starts, with its flag already up: the file starts
// with the recording and the first audio lies where it came, after the time the endpoint
// takes to start (Wine's streams: up to a few hundred milliseconds).
TEST(AudioSilentSide, DevicesOpenedForTheRecordingPutItsFirstAudioInPlace) {
  for (std::int64_t delayMs : {0, 40, 250}) {
    SCOPED_TRACE(delayMs);
    ModelClock clock;
    clock.tickNs = kWindowsTickNs;
    clock.stopAt = 2 * kSecondNs;
    SessionRig rig(clock);
    ModelDevice mic{L"mic", false, 48000, 0, 10000};
    mic.startDelay = delayMs * kMsNs;
    rig.micEndpoints.Add(mic);
    rig.micEndpoints.defaultId = L"mic";
    rig.speakerEndpoints.Add({L"speakers", true, 32000, 0, 10000});
    rig.speakerEndpoints.defaultId = L"speakers";
    rig.Record();  // as the recording's start raises it, then opens
    rig.Run();
    rig.mixer.StopOutput();
    Samples all;
    for (const auto& b : rig.writer.blocks) all.insert(all.end(), b.begin(), b.end());
    std::size_t first = all.size() / 2;
    for (std::size_t i = 0; i < all.size() / 2; ++i)
      if (all[2 * i] != 0) {
        first = i;
        break;
      }
    // Within a packet and a resampler's delay of where it came.
    EXPECT_NEAR(static_cast<double>(first) / 32, static_cast<double>(delayMs), 25.0);
    EXPECT_NEAR(static_cast<double>(all.size() / 2), 2 * 32000.0, 1280) << "the file is the recording's time";
  }
}

}  // namespace
}  // namespace tovik
