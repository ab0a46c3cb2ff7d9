#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/engine/ClockDrift.h"

namespace tovik {
namespace {

// A capture device as WASAPI reports it: packets of `frames` frames, each with its first
// frame's device position and a capture time on the common clock, late by up to `jitter`
// seconds (the time a packet is stamped varies with the audio engine's wake-up).
struct Device {
  double nominal;
  double ppm;      // how far its crystal runs off the nominal rate
  int frames;      // per packet
  double offset;   // when its first frame was captured
  std::uint32_t seed = 1;
  std::uint64_t position = 0;

  double Rate() const { return nominal * (1 + ppm * 1e-6); }
  double Jitter(double most) {
    seed = seed * 1664525u + 1013904223u;
    return most * static_cast<double>(seed >> 8) / 16777216.0;
  }
  // The next packet's time (true, unjittered).
  double Time() const { return offset + static_cast<double>(position) / Rate(); }
};

TEST(AudioClockDrift, MeasuresEachDevicesRateOnTheCommonClock) {
  struct Case {
    const char* name;
    double nominal, ppm;
    int frames;
    double jitter;
  };
  const std::vector<Case> cases = {
      {"USB microphone fast", 48000, 300, 480, 0.001},
      {"loopback slow", 44100, -100, 441, 0.002},
      {"headset at 16 kHz", 16000, 50, 160, 0.001},
      {"exact", 48000, 0, 1056, 0.003},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Device d{c.nominal, c.ppm, c.frames, 12.5};
    CClockDrift drift;
    EXPECT_FALSE(drift.Known(c.nominal));
    EXPECT_EQ(drift.FramesPerSecond(c.nominal), c.nominal);
    while (d.Time() < 12.5 + 90) {
      drift.Add(d.position, d.Time() + d.Jitter(c.jitter));
      d.position += static_cast<std::uint64_t>(c.frames);
    }
    ASSERT_TRUE(drift.Known(c.nominal));
    const double measuredPpm = (drift.FramesPerSecond(c.nominal) / c.nominal - 1) * 1e6;
    EXPECT_NEAR(measuredPpm, c.ppm, 3.0);
  }
}

TEST(AudioClockDrift, StartsOverAfterADiscontinuity) {
  Device d{48000, 200, 480, 0};
  CClockDrift drift;
  for (int p = 0; p < 1000; ++p) {
    drift.Add(d.position, d.Time());
    d.position += 480;
  }
  ASSERT_TRUE(drift.Known(48000));
  // The device was reset: its position starts again from 0, its clock now exact.
  Device again{48000, 0, 480, d.Time() + 0.5};
  drift.Add(again.position, again.Time());
  EXPECT_FALSE(drift.Known(48000));
  for (int p = 0; p < 1000; ++p) {
    again.position += 480;
    drift.Add(again.position, again.Time());
  }
  ASSERT_TRUE(drift.Known(48000));
  EXPECT_NEAR(drift.FramesPerSecond(48000), 48000, 0.05);
}

TEST(AudioClockDrift, ScatteredTimestampsAreNotTrustedEarly) {
  // A driver that stamps packets as they are read, up to 10 ms late: after 10 s the slope
  // could still be 100 ppm off, so the nominal rate stands; after a few minutes it is known.
  Device d{44100, -100, 441, 0};
  CClockDrift drift;
  while (d.Time() < 10) {
    drift.Add(d.position, d.Time() + d.Jitter(0.010));
    d.position += 441;
  }
  EXPECT_FALSE(drift.Known(44100));
  EXPECT_EQ(drift.FramesPerSecond(44100), 44100);
  while (d.Time() < 300) {
    drift.Add(d.position, d.Time() + d.Jitter(0.010));
    d.position += 441;
  }
  ASSERT_TRUE(drift.Known(44100));
  EXPECT_NEAR((drift.FramesPerSecond(44100) / 44100 - 1) * 1e6, -100, 10);
}

TEST(AudioClockDrift, TwoDevicesStayAlignedForAnHour) {
  // A microphone at 48 kHz 300 ppm fast and a loopback at 44.1 kHz 100 ppm slow, both taken to
  // 32000 Hz: each side's output against what the common clock asks for stays within 5 ms,
  // so the two within 10 ms of each other, over a simulated hour (the loopback's first frame
  // came 4 ms late, which the pull takes back). At the nominal ratios alone
  // they would be 1.4 s apart by the end.
  constexpr double kOut = 32000;
  struct Side {
    Device device;
    CClockDrift drift;
    double produced = 0;
    double worst = 0;
    double worstSettled = 0;  // after the first minute
  };
  Side sides[2] = {{Device{48000, 300, 480, 0.0, 7}, CClockDrift{}}, {Device{44100, -100, 441, 0.004, 99}, CClockDrift{}}};
  double worstApart = 0;
  double lastAhead[2] = {0, 0};
  for (;;) {
    // The side whose packet comes first.
    Side& s = sides[0].device.Time() <= sides[1].device.Time() ? sides[0] : sides[1];
    const double now = s.device.Time();
    if (now > 3600) break;
    s.drift.Add(s.device.position, now + s.device.Jitter(0.002));
    const double ahead = s.produced - now * kOut;
    const double ratio = CorrectedRatio(kOut, s.drift.FramesPerSecond(s.device.nominal), ahead);
    s.produced += s.device.frames * ratio;
    s.device.position += static_cast<std::uint64_t>(s.device.frames);
    // Measured at the packet's end against the time its last frame was captured.
    const double aheadAfter = s.produced - s.device.Time() * kOut;
    s.worst = std::max(s.worst, std::fabs(aheadAfter));
    if (now > 60) s.worstSettled = std::max(s.worstSettled, std::fabs(aheadAfter));
    lastAhead[&s == &sides[0] ? 0 : 1] = aheadAfter;
    worstApart = std::max(worstApart, std::fabs(lastAhead[0] - lastAhead[1]));
  }
  EXPECT_LE(sides[0].worst, kOut * 0.005);
  EXPECT_LE(sides[1].worst, kOut * 0.005);
  EXPECT_LE(worstApart, kOut * 0.010);
  // Once the slopes are known the pull has nothing left to do: a side that leant on it alone
  // (rate unmeasured) would sit ~6 ms off at 300 ppm.
  EXPECT_LE(sides[0].worstSettled, kOut * 0.0005);
  EXPECT_LE(sides[1].worstSettled, kOut * 0.0005);
}

TEST(AudioClockDrift, TheCorrectionsPullIsBounded) {
  struct Case {
    double ahead, expectedPpm;
  };
  // 32000 Hz output, device exactly on its rate: only the pull moves the ratio.
  for (const Case& c : std::vector<Case>{{0, 0}, {320, -500}, {-320, 500}, {32000, -1000}, {-32000, 1000}}) {
    SCOPED_TRACE(c.ahead);
    const double ratio = CorrectedRatio(32000, 48000, c.ahead);
    EXPECT_NEAR((ratio / (32000.0 / 48000) - 1) * 1e6, c.expectedPpm, 1e-6);
  }
}

}  // namespace
}  // namespace tovik
