#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "device_session_rig.h"

namespace tovik {
namespace {

using namespace tovik_test;

// Two capture devices on their own crystals, captured as the program runs them (each side's
// session on its thread) into the mixer, on the model's virtual clock. Each side's output is
// set against the time its last frame was captured: the two must stay together, and the
// mixer's queues never fill (a full queue writes its side alone, and the other side gets a
// hole).
struct DriftCase {
  const char* name;
  ModelDevice mic;
  ModelDevice speaker;
  int minutes;
  std::int64_t stepNs;  // how often the sides are compared
  double mostApartMs;
};

class AudioDeviceDrift : public testing::TestWithParam<DriftCase> {};

TEST_P(AudioDeviceDrift, SidesStayOnOneTimeLine) {
  const DriftCase& c = GetParam();
  ModelClock clock;
  clock.tickNs = 0;
  clock.stopAt = static_cast<std::int64_t>(c.minutes) * 60 * kSecondNs;
  SessionRig rig(clock);
  rig.writer.keep = false;
  rig.micEndpoints.Add(c.mic);
  rig.micEndpoints.defaultId = c.mic.id;
  rig.speakerEndpoints.Add(c.speaker);
  rig.speakerEndpoints.defaultId = c.speaker.id;
  // The remote-side mode pairs both sides by count as a call does, without the canceller's cost.
  rig.settings.side = kDeviceModeRemote;
  rig.control.SetRecording(true);

  double worstApartMs = 0, fullestQueue = 0;
  rig.Run([&] {
    const ModelStream* micStream = rig.micEndpoints.last;
    const ModelStream* speakerStream = rig.speakerEndpoints.last;
    if (micStream == nullptr || speakerStream == nullptr) return;
    // Pairs written, plus what each side has queued (the capture threads are held: the
    // output's writer thread catches up).
    rig.output.Drain();
    const double pairs = static_cast<double>(rig.writer.bytes) / 4;
    const double micOut = pairs + rig.mixer.MicQueue().Count() / 2.0;
    const double speakerOut = pairs + rig.mixer.SpeakerQueue().Count() / 2.0;
    const double micTime = static_cast<double>(micStream->ReadEndTime()) / 1e9;
    const double speakerTime = static_cast<double>(speakerStream->ReadEndTime()) / 1e9;
    const double apartMs = ((micOut - 32000 * micTime) - (speakerOut - 32000 * speakerTime)) / 32.0;
    worstApartMs = std::max(worstApartMs, std::fabs(apartMs));
    fullestQueue =
        std::max<double>(fullestQueue, std::max(rig.mixer.MicQueue().Count(), rig.mixer.SpeakerQueue().Count()));
  }, c.stepNs);
  std::printf("%s: sides at most %.2f ms apart, fullest queue %.0f of %d bytes\n", c.name, worstApartMs, fullestQueue,
              CDeviceMixer::kQueueBytes);
  // One stream each for the whole run, and nothing lost.
  EXPECT_EQ(rig.micEndpoints.opens.size(), 1u);
  EXPECT_EQ(rig.speakerEndpoints.opens.size(), 1u);
  EXPECT_EQ(rig.micEndpoints.lostFrames + rig.speakerEndpoints.lostFrames, 0u);
  EXPECT_LE(worstApartMs, c.mostApartMs);
  // No side ever waited on a full queue: it was never written alone.
  EXPECT_LT(fullestQueue, CDeviceMixer::kQueueBytes - 2 * 1280);
  // Everything captured was written in pairs, within a block of the call's length.
  rig.output.Drain();
  EXPECT_NEAR(static_cast<double>(rig.writer.bytes) / 4, 32000.0 * 60 * c.minutes, 1280);
}

ModelDevice Device(const wchar_t* id, bool render, int rate, double ppm) {
  ModelDevice d;
  d.id = id;
  d.render = render;
  d.rate = rate;
  d.ppm = ppm;
  return d;
}

// Timestamps that scatter by a millisecond and crystals that wander by 3 ppm, for an hour:
// the side's target grows packet by packet, so the rate known now is never applied again
// to every frame since the stream opened (which moved a side by the wander times the
// stream's age).
DriftCase Wandering() {
  DriftCase c{"an_hour_of_jitter_and_wander", Device(L"mic", false, 48000, 40), Device(L"speaker", true, 44100, -20), 60,
              kSecondNs, 2.0};
  c.mic.jitterNs = c.speaker.jitterNs = kMsNs;
  c.mic.wanderPpm = 3;
  c.speaker.wanderPpm = -3;
  c.mic.wanderPeriodS = 1200;
  c.speaker.wanderPeriodS = 900;
  c.mic.periodUs = c.speaker.periodUs = 20000;
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, AudioDeviceDrift,
    testing::Values(DriftCase{"usb_mic_and_laptop_speakers", Device(L"mic", false, 48000, 300),
                              Device(L"speaker", true, 44100, -100), 60, 10 * kMsNs, 5.0},
                    DriftCase{"headset_slow_speakers_fast", Device(L"mic", false, 16000, -250),
                              Device(L"speaker", true, 48000, 50), 20, 10 * kMsNs, 5.0},
                    Wandering()),
    [](const testing::TestParamInfo<DriftCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovik
