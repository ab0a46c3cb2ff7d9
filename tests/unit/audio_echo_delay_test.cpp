#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/engine/EchoCanceller.h"
#include "audio/engine/EchoDelayEstimator.h"
#include "audio_device_fixture.h"

namespace tovik {
namespace {

using namespace tovik_test;

// The microphone of a room: the speaker after `delay` samples, with reflections over the next
// 60 ms, plus `near` at half its level (may be empty).
Samples Room(const Samples& far, std::size_t delay, int rate, const Samples& near) {
  const std::size_t tail = static_cast<std::size_t>(rate) * 60 / 1000;
  const struct {
    std::size_t at;
    double gain;
  } taps[] = {{0, 0.45}, {tail / 7, 0.2}, {tail / 3, -0.12}, {tail / 2, 0.08}, {tail - 1, -0.04}};
  Samples mic(far.size(), 0);
  for (std::size_t n = 0; n < far.size(); ++n) {
    double v = near.empty() ? 0.0 : 0.5 * near[n];
    for (const auto& t : taps)
      if (n >= delay + t.at) v += t.gain * far[n - delay - t.at];
    mic[n] = static_cast<std::int16_t>(std::lround(std::fmax(-32768, std::fmin(32767, v))));
  }
  return mic;
}

TEST(AudioEchoDelay, FindsTheEchoPathsDelayAndNeverOverstatesIt) {
  struct Case {
    const char* name;
    int rate;
    int delayMs;
    bool nearTalks;  // the near end talks all along, 6 dB below the speaker's direct sound
  };
  const std::vector<Case> cases = {
      {"short path", 32000, 30, false},           {"room and Bluetooth", 32000, 250, false},
      {"near the longest", 32000, 480, false},    {"while the near end talks", 32000, 200, true},
      {"16 kHz", 16000, 150, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t length = static_cast<std::size_t>(c.rate) * 10;
    const Samples far = Talk(length, c.rate, 1);
    const Samples near = c.nearTalks ? Talk(length, c.rate, 777) : Samples{};
    const std::size_t delay = static_cast<std::size_t>(c.rate) / 1000 * static_cast<std::size_t>(c.delayMs);
    const Samples mic = Room(far, delay, c.rate, near);
    CEchoDelayEstimator estimator(c.rate, 500);
    const std::size_t block = static_cast<std::size_t>(c.rate) / 50;
    for (std::size_t at = 0; at + block <= length; at += block) estimator.Feed(mic.data() + at, far.data() + at, block);
    const int found = estimator.DelaySamples();
    ASSERT_NE(found, CEchoDelayEstimator::kNoDelay) << "confidence " << estimator.Confidence();
    const int ms = c.rate / 1000;
    // Within the canceller's margin late (a later reference would cancel nothing), a few
    // milliseconds early at most.
    EXPECT_LE(found, static_cast<int>(delay) + 4 * ms);
    EXPECT_GE(found, static_cast<int>(delay) - 4 * ms);
  }
}

TEST(AudioEchoDelay, NoDelayWithoutAnEcho) {
  struct Case {
    const char* name;
    bool speakerSilent;
  };
  for (const Case& c : std::vector<Case>{{"speaker silent, near end talks", true},
                                         {"both talk, no echo between them", false}}) {
    SCOPED_TRACE(c.name);
    const std::size_t length = 32000 * 10;
    const Samples far = c.speakerSilent ? Samples(length, 0) : Talk(length, 32000, 1);
    const Samples mic = Talk(length, 32000, 555);
    CEchoDelayEstimator estimator(32000, 500);
    for (std::size_t at = 0; at + 640 <= length; at += 640) estimator.Feed(mic.data() + at, far.data() + at, 640);
    EXPECT_EQ(estimator.DelaySamples(), CEchoDelayEstimator::kNoDelay) << estimator.Confidence();
  }
}

TEST(AudioEchoDelay, FollowsAPathThatChanges) {
  // A headset swapped for laptop speakers mid-call: 300 ms, then 60 ms.
  const std::size_t length = 32000 * 16, half = length / 2;
  const Samples far = Talk(length, 32000, 3);
  const Samples before = Room(far, 300 * 32, 32000, {}), after = Room(far, 60 * 32, 32000, {});
  CEchoDelayEstimator estimator(32000, 500);
  for (std::size_t at = 0; at + 640 <= length; at += 640) {
    estimator.Feed((at < half ? before : after).data() + at, far.data() + at, 640);
    if (at + 640 == half) EXPECT_NEAR(estimator.DelaySamples(), 300 * 32, 4 * 32);
  }
  EXPECT_NEAR(estimator.DelaySamples(), 60 * 32, 4 * 32);
}

TEST(AudioEchoDelay, CancellerReachesAnEchoFarBeyondItsFilter) {
  // 250 ms between speaker and microphone, more than the filter's 160 ms: the reference is
  // held back, never past the echo, and the echo goes down by at least 30 dB once converged.
  struct Case {
    int delayMs;
  };
  for (const Case& c : std::vector<Case>{{250}, {420}}) {
    SCOPED_TRACE(c.delayMs);
    const std::size_t length = 32000 * 10;
    const Samples far = Talk(length, 32000, 9);
    const std::size_t delay = 32 * static_cast<std::size_t>(c.delayMs);
    const Samples mic = Room(far, delay, 32000, {});
    CEchoCanceller aec;
    Samples out = mic;
    for (std::size_t at = 0; at + 640 <= length; at += 640) {
      ASSERT_TRUE(aec.Cancel(32000, out.data() + at, far.data() + at, 1280));
      ASSERT_LE(aec.ReferenceDelay(), static_cast<int>(delay));
    }
    EXPECT_GT(aec.ReferenceDelay(), static_cast<int>(delay) - 32 * 40);
    const std::size_t from = 32000 * 6, count = length - from;
    const double erle = 20 * std::log10(Rms(mic, 1, 0, from, count) / std::max(Rms(out, 1, 0, from, count), 1e-3));
    EXPECT_GE(erle, 30.0);
  }
}

}  // namespace
}  // namespace tovik
