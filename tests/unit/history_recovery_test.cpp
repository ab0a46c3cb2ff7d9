// The journal of the running recording and what the next start makes of one left behind:
// real MP3 files from the writer, cut as a killed program leaves them, and a real history file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/engine/Mp3File.h"
#include "audio/engine/Mp3Frames.h"
#include "audio/format/OpusFile.h"
#include "audio/common/Buffer.h"
#include "audio_signal_util.h"
#include "history/RecordingJournal.h"
#include "history_fixture.h"

namespace tovik::history_test {
namespace {

using namespace tovik_test;

class HistoryRecovery : public HistoryFixture {
 protected:
  // `seconds` of a tone through the writer, left open as a kill leaves it: only what the
  // writer had handed to the system is in the file.
  std::string RecordAndKill(const fs::path& file, int seconds, int rate, int kbps, int mode) {
    {
      // A new recording of that name, never one over an earlier file.
      std::error_code ec;
      fs::remove(file, ec);
      CMp3File writer;
      EXPECT_TRUE(writer.Open(WidePath(file), rate, kbps, rate, mode));
      const int channels = mode == CMp3File::kMono ? 1 : 2;
      for (int block = 0; block < seconds * 50; ++block) {
        std::vector<std::int16_t> pcm;
        for (std::int16_t s : Tone(440, 8000, rate, block * rate / 50, rate / 50))
          for (int c = 0; c < channels; ++c) pcm.push_back(s);
        CBuffer buffer(pcm.data(), static_cast<std::int32_t>(pcm.size() * 2));
        EXPECT_TRUE(writer.Write(buffer));
      }
      atKill_ = ReadBytes(file);
    }  // the writer's close would flush the encoder: put back what the kill left
    WriteBytes(file, atKill_);
    return atKill_;
  }

  CRecordItem Journaled(const fs::path& file) {
    CRecordItem r;
    r.type = 1;
    r.name = L"echo123";
    r.time = L"1557065000";
    r.file = WidePath(file);
    return r;
  }

  std::string atKill_;
};

TEST_F(HistoryRecovery, JournalKeepsEveryFieldWhateverItHolds) {
  CRecordingJournal journal(WidePath(dir_));
  CRecordItem r;
  r.type = 2;
  r.name = L"a=b\\n\nc\r\x00e9\x4e2d";
  r.time = L"1557065000";
  r.file = L"C:\\rec\\a=b\\c\x00e9.mp3";
  ASSERT_TRUE(journal.Begin(r));
  const auto back = journal.Read();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->type, 2);
  EXPECT_EQ(back->name, r.name);
  EXPECT_EQ(back->time, r.time);
  EXPECT_EQ(back->file, r.file);
  // A second recording replaces it whole, nothing is left beside it, and End removes it.
  r.name = L"bob";
  ASSERT_TRUE(journal.Begin(r));
  EXPECT_EQ(journal.Read()->name, L"bob");
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir_))
    files += entry.path().filename() != "record.journal" && entry.path().filename() != "record.folders";
  EXPECT_EQ(files, 0);
  // The folder it was created in is remembered once, whatever the case of its letters.
  r.file = L"c:\\REC\\a=b\\other.mp3";
  ASSERT_TRUE(journal.Begin(r));
  EXPECT_EQ(journal.RecordedFolders(), std::vector<std::wstring>{L"C:\\rec\\a=b"});
  EXPECT_TRUE(journal.End());
  EXPECT_FALSE(journal.Read());
  EXPECT_FALSE(fs::exists(dir_ / "record.journal"));
}

// A crash (or power cut) while a new journal is written leaves its piece beside the journal:
// the old journal reads whole, and the next one replaces both.
TEST_F(HistoryRecovery, ACrashWhileTheJournalIsWrittenLeavesTheOldOneWhole) {
  CRecordingJournal journal(WidePath(dir_));
  ASSERT_TRUE(journal.Begin(Journaled(dir_ / "alice.mp3")));
  WriteBytes(dir_ / "record.journal.tmp", "file=" + WideToUtf8(WidePath(dir_ / "b")));
  const auto left = journal.Read();
  ASSERT_TRUE(left);
  EXPECT_EQ(left->file, WidePath(dir_ / "alice.mp3"));

  ASSERT_TRUE(journal.Begin(Journaled(dir_ / "bob.mp3")));
  EXPECT_EQ(journal.Read()->file, WidePath(dir_ / "bob.mp3"));
  EXPECT_FALSE(fs::exists(dir_ / "record.journal.tmp"));
}

