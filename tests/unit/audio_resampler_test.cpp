#include <gtest/gtest.h>

#include <samplerate.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "audio/engine/Resampler.h"
#include "audio/input/CaptureSide.h"
#include "audio_signal_util.h"

namespace tovik {
namespace {

using namespace tovik_test;

TEST(AudioEngineResampler, KeepsFrequencyAndLevel) {
  for (int type : {int{SRC_SINC_FASTEST}, int{SRC_ZERO_ORDER_HOLD}, int{SRC_LINEAR}, SpeexConverter(3)}) {
    SCOPED_TRACE(type);
    CResampler resampler(type);
    ASSERT_TRUE(resampler.IsValid());
    std::vector<std::int16_t> out;
    std::vector<std::int16_t> piece(1000);
    // One second of 48000 Hz capture in 10 ms packets.
    for (int p = 0; p < 100; ++p) {
      const auto in = Tone(1000, 10000, 48000, p * 480L, 480);
      const int n = resampler.Process(piece.data(), in.data(), 480, 32000.0 / 48000.0, static_cast<int>(piece.size()));
      out.insert(out.end(), piece.begin(), piece.begin() + n);
    }
    EXPECT_NEAR(static_cast<double>(out.size()), 32000.0, 200.0);
    const std::size_t first = 3200, count = 16000;
    EXPECT_NEAR(Db(ToneAmplitude(out, 1, 0, 1000, 32000, first, count), 10000), 0, 1);
    // The energy is at 1000 Hz at the new rate, not at 1500 Hz (rate taken as unchanged).
    EXPECT_LT(ToneAmplitude(out, 1, 0, 1500, 32000, first, count), 500);
    int crossings = 0;
    for (std::size_t i = first + 1; i < first + count; ++i) crossings += (out[i - 1] < 0) != (out[i] < 0);
    EXPECT_NEAR(crossings, 1000, 10);  // two per cycle over half a second
  }
}

TEST(AudioEngineResampler, PiecesGiveTheSameOutputAsOneCall) {
  // A 30 ms packet at 32000 Hz given whole, or as 960 then 480 samples.
  for (int type : {int{SRC_SINC_FASTEST}, int{SRC_ZERO_ORDER_HOLD}, int{SRC_LINEAR}, SpeexConverter(3)}) {
    SCOPED_TRACE(type);
    const double ratio = 48000.0 / 32000.0;
    CResampler whole(type), split(type);
    std::vector<std::int16_t> a, b;
    std::vector<std::int16_t> buf(4000);
    for (int p = 0; p < 5; ++p) {
      const auto in = Tone(1000, 12000, 32000, p * 1440L, 1440);
      int n = whole.Process(buf.data(), in.data(), 1440, ratio, 4000);
      a.insert(a.end(), buf.begin(), buf.begin() + n);
      n = split.Process(buf.data(), in.data(), 960, ratio, 4000);
      b.insert(b.end(), buf.begin(), buf.begin() + n);
      n = split.Process(buf.data(), in.data() + 960, 480, ratio, 4000);
      b.insert(b.end(), buf.begin(), buf.begin() + n);
    }
    ASSERT_GT(a.size(), 0u);
    EXPECT_EQ(a, b);
  }
}

TEST(AudioEngineResampler, NeverWritesPastTheOutputCapacity) {
  CResampler resampler(SRC_LINEAR);
  const auto in = Tone(1000, 12000, 16000, 0, 960);
  constexpr int kCapacity = 100;  // far less than 960 samples at twice the rate need
  std::vector<std::int16_t> out(kCapacity + 64, 0x7A7A);
  const int n = resampler.Process(out.data(), in.data(), 960, 2.0, kCapacity);
  EXPECT_GT(n, 0);
  EXPECT_LE(n, kCapacity);
  for (std::size_t i = kCapacity; i < out.size(); ++i) ASSERT_EQ(out[i], 0x7A7A) << i;
}

TEST(AudioEngineResampler, BadCallsProduceNothing) {
  CResampler resampler(SRC_LINEAR);
  const auto in = Tone(1000, 12000, 16000, 0, 160);
  std::vector<std::int16_t> out(400);
  EXPECT_EQ(resampler.Process(out.data(), in.data(), 160, 0.0, 400), 0);
  EXPECT_EQ(resampler.Process(out.data(), in.data(), 160, 1000.0, 400), 0);
  EXPECT_EQ(resampler.Process(nullptr, in.data(), 160, 2.0, 400), 0);
  EXPECT_EQ(resampler.Process(out.data(), nullptr, 160, 2.0, 400), 0);
  EXPECT_EQ(resampler.Process(out.data(), in.data(), 0, 2.0, 400), 0);
  CResampler invalid(12345);
  EXPECT_FALSE(invalid.IsValid());
  EXPECT_EQ(invalid.Process(out.data(), in.data(), 160, 2.0, 400), 0);
  // Still usable after the refusals.
  EXPECT_GT(resampler.Process(out.data(), in.data(), 160, 2.0, 400), 0);
}

// Feeds `seconds` of a tone at `rate` in 10 ms packets, packet p at ratio(p).
template <typename RatioOf>
std::vector<std::int16_t> Resample(int type, double frequency, int rate, int seconds, RatioOf ratio) {
  CResampler resampler(type);
  std::vector<std::int16_t> out, piece(4000);
  const int packet = rate / 100;
  for (int p = 0; p < seconds * 100; ++p) {
    const auto in = Tone(frequency, 29000, rate, static_cast<long>(p) * packet, packet);
    const int n = resampler.Process(piece.data(), in.data(), packet, ratio(p), static_cast<int>(piece.size()));
    out.insert(out.end(), piece.begin(), piece.begin() + n);
  }
  return out;
}

TEST(AudioEngineResampler, EveryMachineConvertsEveryDeviceRateCleanly) {
  // The converter chosen for a machine of any size, at the rates shared-mode endpoints use:
  // a tone keeps at least 85 dB over what aliasing and imaging add (16-bit in and out gives
  // about 95). A converter without a band limit gives 14 to 30 dB here.
  for (unsigned processors : {1u, 2u, 4u, 16u}) {
    const int type = ConverterTypeFor(processors);
    for (int rate : {8000, 11025, 16000, 22050, 24000, 44100, 48000, 88200, 96000, 192000}) {
      for (double frequency : {1000.0, 3000.0, 6000.0}) {
        if (frequency > 0.4 * rate) continue;
        SCOPED_TRACE(testing::Message() << processors << " processors, " << rate << " Hz, " << frequency << " Hz");
        const auto out = Resample(type, frequency, rate, 2, [rate](int) { return 32000.0 / rate; });
        ASSERT_GE(out.size(), 60000u);
        EXPECT_GE(ToneSnrDb(out, frequency, 32000, 16000, 32000), 85.0);
      }
    }
  }
}

TEST(AudioEngineResampler, FollowsAChangingRatioWithoutDamage) {
  // The ratio raised a little every packet for 3 s, as drift correction does, then held (here
  // to 2000 ppm, so the extra ~520 samples stand well out of the filters' delay): the output
  // count follows the ratio, and the tone, 2000 ppm high at the device, is a clean 3000 Hz.
  for (int type : {int{SRC_SINC_FASTEST}, SpeexConverter(3)}) {
    SCOPED_TRACE(type);
    const double nominal = 32000.0 / 48000.0;
    auto ratio = [nominal](int p) { return nominal * (1 + 2000e-6 * std::min(p, 300) / 300); };
    const auto out = Resample(type, 3000 * (1 + 2000e-6), 48000, 10, ratio);
    double expected = 0;
    for (int p = 0; p < 1000; ++p) expected += 480 * ratio(p);
    EXPECT_NEAR(static_cast<double>(out.size()), expected, 64.0);
    EXPECT_GT(static_cast<double>(out.size()), 320000.0 + 400);
    ASSERT_GE(out.size(), 300000u);
    EXPECT_GE(ToneSnrDb(out, 3000, 32000, 256000, 32000), 85.0);
  }
}

}  // namespace
}  // namespace tovik
