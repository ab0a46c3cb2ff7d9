#include <gtest/gtest.h>

#include <samplerate.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "audio/input/CapturePacket.h"
#include "audio_device_fixture.h"
#include "audio_signal_util.h"

namespace tovik {
namespace {

using namespace tovik_test;

Bytes Le(std::initializer_list<std::uint32_t> values, int bytesEach) {
  Bytes out;
  for (std::uint32_t v : values)
    for (int b = 0; b < bytesEach; ++b) out.push_back(static_cast<unsigned char>(v >> (8 * b)));
  return out;
}

Bytes Floats(std::initializer_list<float> values) {
  Bytes out;
  for (float v : values) {
    unsigned char b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
  }
  return out;
}

// Each packet is exactly as long as its frames, so a read past it shows under the sanitizer.
TEST(AudioDeviceConversion, EachSampleFormatByItsOwnRule) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    CaptureFormat format;
    Bytes packet;
    Samples expected;
  };
  const std::vector<Case> cases = {
      {"float mono, clipped at full scale", FloatFormat(48000, 1),
       Floats({0.5f, -0.5f, 1.0f, -1.0f, 1.5f, -1.5f, nan, 0.00001f}),
       {16383, -16383, 32767, -32767, 32767, -32768, 0, 0}},
      {"float stereo keeps the first channel", FloatFormat(48000, 2), Floats({0.25f, -1.0f, -0.25f, 1.0f}), {8191, -8191}},
      {"16-bit as is", Int16Format(32000, 2), Le({1000, 0xFFFB, 0x8000, 7}, 2), {1000, -32768}},
      {"packed 24-bit, top 16 bits", {SampleKind::Int24, 2, 48000, 6, 24},
       Le({0x123456, 0x7FFFFF, 0xFFFFFF, 0, 0x800000, 0}, 3), {0x1234, -1, -32768}},
      {"32-bit integer, top 16 bits", {SampleKind::Int32, 2, 48000, 8, 32},
       Le({0x12345678, 0, 0x80000000u, 0, 0xFFFF0000u, 0}, 4), {0x1234, -32768, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t frames = c.packet.size() / static_cast<std::size_t>(c.format.blockAlign);
    Samples out(frames + 4, 0x5A5A);
    EXPECT_EQ(ConvertFirstChannel(c.format, c.packet.data(), frames, out.data(), out.size()), frames);
    out.resize(frames);
    EXPECT_EQ(out, c.expected);
  }
  Samples out(4);
  EXPECT_EQ(ConvertFirstChannel({SampleKind::Unsupported, 2, 48000, 4, 16}, Floats({0.5f}).data(), 1, out.data(), 4), 0u);
}

TEST(AudioDeviceLevel, EverySixteenthPacketWithASlowFall) {
  // 16000 peaks at 250, taken as 250 - 250/4; full-scale float at 511 gives 384; silence falls by 16.
  struct Step {
    float value;
    int level;
  };
  const std::vector<Step> steps = {{16000.0f / 32767, 188}, {0.0f, 172}, {1.0f, 384}, {0.0f, 368}};
  DeviceRig rig;
  rig.mic.SetFormat(FloatFormat(48000, 2));
  for (const auto& s : steps) {
    SCOPED_TRACE(s.level);
    rig.posts.clear();
    for (int p = 0; p < 16; ++p) rig.Mic(FloatPacket(480, 2, [&](std::size_t, int c) { return c == 0 ? s.value : 0.9f; }));
    ASSERT_EQ(rig.posts.size(), 1u);
    EXPECT_EQ(rig.posts[0].msg, WM_DEVICE_LEVEL_MIC);
    EXPECT_EQ(rig.posts[0].level, s.level);
  }
  // Packets while no recording runs are metered but reach no file and no queue.
  rig.output.Drain();
  EXPECT_TRUE(rig.writer.blocks.empty());
  EXPECT_EQ(rig.mixer.QueuedBytes(MixSide::Mic), 0);

  rig.speaker.SetFormat(FloatFormat(48000, 2));
  rig.posts.clear();
  for (int p = 0; p < 16; ++p) rig.Speaker(FloatPacket(480, 2, [](std::size_t, int) { return 0.0f; }));
  ASSERT_EQ(rig.posts.size(), 1u);
  EXPECT_EQ(rig.posts[0].msg, WM_DEVICE_LEVEL_SPK);
  EXPECT_EQ(rig.posts[0].level, 0);
}

// My side only, mono: packets of any length and rate become 32000 Hz on the recording's
// clock, as long as they last, the second channel left out.
TEST(AudioDeviceCapture, PacketsBecome32000HzAsLongAsTheyLast) {
  struct Case {
    const char* name;
    int converter;
    int rate;
    std::size_t frames;
  };
  const std::vector<Case> cases = {
      {"10 ms at 48000 Hz", SRC_ZERO_ORDER_HOLD, 48000, 480},
      {"30 ms at 48000 Hz", SRC_ZERO_ORDER_HOLD, 48000, 1440},
      {"45 ms at 32000 Hz", SRC_ZERO_ORDER_HOLD, 32000, 1440},
      {"10 ms at 44100 Hz, sinc", SRC_SINC_FASTEST, 44100, 441},
      {"10 ms at 44100 Hz, the program's converter", ConverterTypeFor(2), 44100, 441},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceRig rig(c.converter, 1);
    rig.settings.side = static_cast<int>(DeviceMode::Mine);
    rig.settings.mode = 0;
    ASSERT_TRUE(rig.mic.SetFormat(FloatFormat(c.rate, 2)));
    rig.Record();
    constexpr int kPackets = 60;
    long n = 0;
    for (int p = 0; p < kPackets; ++p) {
      rig.Mic(FloatPacket(c.frames, 2, [&](std::size_t, int ch) {
        ++n;
        return ch == 0 ? 0.5f * static_cast<float>(std::sin(2 * 3.14159265 * 1000 * (n / 2) / c.rate)) : 0.9f;
      }));
    }
    rig.Record(false);
    Samples all;
    for (const auto& b : rig.writer.blocks) all.insert(all.end(), b.begin(), b.end());
    const double expected = kPackets * c.frames * 32000.0 / c.rate;
    EXPECT_NEAR(double(all.size()), expected, 64.0);
    // The second channel (0.9) never reaches the file.
    EXPECT_NEAR(Peak(all, 1, 0), 16383, 600);
  }
}

// The side and the layout are taken when the recording begins; a change during it applies
// to the next one. A pause leaves its stretch out.
TEST(AudioDeviceCapture, RecordingStateDecidesWhatIsWritten) {
  DeviceRig rig(SRC_ZERO_ORDER_HOLD, 2);
  rig.settings.side = static_cast<int>(DeviceMode::Mine);
  rig.settings.mode = 1;
  rig.mic.SetFormat(Int16Format(32000, 1));
  auto packet = [&](std::int16_t v) { rig.Mic(Int16Packet(Samples(640, v), 1)); };
  // The values in the file, stereo frame by frame, in runs.
  auto runs = [&] {
    Samples all;
    for (const auto& b : rig.writer.blocks) all.insert(all.end(), b.begin(), b.end());
    std::vector<std::pair<int, int>> out;  // (left value, frames)
    for (std::size_t f = 0; f + 1 < all.size(); f += 2) {
      EXPECT_EQ(all[f + 1], 0);
      if (out.empty() || out.back().first != all[f]) out.push_back({all[f], 0});
      ++out.back().second;
    }
    return out;
  };

  packet(1);  // before the recording
  rig.Record();
  packet(100);
  rig.settings.side = static_cast<int>(DeviceMode::Remote);  // from the tray, mid-recording
  rig.settings.mode = 0;
  packet(101);
  rig.control.SetPaused(true);
  packet(200);
  packet(201);
  rig.control.SetPaused(false);
  packet(102);
  packet(103);
  rig.Record(false);
  // Still stereo, microphone left; the paused stretch left out.
  const auto written = runs();
  ASSERT_GE(written.size(), 4u);
  // 20 ms each, within the converter's sample of delay.
  EXPECT_EQ(written[0].first, 100);
  EXPECT_NEAR(written[0].second, 640, 2);
  EXPECT_EQ(written[1].first, 101);
  EXPECT_NEAR(written[1].second, 640, 2);
  EXPECT_EQ(written[2].first, 102);
  EXPECT_EQ(written.back().first, 103);
  for (const auto& r : written) EXPECT_NE(r.first, 200);

  // A new recording between two packets still takes the new settings: remote side only,
  // into a mono file, so the microphone is silenced.
  rig.channelCount = 1;
  rig.writer.blocks.clear();
  rig.speaker.SetFormat(Int16Format(32000, 1));
  rig.speakerFed = rig.micFed;
  rig.Record();
  for (int i = 0; i < 3; ++i) {
    packet(300);
    rig.Speaker(Int16Packet(Samples(640, -7), 1));
  }
  rig.output.Drain();
  ASSERT_FALSE(rig.writer.blocks.empty());
  for (const auto& b : rig.writer.blocks) EXPECT_EQ(Peak(b, 1, 0), 7);

  // Mode 3 once the recording ends: nothing more is kept.
  rig.Record(false);
  const std::size_t written2 = rig.writer.blocks.size();
  packet(300);
  EXPECT_EQ(rig.mixer.QueuedBytes(MixSide::Mic), 0);
  EXPECT_EQ(rig.mixer.QueuedBytes(MixSide::Speaker), 0);
  EXPECT_EQ(rig.writer.blocks.size(), written2);
}

// A side without an endpoint gets silence; while the other side captures, that silence is
// not paired with it (the microphone would go through the echo canceller against nothing):
// the present side is written alone, whole. With both absent the file still runs on.
TEST(AudioDeviceCapture, AnAbsentSideLeavesThePresentOneAlone) {
  struct Case {
    const char* name;
    bool micPresent;
    bool speakerPresent;
    bool micTone;
  };
  const std::vector<Case> cases = {
      {"speaker absent", true, false, true},
      {"both absent", false, false, false},
      {"both present", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceRig rig;
    rig.mic.SetFormat(FloatFormat(32000, 1));
    rig.speaker.SetFormat(FloatFormat(32000, 1));
    rig.mic.SetPresent(c.micPresent);
    rig.speaker.SetPresent(c.speakerPresent);
    rig.Record();
    for (int i = 0; i < 100; ++i) {  // 2 s in 20 ms packets
      if (c.micTone) {
        rig.Mic(FloatPacket(640, 1, [i](std::size_t f, int) {
          return 0.5f * static_cast<float>(std::sin(2 * kPi * 440 * (i * 640.0 + f) / 32000));
        }));
      } else {
        rig.MicSilence(640);
      }
      rig.SpeakerSilence(640);
    }
    rig.mixer.FlushQueues();
    rig.output.Drain();
    Samples all;
    for (const auto& b : rig.writer.blocks) all.insert(all.end(), b.begin(), b.end());
    EXPECT_EQ(all.size(), 2u * 64000);  // stereo frames: the 2 s, once
    if (c.micTone && !c.speakerPresent) {
      const double expected = 0.5 * 32767 / std::sqrt(2.0);
      EXPECT_NEAR(20 * std::log10(Rms(all, 2, 0, 8000, 48000) / expected), 0.0, 0.5);
    }
    EXPECT_EQ(Rms(all, 2, 1, 0, all.size() / 2), 0.0);
  }
}

TEST(AudioDeviceCapture, BlockSizeWaitsForBothRates) {
  DeviceRig rig;
  EXPECT_EQ(rig.controller.BlockSize(), 882);
  rig.mic.SetFormat(FloatFormat(48000, 2));
  EXPECT_EQ(rig.controller.BlockSize(), 882);
  rig.speaker.SetFormat(FloatFormat(44100, 2));
  EXPECT_EQ(rig.controller.BlockSize(), 1280);
  EXPECT_EQ(rig.controller.Ratio(), 1.0);
}

// The outside component's mapping: written under its mutex only when it exists.
class RecordingMapping : public IStatusMapping {
 public:
  bool OpenMutex() override { return log("open-mutex"), mutexOk; }
  bool WaitMutex(unsigned ms) override {
    log("wait-" + std::to_string(ms));
    return waitOk;
  }
  void ReleaseMutex() override { log("release"); }
  void CloseMutex() override { log("close-mutex"); }
  bool OpenView() override { return log("open-view"), viewOk; }
  void WriteFirstByte(std::uint8_t v) override { log("write-" + std::to_string(v)); }
  void log(const std::string& s) { calls += (calls.empty() ? "" : " ") + s; }
  bool mutexOk = true, waitOk = true, viewOk = true;
  std::string calls;
};

TEST(AudioDeviceCapture, StatusMappingIsWrittenOnlyWhenItExists) {
  struct Case {
    const char* name;
    bool view, wait;
    const char* calls;
  };
  const std::vector<Case> cases = {
      {"exists", true, true, "open-mutex wait-5000 open-view release wait-5000 write-1 release"},
      {"mutex held elsewhere: written anyway, never released", true, false,
       "open-mutex wait-5000 open-view wait-5000 write-1"},
      {"no mapping", false, true, "open-mutex wait-5000 open-view release close-mutex"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingMapping m;
    m.viewOk = c.view;
    m.waitOk = c.wait;
    EXPECT_EQ(WriteStatusMapping(m), c.view);
    EXPECT_EQ(m.calls, c.calls);
  }
}

}  // namespace
}  // namespace tovik

namespace tovik {
namespace {
using namespace tovik_test;

// A remote side that is there but gives nothing but time (a process loopback whose program
// plays nothing: the session fills its time with silence) is told as silent like one that
// gives zeros; a side with no endpoint at all is not (it was told as lost).
TEST(AudioDeviceCapture, TimeFilledWithSilenceCountsAsASilentSide) {
  for (const bool present : {true, false}) {
    SCOPED_TRACE(present ? "present" : "no endpoint");
    DeviceRig rig;
    std::vector<CaptureSideId> told;
    rig.controller.SetSilentSideHook([&](CaptureSideId side) { told.push_back(side); });
    rig.speaker.SetFormat(FloatFormat(48000, 2));
    rig.speaker.SetPresent(present);
    rig.Record();
    for (int i = 0; i < 12 * 20; ++i) {  // 12 s in 50 ms steps, as the session gives it
      rig.speakerFed += 0.05;
      rig.ticks = DeviceRig::kStart + static_cast<std::uint64_t>(rig.speakerFed * 1e7);
      rig.speaker.OnClockSilence(2400);
    }
    EXPECT_EQ(told, present ? std::vector<CaptureSideId>{CaptureSideId::Speaker} : std::vector<CaptureSideId>{});
  }
}

// Stamps of another clock (an hour away from now, or 0) are no capture times: the side is
// placed by its arrivals, and the file is as long as what came, not an hour of silence.
TEST(AudioDeviceCapture, StampsFromAnotherClockAreNotTrusted) {
  for (const std::uint64_t off : {std::uint64_t{36000000000ull}, std::uint64_t{0}}) {
    DeviceRig rig(3, 1);
    rig.settings.side = static_cast<int>(DeviceMode::Mine);
    rig.settings.mode = 0;
    rig.mic.SetFormat(FloatFormat(48000, 1));
    rig.Record();
    for (int i = 0; i < 100; ++i) {
      const std::uint64_t stamp = off == 0 ? 1000 : rig.ticks + off;
      rig.mic.OnPacketClock(static_cast<std::uint64_t>(i) * 480, stamp);
      rig.Mic(FloatPacket(480, 1, [](std::size_t, int) { return 0.25f; }));
    }
    rig.Record(false);
    long long samples = 0;
    for (const auto& b : rig.writer.blocks) samples += static_cast<long long>(b.size());
    EXPECT_NEAR(static_cast<double>(samples), 32000.0, 1300) << off;
  }
}

}  // namespace
}  // namespace tovik