TEST_F(HistoryRecovery, TheMeasureAgreesWithADecoderAtEveryQuality) {
  struct Case { int rate, kbps, mode; };
  const Case cases[] = {{16000, 32, CMp3File::kMono}, {32000, 64, CMp3File::kStereo}, {44100, 128, CMp3File::kJointStereo},
                        {48000, 256, CMp3File::kStereo}};
  for (const Case& c : cases) {
    const fs::path file = dir_ / ("q" + std::to_string(c.rate) + ".mp3");
    const std::string bytes = RecordAndKill(file, 5, c.rate, c.kbps, c.mode);
    const Mp3Extent e = MeasureMp3(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(e.sampleRate, c.rate);
    EXPECT_EQ(e.wholeBytes, bytes.size());
    EXPECT_FALSE(e.tornTail);
#ifdef TOVIK_HAVE_MPG123
    const Decoded d = DecodeMp3(file);
    ASSERT_TRUE(d.ok) << c.rate;
    // mpg123 holds back no frame of a file it is given whole: within one frame of the count.
    const double decoded = static_cast<double>(d.Frames()) / c.rate;
    EXPECT_NEAR(e.seconds, decoded, 1152.0 / c.rate + 1e-9) << c.rate;
#endif
    // What reached the disk of five seconds: the writer holds back at most a second.
    EXPECT_GE(e.WholeSeconds(), 4) << c.rate;
    EXPECT_LE(e.WholeSeconds(), 5) << c.rate;
  }
}

TEST_F(HistoryRecovery, ALeftJournalEntersItsRecordingOnceWithItsMeasuredLength) {
  const fs::path file = dir_ / "echo123_2019-05-05_14-03-07.mp3";
  RecordAndKill(file, 5, 16000, 32, CMp3File::kMono);
  const std::string whole = atKill_;
  // A frame begun and never finished, as a write cut off by the kill leaves it.
  const std::string torn = whole.substr(0, 90);
  struct Case {
    const char* name;
    const char* onDisk;  // "whole", "whole+text", "torn", "empty", "none", "only-torn", "garbage"
    RecoveryResult result;
    std::size_t records;
    std::size_t sizeAfter;
  };
  const Case cases[] = {
      {"whole frames", "whole", RecoveryResult::Recovered, 1, whole.size()},
      {"other data behind the frames stays", "whole+text", RecoveryResult::Recovered, 1, whole.size() + 100},
      {"a torn last frame is cut", "torn", RecoveryResult::Recovered, 1, whole.size()},
      {"the file is missing", "none", RecoveryResult::Discarded, 0, 0},
      {"the file is empty", "empty", RecoveryResult::Discarded, 0, 0},
      {"no whole frame: left as it is", "only-torn", RecoveryResult::Discarded, 0, 90},
      {"not an MP3 at all", "garbage", RecoveryResult::Discarded, 0, 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(File());
    fs::remove(file);
    const std::string on = c.onDisk;
    if (on == "whole") WriteBytes(file, whole);
    if (on == "torn") WriteBytes(file, whole + torn);
    if (on == "whole+text") WriteBytes(file, whole + std::string(100, 'T'));
    if (on == "empty") WriteBytes(file, "");
    if (on == "only-torn") WriteBytes(file, torn);
    if (on == "garbage") WriteBytes(file, std::string(4000, 'x'));
    CRecordingJournal journal(WidePath(dir_));
    ASSERT_TRUE(journal.Begin(Journaled(file)));

    auto store = OpenStore();
    EXPECT_EQ(RecoverRecording(journal, *store).last, c.result);
    EXPECT_FALSE(journal.Read()) << "the journal stays behind";
    // What the history file holds, read back by a fresh store.
    auto reread = OpenStore();
    ASSERT_EQ(static_cast<std::size_t>(reread->GetCount()), c.records);
    if (c.records == 1) {
      CRecordItem r;
      ASSERT_TRUE(reread->GetRecord(0, r));
      EXPECT_EQ(r.type, 1);
      EXPECT_EQ(r.name, L"echo123");
      EXPECT_EQ(r.time, L"1557065000");
      EXPECT_EQ(r.file, WidePath(file));
      EXPECT_TRUE(r.isNew);  // the badge counts it
      EXPECT_EQ(r.duration, MeasureMp3(reinterpret_cast<const std::uint8_t*>(whole.data()), whole.size()).WholeSeconds());
      EXPECT_GE(r.duration, 4);
      if (on != "whole+text") EXPECT_TRUE(WholeMp3Frames(ReadAll(file)));
    }
    std::error_code ec;
    EXPECT_EQ(fs::exists(file) ? fs::file_size(file, ec) : 0u, c.sizeAfter);
    // A second start finds nothing more to do.
    EXPECT_EQ(RecoverRecording(journal, *reread).last, RecoveryResult::None);
    EXPECT_EQ(static_cast<std::size_t>(reread->GetCount()), c.records);
  }
}

// An Opus recording killed mid-call: the journal enters it with the length its last whole
// page gives, and a page the kill tore is cut off so the file plays to its end.
TEST_F(HistoryRecovery, AKilledOpusRecordingIsEnteredWithTheLengthOfItsWholePages) {
  const fs::path file = dir_ / "echo123_2019-05-05_14-03-07.opus";
  std::string atKill;
  {
    COpusFile writer;
    RecordingSettings s;
    s.format = RecordingFormatId::Opus;
    s.bitrateKbps = 32;
    ASSERT_TRUE(writer.Open(WidePath(file), s, 32000));
    for (int block = 0; block < 5 * 50; ++block) {
      std::vector<std::int16_t> pcm;
      for (std::int16_t v : Tone(440, 8000, 32000, block * 640L, 640)) pcm.insert(pcm.end(), {v, v});
      CBuffer buffer(pcm.data(), static_cast<std::int32_t>(pcm.size() * 2));
      ASSERT_TRUE(writer.Write(buffer));
    }
    atKill = ReadBytes(file);
  }  // the writer's close would finish the stream: put back what the kill left
  const auto whole = MeasureOggOpus(reinterpret_cast<const std::uint8_t*>(atKill.data()), atKill.size());
  ASSERT_EQ(whole.wholeBytes, atKill.size());
  // A page goes out at least each second: at most about that much is lost.
  ASSERT_GE(whole.samples48k, static_cast<std::uint64_t>(3.9 * 48000));
  // The start of one more page, as a write the kill cut off leaves it.
  const auto ends = OggPageEnds(std::vector<unsigned char>(atKill.begin(), atKill.end()));
  ASSERT_GE(ends.size(), 3u);
  WriteBytes(file, atKill + atKill.substr(ends[ends.size() - 2], 300));

  CRecordingJournal journal(WidePath(dir_));
  ASSERT_TRUE(journal.Begin(Journaled(file)));
  auto store = OpenStore();
  EXPECT_EQ(RecoverRecording(journal, *store).last, RecoveryResult::Recovered);
  auto reread = OpenStore();
  ASSERT_EQ(reread->GetCount(), 1);
  CRecordItem r;
  ASSERT_TRUE(reread->GetRecord(0, r));
  EXPECT_EQ(r.file, WidePath(file));
  EXPECT_EQ(r.duration, static_cast<std::int32_t>(std::lround(whole.samples48k / 48000.0)));
  EXPECT_TRUE(ReadBytes(file) == atKill) << "the torn page is cut, nothing else";
  const Decoded d = DecodeOpus(file);
  ASSERT_TRUE(d.ok);
  EXPECT_NEAR(static_cast<double>(d.Frames()) / 48000.0, whole.samples48k / 48000.0, 0.020);
}

TEST_F(HistoryRecovery, ARecordTheHistoryHoldsIsNotEnteredTwiceAndAnUnsavedOneKeepsItsJournal) {
  const fs::path file = dir_ / "a.mp3";
  RecordAndKill(file, 2, 16000, 32, CMp3File::kMono);
  CRecordingJournal journal(WidePath(dir_));

  // The history cannot be written: the record is entered in memory, the journal stays.
  {
    auto store = OpenWith(HistoryXml(""));
    fs::permissions(File(), fs::perms::owner_read, fs::perm_options::replace);
    ASSERT_TRUE(journal.Begin(Journaled(file)));
    EXPECT_EQ(RecoverRecording(journal, *store).last, RecoveryResult::Recovered);
    EXPECT_EQ(store->GetCount(), 1);
    EXPECT_TRUE(journal.Read());
    fs::permissions(File(), fs::perms::owner_all, fs::perm_options::replace);
    // The exit's last save writes it; the next start then only drops the journal.
    EXPECT_TRUE(store->SaveUnsaved());
  }
  auto store = OpenStore();
  EXPECT_EQ(RecoverRecording(journal, *store).last, RecoveryResult::Known);
  EXPECT_EQ(store->GetCount(), 1);
  EXPECT_FALSE(journal.Read());
}

// The recording folder is on a drive that is not mounted yet when the program starts with
// Windows (a network share, a USB disk): the journal waits for a later start, and the
// recording that starts meanwhile, which replaces the journal, does not lose it.
TEST_F(HistoryRecovery, AJournalWhoseFolderIsNotThereWaitsForALaterStart) {
  struct Case {
    const char* what;
    bool mounted;    // the folder is there at the second start
    bool fileThere;  // and holds the file
    std::vector<std::wstring> records;  // the history after the second start, by name
    int recovered, kept;
  } const cases[] = {
      {"the drive is mounted by the second start", true, true, {L"echo123", L"bob"}, 2, 0},
      {"still not mounted: looked at again", false, false, {L"bob"}, 1, 1},
      {"mounted, but the file is gone from its folder", true, false, {L"bob"}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path drive = dir_ / "drive";
    fs::remove_all(drive);
    fs::remove(File());
    const fs::path away = dir_ / "away.mp3";
    RecordAndKill(away, 3, 16000, 32, CMp3File::kMono);
    const std::string awayBytes = atKill_;
    fs::remove(away);
    const fs::path unmounted = drive / "Recordings" / "echo123_2019-05-05_14-03-07.mp3";
    CRecordingJournal journal(WidePath(dir_));
    ASSERT_TRUE(journal.Begin(Journaled(unmounted)));

    // The first start: the folder is not there.
    {
      auto store = OpenStore();
      const RecoveryReport first = RecoverRecording(journal, *store);
      EXPECT_EQ(first.last, RecoveryResult::Kept);
      EXPECT_EQ(first.recovered, 0);
      EXPECT_EQ(first.kept, 1);
      EXPECT_EQ(store->GetCount(), 0);
      ASSERT_EQ(journal.ReadKept().size(), 1u);
      EXPECT_EQ(journal.ReadKept()[0].file, WidePath(unmounted));
      // A recording on the local disk starts and the program is killed again.
      const fs::path local = dir_ / "bob_2019-05-05_15-00-00.mp3";
      RecordAndKill(local, 2, 16000, 32, CMp3File::kMono);
      CRecordItem second = Journaled(local);
      second.name = L"bob";
      second.time = L"1557068400";
      ASSERT_TRUE(journal.Begin(second));
      ASSERT_EQ(journal.ReadKept().size(), 1u) << "the new recording's journal left the kept one alone";
    }
    if (c.mounted) fs::create_directories(unmounted.parent_path());
    if (c.fileThere) WriteBytes(unmounted, awayBytes);

    // The second start.
    auto store = OpenStore();
    const RecoveryReport second = RecoverRecording(journal, *store);
    EXPECT_EQ(second.last, RecoveryResult::Recovered);
    EXPECT_EQ(second.recovered, c.recovered);
    EXPECT_EQ(second.kept, c.kept);
    EXPECT_FALSE(journal.Read());
    EXPECT_EQ(journal.ReadKept().size(), static_cast<std::size_t>(c.kept));
    EXPECT_EQ(fs::exists(dir_ / "record.journal.kept"), c.kept > 0);
    auto reread = OpenStore();
    std::vector<std::wstring> names;
    for (int i = 0; i < reread->GetCount(); ++i) {
      CRecordItem r;
      ASSERT_TRUE(reread->GetRecord(i, r));
      names.push_back(r.name);
      if (r.name == L"echo123") {
        EXPECT_EQ(r.file, WidePath(unmounted));
        EXPECT_EQ(r.time, L"1557065000");
        EXPECT_TRUE(r.isNew);
        EXPECT_EQ(r.duration,
                  MeasureMp3(reinterpret_cast<const std::uint8_t*>(awayBytes.data()), awayBytes.size()).WholeSeconds());
      }
    }
    EXPECT_EQ(names, c.records);
    // A third start with nothing changed enters nothing twice.
    const RecoveryReport third = RecoverRecording(journal, *reread);
    EXPECT_EQ(third.recovered, 0);
    EXPECT_EQ(third.kept, c.kept);
    EXPECT_EQ(reread->GetCount(), static_cast<int>(c.records.size()));
    journal.Keep({});
  }
}

// A start cut off after keeping the last run's journal and before removing it leaves the
// recording named twice: it is entered once.
TEST_F(HistoryRecovery, AJournalBothKeptAndLeftIsEnteredOnce) {
  const fs::path file = dir_ / "a.mp3";
  RecordAndKill(file, 2, 16000, 32, CMp3File::kMono);
  CRecordingJournal journal(WidePath(dir_));
  ASSERT_TRUE(journal.Keep({Journaled(file)}));
  ASSERT_TRUE(journal.Begin(Journaled(file)));
  auto store = OpenStore();
  const RecoveryReport report = RecoverRecording(journal, *store);
  EXPECT_EQ(report.recovered, 1);
  EXPECT_EQ(report.last, RecoveryResult::Known);
  EXPECT_EQ(report.kept, 0);
  EXPECT_EQ(store->GetCount(), 1);
  EXPECT_FALSE(journal.Read());
  EXPECT_TRUE(journal.ReadKept().empty());
  EXPECT_FALSE(fs::exists(dir_ / "record.journal.kept"));
}

// A journal that is there but cannot be opened (another program holds it; here a folder
// stands where the file would be) is no empty journal: nothing gives it up or replaces it,
// neither the last run's nor the kept ones.
TEST_F(HistoryRecovery, AJournalThatCannotBeOpenedIsLeftForALaterStart) {
  const fs::path file = dir_ / "a.mp3";
  RecordAndKill(file, 2, 16000, 32, CMp3File::kMono);
  CRecordingJournal journal(WidePath(dir_));
  auto store = OpenStore();
  {
    fs::create_directories(dir_ / "record.journal");
    EXPECT_TRUE(journal.Unreadable());
    EXPECT_FALSE(journal.Read());
    const RecoveryReport report = RecoverRecording(journal, *store);
    EXPECT_EQ(report.last, RecoveryResult::Kept);
    EXPECT_TRUE(fs::is_directory(dir_ / "record.journal"));
    EXPECT_FALSE(fs::exists(dir_ / "record.journal.kept"));
    fs::remove(dir_ / "record.journal");
  }
  {
    // The kept ones cannot be read: the last run's journal, whose file is away, stays where it is.
    fs::create_directories(dir_ / "record.journal.kept");
    ASSERT_TRUE(journal.Begin(Journaled(dir_ / "unplugged" / "b.mp3")));
    const RecoveryReport report = RecoverRecording(journal, *store);
    EXPECT_EQ(report.last, RecoveryResult::Kept);
    EXPECT_TRUE(journal.Read()) << "not given up";
    EXPECT_TRUE(fs::is_directory(dir_ / "record.journal.kept"));
    fs::remove(dir_ / "record.journal.kept");
  }
  // Readable again: the recording is entered.
  ASSERT_TRUE(journal.Begin(Journaled(file)));
  EXPECT_EQ(RecoverRecording(journal, *store).last, RecoveryResult::Recovered);
  EXPECT_EQ(store->GetCount(), 1);
}

TEST_F(HistoryRecovery, WithoutADataFolderThereIsNoJournal) {
  CRecordingJournal journal(L"");
  EXPECT_FALSE(journal.Begin(Journaled(dir_ / "a.mp3")));
  EXPECT_FALSE(journal.Keep({Journaled(dir_ / "a.mp3")}));
  EXPECT_FALSE(journal.Read());
  EXPECT_TRUE(journal.ReadKept().empty());
  auto store = OpenStore();
  EXPECT_EQ(RecoverRecording(journal, *store).last, RecoveryResult::None);
}

}  // namespace
}  // namespace tovik::history_test
