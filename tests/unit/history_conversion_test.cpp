// Converting a recording to Opus: the new file beside the old, of the old one's length,
// named by the record only once it is whole; cancelled or failed, nothing changes.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "audio/common/Buffer.h"
#include "audio/engine/Mp3File.h"
#include "audio/player/AudioDecoder.h"
#include "history/Conversion.h"
#include "history_fixture.h"

namespace tovik::history_test {
namespace {

// This adds an MP3 writer and an .opus lister to the per-test folder that HistoryFixture creates.
class HistoryConversion : public HistoryFixture {
 protected:
  // A 4 s stereo MP3 of two tones, as the recorder writes its calls.
  fs::path WriteRecording(const std::string& name) {
    const fs::path path = dir_ / name;
    CMp3File mp3;
    // The loop writes 32000 × 4 = 128000 frames, which is 4 s at the rate passed here. The left
    // channel is 440 Hz and the right is 1000 Hz, so a mix-up of channels would show.
    EXPECT_TRUE(mp3.Open(WidePath(path), 32000, 64, 32000, CMp3File::kStereo));
    std::vector<std::int16_t> pcm;
    for (int i = 0; i < 32000 * 4; ++i) {
      pcm.push_back(static_cast<std::int16_t>(8000 * std::sin(2 * 3.14159265358979 * 440.0 * i / 32000)));
      pcm.push_back(static_cast<std::int16_t>(8000 * std::sin(2 * 3.14159265358979 * 1000.0 * i / 32000)));
    }
    // The size is in bytes, two per int16_t: 256000 samples make 512000 bytes.
    CBuffer block(pcm.data(), static_cast<std::int32_t>(pcm.size() * 2));
    EXPECT_TRUE(mp3.Write(block));
    EXPECT_TRUE(mp3.Close());
    return path;
  }

  // Only entries directly in dir_ whose extension is .opus are collected.
  std::vector<fs::path> OpusFiles() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().extension() == ".opus") out.push_back(e.path());
    return out;
  }
};

TEST_F(HistoryConversion, ConvertedCancelledMidwayOrFailed) {
  enum class Do { Convert, CancelAtHalf, Undecodable };
  const struct {
    const char* what;
    Do act;
    ConversionEnd end;
  } cases[] = {{"converted", Do::Convert, ConversionEnd::Converted},
               {"cancelled midway", Do::CancelAtHalf, ConversionEnd::Cancelled},
               {"undecodable", Do::Undecodable, ConversionEnd::Failed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder is emptied so that an .opus file left by an earlier case cannot count here.
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
    const fs::path old = WriteRecording("alice_2019-03-15_10-32-05.mp3");
    // The MP3 is overwritten in place with 5000 x bytes, so the record still names a file, but one
    // that cannot be decoded.
    if (c.act == Do::Undecodable) WriteBytes(old, std::string(5000, 'x'));
    const std::string oldBytes = ReadBytes(old);
    auto store = OpenStore(File());
    const CRecordItem record = Item(L"alice", L"1552645925", WidePath(old));
    ASSERT_EQ(store->AddRecord(record), StoreResult::Saved);
    // This byte snapshot lets the cases that do not convert prove the history file was left
    // untouched.
    const std::string storedBefore = ReadBytes(File());

    std::atomic<bool> cancel{false};
    double reached = 0;
    // The callback raises the cancel flag itself once the share reaches 0.5, so the conversion
    // sees the flag midway through.
    const ConversionOutcome out = ConvertRecordingToOpus(*store, record, 32, cancel, [&](double share) {
      reached = share;
      if (c.act == Do::CancelAtHalf && share >= 0.5) cancel = true;
    });
    EXPECT_EQ(out.end, c.end) << WideToUtf8(out.error);
    // The old file is never touched by the conversion (the bin is the window's business).
    EXPECT_EQ(ReadBytes(old), oldBytes);
    auto reread = OpenStore(File());
    CRecordItem stored;
    ASSERT_TRUE(reread->GetRecord(0, stored));
    if (c.end == ConversionEnd::Converted) {
      EXPECT_EQ(out.stored, StoreResult::Saved);
      EXPECT_EQ(stored.file, WidePath(dir_ / "alice_2019-03-15_10-32-05.opus"));
      EXPECT_EQ(out.file, stored.file);
      EXPECT_DOUBLE_EQ(reached, 1.0);
      // The new file plays as long as the old one, both sides kept apart.
      OpenedDecoder before = OpenAudioDecoder(WidePath(old)), after = OpenAudioDecoder(stored.file);
      ASSERT_TRUE(before.decoder && after.decoder);
      // Both sides are compared in milliseconds: the Opus length divided by 48 per millisecond,
      // and the MP3 length times 1000 over its rate. For 4 s, both should be near 4000, within 20.
      EXPECT_NEAR(after.decoder->Length() / 48.0, before.decoder->Length() * 1000.0 / before.decoder->Rate(), 20.0);
      EXPECT_EQ(after.decoder->Channels(), 2);
      EXPECT_EQ(OpusFiles().size(), 1u);
    } else {
      EXPECT_EQ(ReadBytes(File()), storedBefore) << "the history file changed";
      EXPECT_EQ(stored.file, record.file);
      EXPECT_TRUE(OpusFiles().empty()) << "a new file was left behind";
      // A failed conversion must come with an error text.
      EXPECT_FALSE(out.error.empty() && c.end == ConversionEnd::Failed);
      if (c.act == Do::CancelAtHalf) {
        // A share below 0.9 shows that progress stopped soon after the cancel was raised at 0.5.
        EXPECT_LT(reached, 0.9) << "the cancel came too late to show anything";
      }
    }
  }
}

// The dot in the folder a.b must not be read as an extension. Taken names are skipped by
// numbering, from (2) to (3).
TEST_F(HistoryConversion, TheNewFileTakesAFreeNameBesideTheOld) {
  const auto taken = [](std::vector<std::wstring> names) {
    // The inner lambda copies the name list, so the predicate outlives the call to taken.
    return [names](const std::wstring& n) { return std::find(names.begin(), names.end(), n) != names.end(); };
  };
  EXPECT_EQ(OpusNameBeside(L"C:\\rec\\a.b\\bob.mp3", taken({})), L"C:\\rec\\a.b\\bob.opus");
  EXPECT_EQ(OpusNameBeside(L"C:\\rec\\a.b\\bob", taken({})), L"C:\\rec\\a.b\\bob.opus");
  EXPECT_EQ(OpusNameBeside(L"C:\\rec\\bob.mp3", taken({L"C:\\rec\\bob.opus", L"C:\\rec\\bob (2).opus"})),
            L"C:\\rec\\bob (3).opus");
}

}  // namespace
}  // namespace tovik::history_test
