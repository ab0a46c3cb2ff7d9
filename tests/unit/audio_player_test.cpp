// The player's decoders against files of known content, and the player itself against a
// model of a shared-mode render endpoint (render_model.h) on a virtual clock.
#include <gtest/gtest.h>
#include <opus/opusenc.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "audio/common/Buffer.h"
#include "audio/engine/Mp3File.h"
#include "audio/player/AudioDecoder.h"
#include "audio/player/Player.h"
#include "base/Text.h"
#include "render_model.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using tovik_test::RenderClock;
using tovik_test::RenderDevice;
using tovik_test::RenderModelEndpoints;

constexpr double kPi = 3.14159265358979323846;
constexpr std::int64_t kMs = 1000000;

// The tone of each second of a test file: a seek shows where it landed by what it hears.
constexpr double kStepTones[] = {400, 700, 1000, 1300};

// `seconds` of interleaved 16-bit samples: the left channel plays kStepTones[second] at
// half of full scale, the right (when there is one) 1500 Hz at a quarter.
std::vector<std::int16_t> StepSignal(int rate, int channels, double seconds) {
  const long n = std::lround(rate * seconds);
  std::vector<std::int16_t> pcm;
  double phase = 0;
  for (long i = 0; i < n; ++i) {
    phase += 2 * kPi * kStepTones[std::min<long>(i / rate, 3)] / rate;
    pcm.push_back(static_cast<std::int16_t>(std::lround(16384 * std::sin(phase))));
    if (channels == 2) pcm.push_back(static_cast<std::int16_t>(std::lround(8192 * std::sin(2 * kPi * 1500.0 * i / rate))));
  }
  return pcm;
}

// The amplitude of `frequency` in one channel of x, over [first, first + count) frames.
double Amplitude(const std::vector<float>& x, int channels, int channel, double frequency, int rate, std::size_t first,
                 std::size_t count) {
  double re = 0, im = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double v = x[(first + i) * channels + channel];
    re += v * std::cos(2 * kPi * frequency * i / rate);
    im -= v * std::sin(2 * kPi * frequency * i / rate);
  }
  return 2 * std::sqrt(re * re + im * im) / count;
}

double Db(double ratio) { return 20 * std::log10(std::max(ratio, 1e-9)); }

class AudioPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("tovik-player-") + info->name();
    for (char& c : name)
      if (c == '/') c = '-';
#ifndef _WIN32
    name += "-" + std::to_string(getpid());
#endif
    m_dir = fs::temp_directory_path() / name;
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::wstring Path(const std::string& name) const { return Utf8ToWide((m_dir / name).string()); }

  std::wstring WriteMp3(const std::string& name, int rate, int channels, double seconds) const {
    const std::wstring path = Path(name);
    CMp3File mp3;
    EXPECT_TRUE(mp3.Open(path, rate, rate >= 32000 ? 64 : 32, rate, channels == 1 ? CMp3File::kMono : CMp3File::kStereo));
    std::vector<std::int16_t> pcm = StepSignal(rate, channels, seconds);
    CBuffer block(pcm.data(), static_cast<std::int32_t>(pcm.size() * 2));
    EXPECT_TRUE(mp3.Write(block));
    EXPECT_TRUE(mp3.Close());
    return path;
  }

  std::wstring WriteOpus(const std::string& name, int rate, int channels, double seconds) const {
    const std::wstring path = Path(name);
    OggOpusComments* comments = ope_comments_create();
    int error = 0;
    OggOpusEnc* enc = ope_encoder_create_file(WideToUtf8(path).c_str(), comments, rate, channels, 0, &error);
    EXPECT_NE(enc, nullptr) << error;
    if (enc) {
      ope_encoder_ctl(enc, OPUS_SET_BITRATE(64000));
      std::vector<std::int16_t> pcm = StepSignal(rate, channels, seconds);
      EXPECT_EQ(ope_encoder_write(enc, pcm.data(), static_cast<int>(pcm.size() / channels)), OPE_OK);
      EXPECT_EQ(ope_encoder_drain(enc), OPE_OK);
      ope_encoder_destroy(enc);
    }
    ope_comments_destroy(comments);
    return path;
  }

  void WriteBytes(const std::string& name, const std::string& bytes) const {
    std::ofstream(m_dir / name, std::ios::binary) << bytes;
  }

  fs::path m_dir;
};

