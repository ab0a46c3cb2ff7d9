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
  EXPECT_EQ(rig.mixer.MicQueue().Count(), 0);

  rig.speaker.SetFormat(FloatFormat(48000, 2));
  rig.posts.clear();
  for (int p = 0; p < 16; ++p) rig.Speaker(FloatPacket(480, 2, [](std::size_t, int) { return 0.0f; }));
  ASSERT_EQ(rig.posts.size(), 1u);
  EXPECT_EQ(rig.posts[0].msg, WM_DEVICE_LEVEL_SPK);
  EXPECT_EQ(rig.posts[0].level, 0);
}

// My side only, mono: every block the capture side makes is written as it is, so the file
// shows the blocks one by one.
TEST(AudioDeviceCapture, PacketsBecomeBlocksOfTwentyMillisecondsAt32000) {
  struct Case {
    const char* name;
    int converter;
    int rate;
    std::size_t frames;
    std::vector<std::size_t> blockSamples;  // per packet, once the converter has settled
  };
  const std::vector<Case> cases = {
      {"10 ms at 48000 Hz", SRC_ZERO_ORDER_HOLD, 48000, 480, {320}},
      {"30 ms at 48000 Hz is cut 960 + 480", SRC_ZERO_ORDER_HOLD, 48000, 1440, {640, 320}},
      {"32000 Hz is passed through whole", SRC_ZERO_ORDER_HOLD, 32000, 1440, {1440}},
      {"44100 Hz, sinc", SRC_SINC_FASTEST, 44100, 441, {320}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceRig rig(c.converter, 1);
    rig.settings.side = kDeviceModeMine;
    rig.settings.mode = 0;
    ASSERT_TRUE(rig.mic.SetFormat(FloatFormat(c.rate, 2)));
    EXPECT_EQ(rig.mic.Resampling(), c.rate != 32000);
    rig.control.SetRecording(true);
    constexpr int kPackets = 60;
    long n = 0;
    for (int p = 0; p < kPackets; ++p) {
      rig.Mic(FloatPacket(c.frames, 2, [&](std::size_t, int ch) {
        ++n;
        return ch == 0 ? 0.5f * static_cast<float>(std::sin(2 * 3.14159265 * 1000 * (n / 2) / c.rate)) : 0.9f;
      }));
    }
    rig.output.Drain();
    const auto& blocks = rig.writer.blocks;
    ASSERT_EQ(blocks.size(), kPackets * c.blockSamples.size());
    std::size_t total = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      total += blocks[i].size();
      // A sinc converter holds back its first few samples.
      if (i >= 4) {
        EXPECT_NEAR(double(blocks[i].size()), double(c.blockSamples[i % c.blockSamples.size()]), 1.0) << i;
      }
    }
    const double expected = kPackets * c.frames * 32000.0 / c.rate;
    EXPECT_NEAR(double(total), expected, 64.0);
    // The second channel (0.9) never reaches the block.
    Samples all;
    for (const auto& b : blocks) all.insert(all.end(), b.begin(), b.end());
    EXPECT_NEAR(Peak(all, 1, 0), 16383, 600);
  }
}

// The side and the layout are taken when the recording begins; a change during it applies
// to the next one. A pause leaves its stretch out.
TEST(AudioDeviceCapture, RecordingStateDecidesWhatIsWritten) {
  DeviceRig rig(SRC_ZERO_ORDER_HOLD, 2);
  rig.settings.side = kDeviceModeMine;
  rig.settings.mode = 1;
  rig.mic.SetFormat(Int16Format(32000, 1));
  auto packet = [&](std::int16_t v) { rig.Mic(Int16Packet(Samples(320, v), 1)); };

  packet(1);  // before the recording
  rig.control.SetRecording(true);
  packet(100);
  rig.settings.side = kDeviceModeRemote;  // from the tray, mid-recording
  rig.settings.mode = 0;
  packet(101);
  rig.control.SetPaused(true);
  packet(200);
  packet(201);
  rig.control.SetPaused(false);
  packet(102);
  rig.output.Drain();
  ASSERT_EQ(rig.writer.blocks.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& b = rig.writer.blocks[i];
    ASSERT_EQ(b.size(), 640u) << i;  // still stereo, microphone left
    EXPECT_EQ(b[0], std::vector<int>({100, 101, 102})[i]);
    EXPECT_EQ(b[1], 0);
  }

  // A new recording between two packets still takes the new settings: remote side only,
  // into a mono file, so the microphone is silenced.
  rig.control.SetRecording(false);
  rig.control.SetRecording(true);
  rig.output.Start(rig.writer, 1);
  rig.writer.blocks.clear();
  rig.speaker.SetFormat(Int16Format(32000, 1));
  rig.mixer.SetBlockSize(640);
  for (int i = 0; i < 3; ++i) {
    packet(300);
    rig.Speaker(Int16Packet(Samples(320, -7), 1));
  }
  rig.output.Drain();
  ASSERT_FALSE(rig.writer.blocks.empty());
  for (const auto& b : rig.writer.blocks) EXPECT_EQ(Peak(b, 1, 0), 7);

  // Mode 3 once the recording ends: the next packet empties both queues.
  ASSERT_GT(rig.mixer.MicQueue().Count() + rig.mixer.SpeakerQueue().Count(), 0);
  rig.control.SetRecording(false);
  const std::size_t written = rig.writer.blocks.size();
  packet(300);
  EXPECT_EQ(rig.mixer.MicQueue().Count(), 0);
  EXPECT_EQ(rig.mixer.SpeakerQueue().Count(), 0);
  rig.output.Drain();
  EXPECT_EQ(rig.writer.blocks.size(), written);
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
    rig.control.SetRecording(true);
    for (int i = 0; i < 100; ++i) {  // 2 s in 20 ms packets
      if (c.micTone) {
        rig.Mic(FloatPacket(640, 1, [i](std::size_t f, int) {
          return 0.5f * static_cast<float>(std::sin(2 * kPi * 440 * (i * 640.0 + f) / 32000));
        }));
      } else {
        rig.mic.ProcessPacket(nullptr, 640, true);
      }
      rig.speaker.ProcessPacket(nullptr, 640, true);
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
  EXPECT_EQ(rig.mixer.BlockSize(), 882);
  rig.mic.SetFormat(FloatFormat(48000, 2));
  EXPECT_EQ(rig.mixer.BlockSize(), 882);
  rig.speaker.SetFormat(FloatFormat(44100, 2));
  EXPECT_EQ(rig.mixer.BlockSize(), 1280);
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
