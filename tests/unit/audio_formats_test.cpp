// Every recording format through the same cases, by the table of formats: a two-tone call
// written and decoded by an independent decoder, a file cut by a crash at every unit
// boundary and inside units, a recording continued in the same file, and a full disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "audio/common/Buffer.h"
#include "audio/format/OpusFile.h"
#include "audio/format/RecordingFormat.h"
#include "audio_signal_util.h"
#include "base/LastError.h"
#include "base/Text.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using namespace tovik_test;

constexpr double kLeftHz = 440, kRightHz = 1000, kLeftAmp = 8000, kRightAmp = 6000;

class AudioFormats : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::temp_directory_path() / (std::string("tovik-formats-") + info->name() + "-" +
#ifdef _WIN32
                                         "0"
#else
                                         std::to_string(getpid())
#endif
                                        );
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  fs::path m_dir;
};

// The settings each format is checked at: 32 kbit/s stereo (MP3 then codes at 16000 Hz).
RecordingSettings SettingsFor(RecordingFormatId id, int kbps = 32) {
  RecordingSettings s = Mp3Settings(16000, kbps, 1);
  s.format = id;
  return s;
}

// The call: the microphone's tone on the left, the other side's on the right.
bool WriteCall(IRecordingWriter& writer, int inputRate, long firstFrame, long frames) {
  const long step = inputRate / 100;  // 10 ms blocks, as the engines write them
  for (long at = firstFrame; at < firstFrame + frames; at += step) {
    const long n = std::min(step, firstFrame + frames - at);
    const auto left = Tone(kLeftHz, kLeftAmp, inputRate, at, n);
    const auto right = Tone(kRightHz, kRightAmp, inputRate, at, n);
    std::vector<std::int16_t> both(static_cast<std::size_t>(2 * n));
    for (long k = 0; k < n; ++k) {
      both[static_cast<std::size_t>(2 * k)] = left[static_cast<std::size_t>(k)];
      both[static_cast<std::size_t>(2 * k + 1)] = right[static_cast<std::size_t>(k)];
    }
    CBuffer block(both.data(), static_cast<std::int32_t>(both.size() * 2));
    if (!writer.Write(block)) return false;
  }
  return true;
}

bool Record(const RecordingFormat& format, const fs::path& file, const RecordingSettings& s, int inputRate,
            double seconds) {
  auto writer = format.makeWriter();
  writer->SetOpenFailureShown(false);
  if (!writer->Open(file.wstring(), s, inputRate)) return false;
  const bool wrote = WriteCall(*writer, inputRate, 0, static_cast<long>(seconds * inputRate));
  return writer->Close() && wrote;
}

// The independent decoder of each format; nothing where this build has none.
Decoded Decode(RecordingFormatId id, const fs::path& file) {
  if (id == RecordingFormatId::Opus) return DecodeOpus(file);
#ifdef TOVIK_HAVE_MPG123
  return DecodeMp3(file);
#else
  return {};
#endif
}
bool CanDecode(RecordingFormatId id) {
#ifdef TOVIK_HAVE_MPG123
  return true;
#else
  return id == RecordingFormatId::Opus;
#endif
}

std::vector<std::size_t> UnitEnds(RecordingFormatId id, const std::vector<unsigned char>& bytes) {
  return id == RecordingFormatId::Opus ? OggPageEnds(bytes) : Mp3FrameEnds(bytes);
}

double Seconds(const Decoded& d) { return d.rate == 0 ? 0 : static_cast<double>(d.Frames()) / static_cast<double>(d.rate); }

// What decoding adds to the call's length: nothing for Opus (its end is trimmed by the last
// granule position); LAME's delay (1105 samples) and the last frame's padding (up to a
// frame) for the bare MP3 stream, which carries no gapless tag.
double LengthSlack(RecordingFormatId id, long rate) {
  return id == RecordingFormatId::Opus ? 0.0 : (1105.0 + 576.0) / static_cast<double>(rate);
}