std::vector<float> DecodeAll(IAudioDecoder& d) {
  std::vector<float> out;
  std::vector<float> chunk(4096 * static_cast<std::size_t>(d.Channels()));
  for (long got; (got = d.Read(chunk.data(), 4096)) > 0;)
    out.insert(out.end(), chunk.begin(), chunk.begin() + got * d.Channels());
  return out;
}

// ---- decoders -----------------------------------------------------------------------------

TEST_F(AudioPlayer, EachDecoderGivesTheLengthRateChannelsAndTonesItWasWritten) {
  struct Case {
    const char* name;
    bool opus;
    int rate, channels;
    int decodedRate, decodedChannels;
    double lengthSlackMs;  // bare MP3 carries the encoder's delay and last frame's padding
  } cases[] = {
      {"mono16k.mp3", false, 16000, 1, 16000, 1, 200},
      {"stereo32k.mp3", false, 32000, 2, 32000, 2, 100},
      {"stereo32k.opus", true, 32000, 2, 48000, 2, 1},
      {"mono16k.opus", true, 16000, 1, 48000, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = c.opus ? WriteOpus(c.name, c.rate, c.channels, 3.0) : WriteMp3(c.name, c.rate, c.channels, 3.0);
    OpenedDecoder opened = OpenAudioDecoder(path);
    ASSERT_TRUE(opened.decoder) << WideToUtf8(opened.error);
    IAudioDecoder& d = *opened.decoder;
    EXPECT_EQ(d.Rate(), c.decodedRate);
    EXPECT_EQ(d.Channels(), c.decodedChannels);
    EXPECT_NEAR(d.Length() * 1000.0 / d.Rate(), 3000.0, c.lengthSlackMs);
    const std::vector<float> all = DecodeAll(d);
    EXPECT_EQ(static_cast<std::int64_t>(all.size()) / d.Channels(), d.Length());
    // Each second's tone at its level (the first and last 100 ms of a second left out).
    const std::size_t rate = static_cast<std::size_t>(d.Rate()), n = rate * 8 / 10;
    for (int s = 0; s < 3; ++s) {
      const std::size_t first = rate * s + rate / 10;
      EXPECT_NEAR(Db(Amplitude(all, d.Channels(), 0, kStepTones[s], d.Rate(), first, n) / 0.5), 0.0, 1.0) << s;
      EXPECT_LT(Db(Amplitude(all, d.Channels(), 0, kStepTones[(s + 1) % 3], d.Rate(), first, n)), -40.0) << s;
      if (c.channels == 2) {
        EXPECT_NEAR(Db(Amplitude(all, 2, 1, 1500, d.Rate(), first, n) / 0.25), 0.0, 1.0) << s;
        EXPECT_LT(Db(Amplitude(all, 2, 1, kStepTones[s], d.Rate(), first, n)), -30.0) << "the sides mixed";
      }
    }
    // A seek lands on the frame asked for: the 2nd second's tone from there.
    ASSERT_TRUE(d.Seek(d.Rate() * 2 + d.Rate() / 10));
    std::vector<float> after(rate / 2 * d.Channels());
    long total = 0;
    while (total < static_cast<long>(rate / 2)) {
      const long got = d.Read(after.data() + total * d.Channels(), static_cast<long>(rate / 2) - total);
      ASSERT_GT(got, 0);
      total += got;
    }
    EXPECT_NEAR(Db(Amplitude(after, d.Channels(), 0, kStepTones[2], d.Rate(), 0, rate / 2) / 0.5), 0.0, 1.0);
  }
}

TEST_F(AudioPlayer, AFileThatDoesNotDecodeIsToldNeverOpened) {
  const std::wstring mp3 = WriteMp3("whole.mp3", 16000, 1, 1.0);
  const std::wstring opus = WriteOpus("whole.opus", 48000, 2, 1.0);
  std::string bytes;
  {
    std::ifstream in(m_dir / "whole.mp3", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::string opusBytes;
  {
    std::ifstream in(m_dir / "whole.opus", std::ios::binary);
    opusBytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::string noise;
  std::uint32_t x = 12345;
  for (int i = 0; i < 65536; ++i) noise.push_back(static_cast<char>((x = x * 1664525u + 1013904223u) >> 24));
  WriteBytes("empty.mp3", "");
  WriteBytes("text.mp3", std::string(2000, 'a') + "\nnot sound at all\n");
  WriteBytes("noise.mp3", noise);
  WriteBytes("header-only.mp3", bytes.substr(0, 100));
  WriteBytes("ogg-headers-only.opus", opusBytes.substr(0, 200));
  WriteBytes("ogg-not-opus.ogg", "OggS" + std::string(4000, '\x01'));
  struct Case {
    const char* name;
    const wchar_t* says;  // part of the text, or null for any
  } cases[] = {{"missing.mp3", L"not there"}, {"empty.mp3", nullptr},      {"text.mp3", nullptr},
               {"noise.mp3", nullptr},        {"header-only.mp3", nullptr}, {"ogg-headers-only.opus", nullptr},
               {"ogg-not-opus.ogg", L"Ogg"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OpenedDecoder opened = OpenAudioDecoder(Path(c.name));
    EXPECT_FALSE(opened.decoder);
    EXPECT_FALSE(opened.error.empty());
    if (c.says) {
      EXPECT_NE(opened.error.find(c.says), std::wstring::npos) << WideToUtf8(opened.error);
    }
  }
  // The whole files they were cut from do decode.
  EXPECT_TRUE(OpenAudioDecoder(mp3).decoder);
  EXPECT_TRUE(OpenAudioDecoder(opus).decoder);
}

// ---- the player on a model endpoint -------------------------------------------------------

struct Rig {
  RenderClock clock;
  RenderModelEndpoints endpoints{clock};
  std::unique_ptr<CPlayer> player;
  std::int64_t limitNs = 30000 * kMs;  // a run that never ends fails here, not by hanging

  explicit Rig(const std::wstring& path) {
    OpenedDecoder opened = OpenAudioDecoder(path);
    EXPECT_TRUE(opened.decoder) << WideToUtf8(opened.error);
    if (opened.decoder) player = std::make_unique<CPlayer>(std::move(opened.decoder));
    endpoints.quit = [this] { player->Quit(); };
  }
  // Runs until `until` holds (or the time limit), with the player's thread being this one.
  void Run(std::function<bool()> until) {
    endpoints.done = [this, until] { return clock.now >= limitNs || until(); };
    player->Run(endpoints);
    EXPECT_LT(clock.now, limitNs) << "the run did not end";
  }
};

TEST_F(AudioPlayer, PlaysToTheEndWithThePositionFollowingWhatTheEndpointPlayed) {
  struct Case {
    const char* file;
    bool opus;
    int fileRate;
    RenderDevice device;
  } cases[] = {
      {"a.mp3", false, 16000, RenderDevice{48000, 2, RenderSampleKind::Float32}},
      {"b.mp3", false, 32000, RenderDevice{32000, 1, RenderSampleKind::Int16}},
      {"c.opus", true, 48000, RenderDevice{44100, 6, RenderSampleKind::Int16}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::wstring path = c.opus ? WriteOpus(c.file, c.fileRate, 1, 3.0) : WriteMp3(c.file, c.fileRate, 1, 3.0);
    Rig rig(path);
    ASSERT_TRUE(rig.player);
    RenderDevice& dev = c.device;
    rig.endpoints.devices = {&dev};
    // The position, sampled every 50 ms against what the endpoint had played by then.
    std::vector<std::pair<std::int64_t, std::int64_t>> samples;  // (position ms, played ms)
    for (std::int64_t t = 50 * kMs; t < 4000 * kMs; t += 50 * kMs)
      rig.clock.At(t, [&] {
        if (rig.player->GetState() != CPlayer::State::Playing) return;
        const std::size_t played = dev.playedBy.empty() ? 0 : dev.playedBy.back().second;
        samples.push_back({rig.player->PositionMs(), static_cast<std::int64_t>(played * 1000 / dev.rate)});
      });
    rig.player->Play();
    rig.Run([&] { return rig.player->GetState() == CPlayer::State::Ended; });

    EXPECT_EQ(rig.player->GetState(), CPlayer::State::Ended);
    EXPECT_EQ(rig.player->PositionMs(), rig.player->LengthMs());
    // Played whole: the length, less nothing and more by at most the last period's rest.
    const double playedMs = dev.Frames() * 1000.0 / dev.rate;
    EXPECT_GE(playedMs, rig.player->LengthMs() - 5);
    EXPECT_LE(playedMs, rig.player->LengthMs() + 15);
    EXPECT_LE(dev.dryFrames, dev.PeriodFrames()) << "the queue ran dry before the end";
    ASSERT_GT(samples.size(), 40u);
    for (const auto& [position, played] : samples) EXPECT_NEAR(position, played, 25) << "at " << played;
    // The tones as written, on the channels the endpoint has.
    const std::vector<float> left = dev.Channel(0);
    const std::size_t n = static_cast<std::size_t>(dev.rate) * 8 / 10;
    for (int s = 0; s < 3; ++s) {
      const std::size_t first = static_cast<std::size_t>(dev.rate) * s + dev.rate / 10;
      EXPECT_NEAR(Db(Amplitude(left, 1, 0, kStepTones[s], dev.rate, first, n) / 0.5), 0.0, 1.0) << s;
      if (dev.channels > 2) {
        const std::vector<float> rest = dev.Channel(2);
        EXPECT_LT(Db(Amplitude(rest, 1, 0, kStepTones[s], dev.rate, first, n)), -60.0) << "beyond left and right";
      }
    }
  }
}

TEST_F(AudioPlayer, PauseSeekVolumeAndPlayAfterTheEnd) {
  const std::wstring path = WriteOpus("steps.opus", 48000, 1, 4.0);
  Rig rig(path);
  ASSERT_TRUE(rig.player);
  RenderDevice dev{48000, 2, RenderSampleKind::Float32};
  rig.endpoints.devices = {&dev};
  CPlayer& p = *rig.player;
  std::int64_t atPause = -1, afterPause = -1;
  std::size_t playedAtPause = 0, playedAfterPause = 0;
  // Pause at 0.5 s for a second: the position and the endpoint both stand still.
  rig.clock.At(500 * kMs, [&] { p.Pause(); });
  rig.clock.At(600 * kMs, [&] {
    atPause = p.PositionMs();
    playedAtPause = dev.Frames();
  });
  rig.clock.At(1500 * kMs, [&] {
    afterPause = p.PositionMs();
    playedAfterPause = dev.Frames();
    // Seek while paused, to the third second's tone, then play at half the volume.
    p.Seek(2100);
  });
  std::int64_t shownAtSeek = -1;
  rig.clock.At(1500 * kMs + 1, [&] {
    shownAtSeek = p.PositionMs();
    p.SetVolume(500);
    p.Play();
  });
  // Once ended, Play again, and pause 300 ms later.
  std::size_t before = 0;
  std::int64_t endedPosition = -1;
  bool again = false;
  p.Play();
  rig.Run([&] {
    if (!again && p.GetState() == CPlayer::State::Ended) {
      again = true;
      before = dev.Frames();
      endedPosition = p.PositionMs();
      p.Play();
      rig.clock.At(rig.clock.now + 300 * kMs, [&] { p.Pause(); });
    }
    return again && p.GetState() == CPlayer::State::Paused;
  });

  EXPECT_NEAR(atPause, 500, 25);
  EXPECT_EQ(afterPause, atPause);
  EXPECT_EQ(playedAfterPause, playedAtPause);
  EXPECT_EQ(shownAtSeek, 2100);
  // After the pause: 0.5 s of the first second's tone at full volume, then from 2.1 s to
  // the end (1.9 s) at half: the third second's tone, then the fourth's.
  const std::vector<float> left = dev.Channel(0);
  const std::size_t r = 48000;
  EXPECT_NEAR(Db(Amplitude(left, 1, 0, kStepTones[0], 48000, r / 10, r * 3 / 10) / 0.5), 0.0, 1.0);
  const std::size_t resumed = playedAtPause;
  EXPECT_NEAR(Db(Amplitude(left, 1, 0, kStepTones[2], 48000, resumed + r / 20, r * 3 / 4) / 0.25), 0.0, 1.0);
  EXPECT_LT(Db(Amplitude(left, 1, 0, kStepTones[1], 48000, resumed + r / 20, r * 3 / 4)), -40.0) << "the seek missed";
  EXPECT_NEAR(Db(Amplitude(left, 1, 0, kStepTones[3], 48000, resumed + r, r * 3 / 4) / 0.25), 0.0, 1.0);
  EXPECT_NEAR((before - resumed) * 1000.0 / r, 1900.0, 25.0);
  EXPECT_EQ(endedPosition, p.LengthMs());
  // Play after the end started again from the start.
  EXPECT_NEAR(Db(Amplitude(left, 1, 0, kStepTones[0], 48000, before + r / 20, r / 5) / 0.25), 0.0, 1.0);
  EXPECT_NEAR(p.PositionMs(), 300, 25);
}

TEST_F(AudioPlayer, ARecordingGoesOnFromWhereItWasOnANewDefaultEndpoint) {
  const std::wstring path = WriteMp3("steps.mp3", 32000, 1, 3.0);
  struct Case {
    const char* what;
    bool removeOld;  // the old endpoint's device unplugged, a new default with it
  } cases[] = {{"the default changed", false}, {"the device was unplugged", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(path);
    ASSERT_TRUE(rig.player);
    RenderDevice a{48000, 2, RenderSampleKind::Float32}, b{44100, 2, RenderSampleKind::Int16};
    rig.endpoints.devices = {&a, &b};
    rig.clock.At(1250 * kMs, [&] {
      if (c.removeOld) a.removed = true;
      rig.endpoints.SetDefault(1);
    });
    rig.player->Play();
    rig.Run([&] { return rig.player->GetState() == CPlayer::State::Ended; });
    EXPECT_EQ(rig.player->GetState(), CPlayer::State::Ended);
    EXPECT_EQ(b.streamsOpened, 1);
    // Nothing lost and nothing played twice: the two endpoints together played the length.
    const double aMs = (a.Frames() - a.dryFrames) * 1000.0 / a.rate, bMs = (b.Frames() - b.dryFrames) * 1000.0 / b.rate;
    EXPECT_NEAR(aMs, 1250, 15);
    EXPECT_NEAR(aMs + bMs, rig.player->LengthMs(), 25);
    // The new endpoint begins with the second second's tone, where the old one left off.
    const std::vector<float> onB = b.Channel(0);
    const std::size_t r = 44100;
    EXPECT_NEAR(Db(Amplitude(onB, 1, 0, kStepTones[1], 44100, r / 20, r * 6 / 10) / 0.5), 0.0, 1.5);
    EXPECT_NEAR(Db(Amplitude(onB, 1, 0, kStepTones[2], 44100, r * 8 / 10, r * 8 / 10) / 0.5), 0.0, 1.5);
  }
}

}  // namespace
}  // namespace tovik
