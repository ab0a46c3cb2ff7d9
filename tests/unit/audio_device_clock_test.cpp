#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/engine/DeviceClock.h"

namespace tovik {
namespace {

// A capture device as WASAPI reports it: packets of `frames` frames, each with its first
// frame's device position and a capture time, late by up to `jitter` (a stamp is taken when
// the engine gets to the packet); every `stepBackEvery` packets a stamp is a whole packet
// and 2 ms later still, so the next one steps back; for the first `wanderSeconds` the stamps
// run ahead as if the device were 500 ppm fast, then come back.
struct Device {
  double nominal;
  double ppm;
  int frames;
  double jitter = 0;
  int stepBackEvery = 0;
  double wanderSeconds = 0;
  double offset = 12.5;  // when its first frame was captured
  std::uint32_t seed = 1;
  std::uint64_t position = 0;
  int packets = 0;

  double Rate() const { return nominal * (1 + ppm * 1e-6); }
  double Random() {  // -1..1
    seed = seed * 1664525u + 1013904223u;
    return 2.0 * static_cast<double>(seed >> 8) / 16777216.0 - 1.0;
  }
  double TrueTime(std::uint64_t pos) const { return offset + static_cast<double>(pos) / Rate(); }
  double Stamp() {
    const double t = TrueTime(position) - offset;
    double wander = 0;
    if (wanderSeconds > 0) wander = t < wanderSeconds ? 500e-6 * t : std::max(0.0, 500e-6 * (2 * wanderSeconds - t));
    double stamp = TrueTime(position) + jitter * (Random() + 1) / 2 + wander;
    if (stepBackEvery > 0 && ++packets % stepBackEvery == 0) stamp += static_cast<double>(frames) / nominal + 0.002;
    return stamp;
  }
  // Feeds `clock` until `seconds` of the device have passed; returns the worst error of its
  // estimate of the packets' times after `from` seconds.
  double Run(CDeviceClock& clock, double seconds, double from = 0) {
    double worst = 0;
    while (TrueTime(position) - offset < seconds) {
      clock.Add(position, Stamp());
      if (TrueTime(position) - offset >= from) worst = std::max(worst, std::fabs(clock.TimeOf(position) - TrueTime(position)));
      position += static_cast<std::uint64_t>(frames);
    }
    return worst;
  }
};

// The estimate of when each frame was captured stays within a fraction of the stamps'
// scatter, and within 2 ms after 30 s even at 6 ms, with stamps that step back and a
// starting stream that wanders; the rate follows the crystal.
TEST(AudioDeviceClock, PlacesFramesWithinTwoMillisecondsWhateverTheStampsScatter) {
  struct Case {
    const char* name;
    double nominal, ppm;
    int frames;
    double jitter;
    int stepBack;
    double wander;
    double mostErrorMs;  // after 30 s
    double mostPpmOff;
  };
  const std::vector<Case> cases = {
      {"exact USB microphone, 300 ppm fast", 48000, 300, 480, 0.0001, 0, 0, 0.2, 5},
      {"loopback 100 ppm slow, 1 ms", 44100, -100, 441, 0.001, 0, 0, 0.5, 30},
      {"Bluetooth headset at 16 kHz, 3 ms, stamps stepping back", 16000, -300, 160, 0.003, 7, 0, 2.0, 80},
      {"Wine: 6 ms and a start-up wander", 48000, 50, 480, 0.006, 13, 10, 2.0, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Device d{c.nominal, c.ppm, c.frames, c.jitter, c.stepBack, c.wander};
    CDeviceClock clock;
    clock.Restart(c.nominal);
    EXPECT_FALSE(clock.Started());
    d.Run(clock, 30);
    const double worst = d.Run(clock, 600, 30);
    EXPECT_LT(worst * 1000, c.mostErrorMs);
    EXPECT_NEAR((clock.FramesPerSecond() / c.nominal - 1) * 1e6, c.ppm, c.mostPpmOff);
  }
}

// One stamp far off moves nothing much; stamps that have stepped for good are followed; a
// device that counts from 0 again starts the line over.
TEST(AudioDeviceClock, OneBadStampIsClampedAStepIsFollowedAResetStartsOver) {
  Device d{48000, 200, 480, 0.001};
  CDeviceClock clock;
  clock.Restart(48000);
  d.Run(clock, 20);
  const double before = clock.TimeOf(d.position) - d.TrueTime(d.position);
  clock.Add(d.position, d.TrueTime(d.position) + 0.5);  // half a second late
  EXPECT_LT(std::fabs(clock.TimeOf(d.position) - d.TrueTime(d.position) - before), 0.001);
  d.position += 480;
  EXPECT_LT(d.Run(clock, 25, 20.5), 0.001);

  // The stamps step 40 ms for good (a driver that re-based its clock): within 2 s the line is there.
  d.offset += 0.040;
  d.Run(clock, 27);
  EXPECT_LT(d.Run(clock, 35), 0.0015);

  // The device restarted its count.
  Device again{48000, 0, 480, 0.001};
  again.offset = d.TrueTime(d.position) + 0.5;
  EXPECT_LT(again.Run(clock, 30, 10), 0.001);
  EXPECT_NEAR(clock.FramesPerSecond(), 48000, 48000 * 100e-6);
}

TEST(AudioDeviceClock, CorrectedRatioPullsGentlyAndWithinItsBound) {
  struct Case {
    double ahead;  // samples
    double ratio;
  };
  const std::vector<Case> cases = {
      {0, 32000.0 / 48000},
      {320, 32000.0 / 48000 * (1 - 320 / (32000.0 * 10))},  // 10 ms late: 1000 ppm slower... at the bound
      {-32, 32000.0 / 48000 * (1 + 32 / (32000.0 * 10))},   // 1 ms early: 100 ppm faster
      {64000, 32000.0 / 48000 * (1 - 1e-3)},                // far: never past the bound
  };
  for (const auto& c : cases) EXPECT_NEAR(CorrectedRatio(32000, 48000, c.ahead), c.ratio, 1e-12) << c.ahead;
  EXPECT_NEAR(CorrectedRatio(32000, 48000, 64000, 20, 500), 32000.0 / 48000 * (1 - 5e-4), 1e-12);
}

}  // namespace
}  // namespace tovik