TEST_F(AudioFormats, ATwoToneCallComesBackWithItsSidesApartAndItsLength) {
  for (const RecordingFormat& format : RecordingFormats()) {
    if (!CanDecode(format.id)) continue;
    for (int inputRate : {16000, 32000}) {
      SCOPED_TRACE(testing::Message() << WideToUtf8(format.name) << " from " << inputRate << " Hz");
      const fs::path file = m_dir / ("call-" + std::to_string(inputRate) + WideToUtf8(format.extension));
      constexpr double kSeconds = 4;
      ASSERT_TRUE(Record(format, file, SettingsFor(format.id), inputRate, kSeconds));

      const Decoded d = Decode(format.id, file);
      ASSERT_TRUE(d.ok);
      ASSERT_EQ(d.channels, 2);
      const double length = Seconds(d);
      EXPECT_GE(length, kSeconds - 0.020);
      EXPECT_LE(length, kSeconds + 0.020 + LengthSlack(format.id, d.rate));
      // The format's own measure, without decoding, says what the decoder plays.
      const auto extent = format.measure(file);
      ASSERT_TRUE(extent.has_value());
      EXPECT_NEAR(extent->seconds, length, 0.020);
      EXPECT_EQ(extent->wholeBytes, extent->totalBytes);

      const std::size_t first = static_cast<std::size_t>(d.rate) / 2, count = static_cast<std::size_t>(d.rate);
      const int rate = static_cast<int>(d.rate);
      const double leftInLeft = ToneAmplitude(d.pcm, 2, 0, kLeftHz, rate, first, count);
      const double leftInRight = ToneAmplitude(d.pcm, 2, 1, kLeftHz, rate, first, count);
      const double rightInRight = ToneAmplitude(d.pcm, 2, 1, kRightHz, rate, first, count);
      const double rightInLeft = ToneAmplitude(d.pcm, 2, 0, kRightHz, rate, first, count);
      EXPECT_NEAR(Db(leftInLeft, kLeftAmp), 0, 1.5);
      EXPECT_NEAR(Db(rightInRight, kRightAmp), 0, 1.5);
      EXPECT_GE(Db(leftInLeft, leftInRight), 40.0);
      EXPECT_GE(Db(rightInRight, rightInLeft), 40.0);
    }
  }
}

// A crash leaves the file wherever the last write stopped: at a unit's end, inside a unit's
// header or body. Recovery keeps the whole units before it, byte for byte, and says how long
// they play.
TEST_F(AudioFormats, AFileCutAnywhereIsRecoveredToItsLastWholeUnit) {
  for (const RecordingFormat& format : RecordingFormats()) {
    SCOPED_TRACE(WideToUtf8(format.name));
    const fs::path whole = m_dir / ("whole" + WideToUtf8(format.extension));
    ASSERT_TRUE(Record(format, whole, SettingsFor(format.id), 32000, 3.5));
    const std::vector<unsigned char> bytes = ReadAll(whole);
    const std::vector<std::size_t> ends = UnitEnds(format.id, bytes);
    ASSERT_GE(ends.size(), 3u);
    ASSERT_EQ(ends.back(), bytes.size());

    std::vector<std::size_t> cuts;
    std::size_t previous = 0;
    for (std::size_t end : ends) {
      cuts.push_back(end);                                // at the boundary
      cuts.push_back(previous + 1);                       // a unit begun, one byte of it
      cuts.push_back(previous + (end - previous) / 2);    // inside its header or body
      cuts.push_back(end - 1);                            // all but its last byte
      previous = end;
    }
    std::sort(cuts.begin(), cuts.end());
    double lastSeconds = 0;
    const fs::path cut = m_dir / ("cut" + WideToUtf8(format.extension));
    for (std::size_t at : cuts) {
      SCOPED_TRACE(testing::Message() << "cut at " << at << " of " << bytes.size());
      {
        std::ofstream out(cut, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(at));
      }
      const auto extent = format.recover(cut);
      ASSERT_TRUE(extent.has_value());
      const auto kept = std::upper_bound(ends.begin(), ends.end(), at);
      const std::size_t keep = kept == ends.begin() ? 0 : *(kept - 1);
      const std::vector<unsigned char> after = ReadAll(cut);
      if (keep == 0) {
        // Not one whole unit: nothing of ours to cut, and no audio.
        EXPECT_EQ(after.size(), at);
        EXPECT_EQ(extent->units, 0u);
        continue;
      }
      ASSERT_EQ(after.size(), keep);
      EXPECT_TRUE(std::equal(after.begin(), after.end(), bytes.begin()));
      EXPECT_EQ(extent->wholeBytes, keep);
      EXPECT_GE(extent->seconds, lastSeconds - 1e-9);  // a longer cut never plays shorter
      lastSeconds = std::max(lastSeconds, extent->seconds);
      // (A decoder wants a few frames to find its way into a stream.)
      if (CanDecode(format.id) && extent->seconds >= 0.1) {
        const Decoded d = Decode(format.id, cut);
        ASSERT_TRUE(d.ok);
        EXPECT_NEAR(Seconds(d), extent->seconds, 0.020);
      }
    }
    EXPECT_NEAR(lastSeconds, format.measure(whole)->seconds, 1e-9);
  }
}

// The device path taking a recording over mid-call opens the same file to append: the file
// plays both parts one after the other, as long as both together.
TEST_F(AudioFormats, ARecordingContinuedInTheSameFilePlaysBothParts) {
  for (const RecordingFormat& format : RecordingFormats()) {
    if (!CanDecode(format.id)) continue;
    SCOPED_TRACE(WideToUtf8(format.name));
    const fs::path file = m_dir / ("handover" + WideToUtf8(format.extension));
    ASSERT_TRUE(Record(format, file, SettingsFor(format.id), 16000, 2.0));
    auto second = format.makeWriter();
    ASSERT_TRUE(second->Open(file.wstring(), SettingsFor(format.id), 32000, WriterOpenMode::Append));
    ASSERT_TRUE(WriteCall(*second, 32000, 0, 32000));
    ASSERT_TRUE(second->Close());

    const Decoded d = Decode(format.id, file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.channels, 2);
    const double slack = 2 * LengthSlack(format.id, d.rate);
    EXPECT_GE(Seconds(d), 3.0 - 0.020);
    EXPECT_LE(Seconds(d), 3.0 + 0.020 + slack);
    EXPECT_NEAR(format.measure(file)->seconds, Seconds(d), 0.020);
    // The second part's tones where they belong.
    const std::size_t first = static_cast<std::size_t>(d.Frames()) - static_cast<std::size_t>(d.rate) / 2 -
                              static_cast<std::size_t>(d.rate) / 4;
    const int rate = static_cast<int>(d.rate);
    EXPECT_NEAR(Db(ToneAmplitude(d.pcm, 2, 0, kLeftHz, rate, first, static_cast<std::size_t>(rate) / 4), kLeftAmp), 0, 1.5);
    EXPECT_NEAR(Db(ToneAmplitude(d.pcm, 2, 1, kRightHz, rate, first, static_cast<std::size_t>(rate) / 4), kRightAmp), 0, 1.5);
  }
}

#ifndef _WIN32
// A full disk (a file-size limit stands in for it): the writer fails from the first refused
// write on with the system's reason, and the file ends in whole units that still play.
TEST_F(AudioFormats, AFullDiskLeavesWholeUnitsThatPlay) {
  constexpr rlim_t kLimit = 16 * 1024;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < kLimit) GTEST_SKIP() << "file-size limit already lower";
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  for (const RecordingFormat& format : RecordingFormats()) {
    SCOPED_TRACE(WideToUtf8(format.name));
    const fs::path file = m_dir / ("full" + WideToUtf8(format.extension));
    auto writer = format.makeWriter();
    ASSERT_TRUE(writer->Open(file.wstring(), SettingsFor(format.id), 32000));
    rlimit small = saved;
    small.rlim_cur = kLimit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int written = 0, failures = 0;
    std::uint32_t code = 0;
    for (int second = 0; second < 10; ++second) {  // 40 kB at 32 kbit/s: far beyond the limit
      SetLastErrorCode(0);
      if (WriteCall(*writer, 32000, second * 32000L, 32000)) {
        if (failures == 0) ++written;
      } else {
        ++failures;
        code = GetLastErrorCode();
      }
    }
    const std::uint32_t reason = writer->WriteFailure();
    const bool closed = writer->Close();
    setrlimit(RLIMIT_FSIZE, &saved);

    EXPECT_EQ(written + failures, 10) << "once refused, every later write fails";
    EXPECT_GT(failures, 0);
    EXPECT_EQ(code, 4358u);
    EXPECT_EQ(reason, static_cast<std::uint32_t>(EFBIG));
    EXPECT_FALSE(closed);
    const auto bytes = ReadAll(file);
    EXPECT_LE(bytes.size(), kLimit);
    const auto ends = UnitEnds(format.id, bytes);
    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(ends.back(), bytes.size()) << "no piece of a unit at the end";
    if (CanDecode(format.id)) {
      const Decoded d = Decode(format.id, file);
      ASSERT_TRUE(d.ok);
      EXPECT_GT(Seconds(d), 1.0);
      EXPECT_NEAR(format.measure(file)->seconds, Seconds(d), 0.020);
    }
  }
  std::signal(SIGXFSZ, previous);
}
#endif

// Opus keeps the call's two sides at every rate it offers (forced where Opus would fold them
// to one), and its tags name the partner, the program and the start.
TEST_F(AudioFormats, OpusKeepsStereoAtEveryRateAndTagsTheCall) {
  const RecordingFormat& opus = FormatOf(RecordingFormatId::Opus);
  EXPECT_EQ(std::wstring(opus.extension), L".opus");
  EXPECT_EQ(BitrateOf(opus, opus.defaultBitrateIndex), 32);
  for (int kbps : opus.bitrates) {
    SCOPED_TRACE(kbps);
    RecordingSettings s = SettingsFor(RecordingFormatId::Opus, kbps);
    s.tags = {L"anna \u00e5berg", L"Skype", L"2026-12-14T10:00:00"};
    const fs::path file = m_dir / ("opus-" + std::to_string(kbps) + ".opus");
    ASSERT_TRUE(Record(opus, file, s, 32000, 3));
    const std::vector<unsigned char> bytes = ReadAll(file);
    int err = 0;
    OggOpusFile* f = op_open_memory(bytes.data(), bytes.size(), &err);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(op_channel_count(f, -1), 2);
    EXPECT_EQ(op_head(f, -1)->input_sample_rate, 32000u);
    const OpusTags* tags = op_tags(f, -1);
    ASSERT_NE(tags, nullptr);
    EXPECT_STREQ(opus_tags_query(tags, "PARTNER", 0), "anna \xc3\xa5" "berg");
    EXPECT_STREQ(opus_tags_query(tags, "PROGRAM", 0), "Skype");
    EXPECT_STREQ(opus_tags_query(tags, "DATE", 0), "2026-12-14T10:00:00");
    op_free(f);
    const Decoded d = DecodeOpus(file);
    ASSERT_TRUE(d.ok);
    const std::size_t first = 24000, count = 48000;
    const double apart = Db(ToneAmplitude(d.pcm, 2, 0, kLeftHz, 48000, first, count),
                            ToneAmplitude(d.pcm, 2, 1, kLeftHz, 48000, first, count));
    EXPECT_GE(apart, kbps >= 32 ? 40.0 : 20.0);
    // The audio's pages grow near the rate set: what the free-space estimate counts on.
    const auto ends = OggPageEnds(bytes);
    ASSERT_GE(ends.size(), 3u);
    const double perSecond = static_cast<double>(bytes.size() - ends[1]) / 3.0;
    EXPECT_LE(perSecond, static_cast<double>(opus.bytesPerSecond(s)));
    EXPECT_GE(perSecond, 0.8 * kbps * 1000 / 8);
  }
}

}  // namespace
}  // namespace tovik
