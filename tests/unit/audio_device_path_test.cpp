#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "device_session_rig.h"

namespace tovik {
namespace {

using namespace tovik_test;

// The remote side through the speakers' loopback, as the program captures it: every channel
// of the mix counts, and the side's time line holds whether the endpoint's keep-alive stream
// opens and its event comes or not.
TEST(AudioDevicePath, TheRemoteSideThroughTheLoopback) {
  struct Case {
    const char* name;
    int channels;
    unsigned voiceChannels;
    bool keepAliveFails;
    bool noEvents;
    double leastRms;  // of the remote side while it plays
  };
  const Case cases[] = {
      {"a 6-channel mix with the voice on the right channels only", 6, 0x30, false, false, 15000},
      // Half the level, as a stereo pair's mono mix gives it, where the first channel alone
      // gave nothing.
      {"a stereo mix with the voice on the right", 2, 0x2, false, false, 7000},
      {"the keep-alive stream cannot be opened", 1, 0x1, true, false, 15000},
      {"an event-driven loopback that gets no events (before Windows 10 1703)", 2, 0x3, false, true, 15000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelClock clock;
    clock.tickNs = 0;
    clock.stopAt = 6 * kSecondNs;
    SessionRig rig(clock);
    rig.micEndpoints.Add({L"mic", false, 48000, 0, 10000});
    rig.micEndpoints.defaultId = L"mic";
    ModelDevice speakers{L"speakers", true, 32000, 0, 10000};
    speakers.channels = c.channels;
    speakers.voiceChannels = c.voiceChannels;
    speakers.keepAliveFails = c.keepAliveFails;
    speakers.noEvents = c.noEvents;
    // Something plays from 1 s to 5 s.
    speakers.playing = {{kSecondNs, 5 * kSecondNs}};
    rig.speakerEndpoints.Add(speakers);
    rig.speakerEndpoints.defaultId = L"speakers";
    rig.settings.side = static_cast<int>(DeviceMode::Both);
    rig.Record();
    long long wakes = 0;
    rig.Run([&] { wakes = clock.wakes; }, kSecondNs);
    rig.mixer.StopOutput();

    Samples all;
    for (const auto& b : rig.writer.blocks) all.insert(all.end(), b.begin(), b.end());
    const std::size_t frames = all.size() / 2;
    // The call's time, within a block.
    EXPECT_NEAR(static_cast<double>(frames), 6 * 32000.0, 1280);
    // The remote side (right) carries the mix's samples (a sawtooth of RMS about 18,500)
    // while it plays, and silence before.
    ASSERT_GT(frames, 5 * 32000u);
    EXPECT_GT(Rms(all, 2, 1, 2 * 32000, 2 * 32000), c.leastRms);
    EXPECT_LT(Rms(all, 2, 1, 0, 28000), 100.0);
    // No spinning: a wait or two per packet at most.
    EXPECT_LT(clock.wakes, 6 * 2 * 200);
  }
}

}  // namespace
}  // namespace tovik
