#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "audio/common/SampleMix.h"
#include "audio/engine/Recorder.h"
#include "audio/engine/WriteToFile.h"
#include "base/LastError.h"

namespace tovik {
namespace {

using Samples = std::vector<std::int16_t>;

// Keeps every block the mixer writes, and when it was closed. With failAfter set, every
// Write after that many blocks fails the way a full disk does.
class CaptureWriter : public IWriteToFile {
 public:
  static constexpr std::uint32_t kDiskFull = 28;  // any system code the recorder must pass on

  bool Write(const CBuffer& block) override {
    std::unique_lock<std::mutex> lock(m_lock);
    ++attempts;
    if (holdFirstWrite && blocks.empty()) {
      writing = true;
      m_changed.notify_all();
      m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return released; });
    }
    if (closes > 0) writesAfterClose++;
    if (failAfter >= 0 && static_cast<int>(blocks.size()) >= failAfter) return false;
    Samples s(static_cast<std::size_t>(block.Size()) / 2);
    std::memcpy(s.data(), block.Data(), s.size() * 2);
    blocks.push_back(std::move(s));
    written.fetch_add(1);
    m_changed.notify_all();
    return true;
  }
  bool Close() override {
    std::lock_guard<std::mutex> lock(m_lock);
    ++closes;
    return true;
  }
  std::uint32_t WriteFailure() const override { return kDiskFull; }
  void WaitUntilWriting() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return writing; });
  }
  bool WaitForBlocks(std::size_t n) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return blocks.size() >= n; });
  }
  void ReleaseWrite() {
    std::lock_guard<std::mutex> lock(m_lock);
    released = true;
    m_changed.notify_all();
  }
  int Closes() {
    std::lock_guard<std::mutex> lock(m_lock);
    return closes;
  }
  std::size_t Blocks() {
    std::lock_guard<std::mutex> lock(m_lock);
    return blocks.size();
  }

  std::vector<Samples> blocks;
  std::atomic<long> written{0};
  std::atomic<int> attempts{0};
  int closes = 0;
  int writesAfterClose = 0;
  int failAfter = -1;
  bool holdFirstWrite = false;

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool writing = false;
  bool released = false;
};

// What the owner hears, with what the writer held when the drained event came.
class EventLog : public IRecorderEvents {
 public:
  explicit EventLog(CaptureWriter* writer = nullptr) : m_writer(writer) {}
  void OnRecordingDrained() override {
    std::lock_guard<std::mutex> lock(m_lock);
    ++drained;
    if (m_writer != nullptr) {
      closesAtDrained = m_writer->Closes();
      blocksAtDrained = m_writer->Blocks();
    }
    m_changed.notify_all();
  }
  void OnRecordingWriteFailed(std::uint32_t code) override {
    std::lock_guard<std::mutex> lock(m_lock);
    failures.push_back(code);
  }
  bool WaitForDrained(int n = 1) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return drained >= n; });
  }
  int Drained() {
    std::lock_guard<std::mutex> lock(m_lock);
    return drained;
  }

  int drained = 0;
  int closesAtDrained = -1;
  std::size_t blocksAtDrained = 0;
  std::vector<std::uint32_t> failures;

 private:
  CaptureWriter* m_writer;
  std::mutex m_lock;
  std::condition_variable m_changed;
};

std::array<std::int16_t, 160> Frame(std::int16_t value) {
  std::array<std::int16_t, 160> f;
  f.fill(value);
  return f;
}

Samples Repeat(std::initializer_list<std::int16_t> pattern, std::size_t times) {
  Samples out;
  for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), pattern);
  return out;
}

TEST(AudioEngineMix, SaturatesInsteadOfWrapping) {
  const Samples a{30000, -30000, 100, 32767, -32768, 0};
  const Samples b{10000, -10000, -300, 1, -1, 0};
  Samples out(a.size());
  MixSaturate(a.size(), a.data(), b.data(), out.data());
  EXPECT_EQ(out, (Samples{32767, -32768, -200, 32767, -32768, 0}));
}

TEST(AudioEngineMix, InterleaveCountIsOutputSamples) {
  const Samples left{1, 2, 3, 4};
  const Samples right{-1, -2, -3, -4};
  Samples out(9, 99);
  Interleave(8, left.data(), right.data(), out.data());
  EXPECT_EQ(out, (Samples{1, -1, 2, -2, 3, -3, 4, -4, 99}));
  // An odd count must not write past the output.
  Samples odd(6, 99);
  Interleave(5, left.data(), right.data(), odd.data());
  EXPECT_EQ(odd, (Samples{1, -1, 2, -2, 3, 99}));
}

struct SideCase {
  const char* name;
  int side;  // as "recside" holds it
  int mode;
  std::vector<std::int16_t> mic;      // one value per queued mic frame
  std::vector<std::int16_t> speaker;  // one value per queued speaker frame
  std::vector<Samples> expected;      // the first two samples of each written block, and its size
  std::size_t blockSamples;
};

// Frames are queued while recording and the recording is then stopped: pairs are written by
// order, what one side has in excess is written alone after them.
TEST(AudioEngineRecorder, SideAndModeRules) {
  const std::vector<SideCase> cases = {
      {"both stereo", 0, 1, {1000, 1001}, {-2000, -2001}, {{1000, -2000}, {1001, -2001}}, 320},
      {"both joint stereo", 0, 2, {7}, {-7}, {{7, -7}}, 320},
      {"both mono saturates", 0, 0, {30000, -30000, 5}, {10000, -10000, 6}, {{32767, 32767}, {-32768, -32768}, {11, 11}}, 160},
      // A side written alone keeps its own channel: microphone left, remote side right.
      {"speaker never connects, stereo", 0, 1, {11, 12, 13}, {}, {{11, 0}, {12, 0}, {13, 0}}, 320},
      {"microphone never connects, stereo", 0, 1, {}, {21, 22}, {{0, 21}, {0, 22}}, 320},
      {"speaker never connects, mono", 0, 0, {11, 12}, {}, {{11, 11}, {12, 12}}, 160},
      {"speaker runs ahead, mono", 0, 0, {1}, {10, 20, 30}, {{11, 11}, {20, 20}, {30, 30}}, 160},
      {"my side only, stereo", 1, 1, {500, 501}, {-9, -9, -9}, {{500, 0}, {501, 0}}, 320},
      {"my side only, joint stereo", 1, 2, {502}, {}, {{502, 0}}, 320},
      {"my side only, mono", 1, 0, {-77}, {5}, {{-77, -77}}, 160},
      {"remote side only, mono", 2, 0, {3, 3}, {-1200, -1201}, {{-1200, -1200}, {-1201, -1201}}, 160},
      {"remote side only, stereo", 2, 1, {}, {42}, {{0, 42}}, 320},
      {"remote side only, stereo, microphone ignored", 2, 1, {8, 8}, {43}, {{0, 43}}, 320},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureWriter writer;
    CRecorder recorder;
    ASSERT_TRUE(recorder.Start(writer, c.mode));
    recorder.SetSide(RecordSideFrom(c.side));
    for (auto v : c.mic) ASSERT_TRUE(recorder.PutMicFrame(Frame(v).data(), 320));
    for (auto v : c.speaker) ASSERT_TRUE(recorder.PutSpeakerFrame(Frame(v).data(), 320));
    recorder.Stop();
    EXPECT_FALSE(recorder.IsRecording());
    EXPECT_EQ(writer.closes, 1);
    EXPECT_EQ(writer.writesAfterClose, 0);
    ASSERT_EQ(writer.blocks.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      ASSERT_EQ(writer.blocks[i].size(), c.blockSamples) << "block " << i;
      // Every sample of the block follows the same pattern as its first two.
      EXPECT_EQ(writer.blocks[i], Repeat({c.expected[i][0], c.expected[i][1]}, c.blockSamples / 2)) << "block " << i;
    }
  }
}

TEST(AudioEngineRecorder, RejectsWrongFramesAndDropsThemWhenIdle) {
  CaptureWriter writer;
  CRecorder recorder;
  const auto frame = Frame(100);
  std::vector<std::int16_t> big(320, 1);
  EXPECT_FALSE(recorder.PutMicFrame(big.data(), 640));
  EXPECT_FALSE(recorder.PutSpeakerFrame(frame.data(), 319));
  EXPECT_FALSE(recorder.PutMicFrame(nullptr, 320));
  EXPECT_TRUE(recorder.PutMicFrame(frame.data(), 320));  // not recording: dropped
  EXPECT_TRUE(recorder.PutSpeakerFrame(frame.data(), 320));

  ASSERT_TRUE(recorder.Start(writer, 0));
  EXPECT_FALSE(recorder.PutMicFrame(big.data(), 640));
  recorder.Stop();
  EXPECT_TRUE(writer.blocks.empty());
  EXPECT_EQ(writer.closes, 1);
}

TEST(AudioEngineRecorder, EmptyPathFailsWithItsCode) {
  CRecorder recorder;
  SetLastErrorCode(0);
  EXPECT_FALSE(recorder.Start(std::wstring(), 16000, 32, 0));
  EXPECT_EQ(GetLastErrorCode(), 4352u);
  EXPECT_FALSE(recorder.IsRecording());
  recorder.Stop();  // nothing to stop
}

// Two receive threads feeding at once: nothing is lost and the n-th frames are paired.
TEST(AudioEngineRecorder, ConcurrentProducersPairByOrder) {
  constexpr int kFrames = 3000;  // more than one pool holds, so the pools grow meanwhile
  CaptureWriter writer;
  CRecorder recorder;
  ASSERT_TRUE(recorder.Start(writer, 1));
  auto produce = [&recorder](bool mic) {
    for (int i = 0; i < kFrames; ++i) {
      const auto f = Frame(static_cast<std::int16_t>(mic ? i : -i));
      if (mic) recorder.PutMicFrame(f.data(), 320);
      else recorder.PutSpeakerFrame(f.data(), 320);
    }
  };
  std::thread mic(produce, true);
  std::thread speaker(produce, false);
  mic.join();
  speaker.join();
  recorder.Stop();
  ASSERT_EQ(writer.blocks.size(), static_cast<std::size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_EQ(writer.blocks[static_cast<std::size_t>(i)][0], i);
    ASSERT_EQ(writer.blocks[static_cast<std::size_t>(i)][1], -i);
  }
}

TEST(AudioEngineRecorder, AbortEndsTheMixerAndTheNextRecordingStartsClean) {
  CaptureWriter first;
  CRecorder recorder;
  ASSERT_TRUE(recorder.Start(first, 1));
  // Only the microphone: the mixer waits for the other side.
  for (int i = 0; i < 4; ++i) recorder.PutMicFrame(Frame(9).data(), 320);
  recorder.Abort();
  recorder.Stop();
  EXPECT_EQ(first.closes, 1);
  EXPECT_TRUE(first.blocks.empty());

  CaptureWriter second;
  ASSERT_TRUE(recorder.Start(second, 1));
  recorder.PutMicFrame(Frame(5).data(), 320);
  recorder.PutSpeakerFrame(Frame(6).data(), 320);
  recorder.Stop();
  ASSERT_EQ(second.blocks.size(), 1u);  // nothing left over from the aborted recording
  EXPECT_EQ(second.blocks[0], Repeat({5, 6}, 160));

  // An abort while idle must not silently empty the next recording.
  recorder.Abort();
  CaptureWriter third;
  ASSERT_TRUE(recorder.Start(third, 0));
  recorder.PutMicFrame(Frame(5).data(), 320);
  recorder.PutSpeakerFrame(Frame(6).data(), 320);
  recorder.Stop();
  ASSERT_EQ(third.blocks.size(), 1u);
  EXPECT_EQ(third.blocks[0], Repeat({11}, 160));
}

TEST(AudioEngineRecorder, StartingAgainFinishesTheRunningRecording) {
  CaptureWriter first;
  CaptureWriter second;
  CRecorder recorder;
  ASSERT_TRUE(recorder.Start(first, 0));
  recorder.PutMicFrame(Frame(1).data(), 320);
  ASSERT_TRUE(recorder.Start(second, 0));
  EXPECT_EQ(first.closes, 1);
  ASSERT_EQ(first.blocks.size(), 1u);
  recorder.PutSpeakerFrame(Frame(2).data(), 320);
  recorder.Stop();
  ASSERT_EQ(second.blocks.size(), 1u);
  EXPECT_EQ(second.blocks[0][0], 2);
}

TEST(AudioEngineRecorder, DestructionWhileRecordingClosesTheWriter) {
  CaptureWriter writer;
  {
    CRecorder recorder;
    ASSERT_TRUE(recorder.Start(writer, 0));
    recorder.PutMicFrame(Frame(1).data(), 320);
  }
  EXPECT_EQ(writer.closes, 1);
}

// ---- one side missing or late -------------------------------------------------------

// Runs the pairing rule over frames that arrive in bursts, one burst per mixer cycle of
// 100 ms, and drains at the end. Frames carry their number on their side.
struct PairingRun {
  std::vector<std::pair<int, int>> pairs;  // mic number, speaker number
  std::vector<int> micAlone, speakerAlone;
  std::size_t maxHeldWhileOneSideIsMissing = 0;
};

PairingRun RunPairing(const std::vector<std::pair<int, int>>& bursts) {
  using Step = CFramePairing::Step;
  CFramePairing pairing;
  auto now = CFramePairing::Clock::time_point{} + std::chrono::hours(1);
  pairing.Reset(now);
  std::vector<int> mic, speaker;
  int nextMic = 0, nextSpeaker = 0;
  PairingRun run;
  auto cycle = [&](bool draining) {
    for (;;) {
      const Step step = pairing.Next(mic.size(), speaker.size(), draining);
      if (step == Step::None) break;
      if (step == Step::Pair) {
        run.pairs.emplace_back(mic.front(), speaker.front());
        mic.erase(mic.begin());
        speaker.erase(speaker.begin());
      } else if (step == Step::MicAlone) {
        run.micAlone.push_back(mic.front());
        mic.erase(mic.begin());
      } else {
        run.speakerAlone.push_back(speaker.front());
        speaker.erase(speaker.begin());
      }
    }
  };
  for (const auto& [m, s] : bursts) {
    for (int i = 0; i < m; ++i) mic.push_back(nextMic++);
    for (int i = 0; i < s; ++i) speaker.push_back(nextSpeaker++);
    pairing.Arrived(m > 0, s > 0, now);
    cycle(false);
    now += std::chrono::milliseconds(100);
    if (mic.empty() || speaker.empty()) {
      run.maxHeldWhileOneSideIsMissing = std::max({run.maxHeldWhileOneSideIsMissing, mic.size(), speaker.size()});
    }
  }
  cycle(true);
  EXPECT_TRUE(mic.empty() && speaker.empty());
  return run;
}

std::vector<std::pair<int, int>> Bursts(std::initializer_list<std::pair<int, std::pair<int, int>>> spans) {
  std::vector<std::pair<int, int>> out;
  for (const auto& [times, burst] : spans) out.insert(out.end(), static_cast<std::size_t>(times), burst);
  return out;
}

// Every frame is written once, in order on its side; while one side is missing the other is
// held back no more than the lag (and the frames of the cycle that saw it pass); a side that
// arrives late pairs with the other side's newest frames.
TEST(AudioEngineFramePairing, MissingAndLateSides) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> bursts;  // frames per cycle: microphone, speaker
    std::vector<int> offsets;                 // microphone minus speaker number, per run of pairs
    std::size_t micAlone, speakerAlone;
  };
  const std::vector<Case> cases = {
      {"speaker never arrives", Bursts({{10, {10, 0}}}), {}, 100, 0},
      {"microphone never arrives", Bursts({{10, {0, 10}}}), {}, 0, 100},
      {"both in step", Bursts({{10, {10, 10}}}), {0}, 0, 0},
      {"speaker 200 ms late: within the lag, pairs by order", Bursts({{2, {10, 0}}, {8, {10, 10}}}), {0}, 20, 0},
      // 500 ms late: the first speaker frame goes with microphone frame 50, heard at the
      // same time, not with frame 24 as pairing by order would have it.
      {"speaker starts 500 ms late", Bursts({{5, {10, 0}}, {5, {10, 10}}}), {50}, 50, 0},
      {"microphone starts 500 ms late", Bursts({{5, {0, 10}}, {5, {10, 10}}}), {-50}, 0, 50},
      {"speaker drops out for 500 ms", Bursts({{3, {10, 10}}, {5, {10, 0}}, {2, {10, 10}}}), {0, 50}, 50, 0},
      // More speaker frames than microphone frames held: nothing newer to join, pairs by order.
      {"speaker comes back in one big burst", Bursts({{5, {10, 0}}, {1, {10, 40}}, {2, {10, 10}}}), {24}, 24, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PairingRun run = RunPairing(c.bursts);
    int mics = 0, speakers = 0;
    for (const auto& [m, s] : c.bursts) {
      mics += m;
      speakers += s;
    }
    EXPECT_EQ(run.micAlone.size(), c.micAlone);
    EXPECT_EQ(run.speakerAlone.size(), c.speakerAlone);
    EXPECT_EQ(run.pairs.size() + run.micAlone.size(), static_cast<std::size_t>(mics));
    EXPECT_EQ(run.pairs.size() + run.speakerAlone.size(), static_cast<std::size_t>(speakers));
    std::vector<int> offsets;
    for (const auto& [m, s] : run.pairs) {
      if (offsets.empty() || offsets.back() != m - s) offsets.push_back(m - s);
    }
    EXPECT_EQ(offsets, c.offsets);
    EXPECT_LE(run.maxHeldWhileOneSideIsMissing, CFramePairing::kMaxLagFrames + 10);
    // Order on each side: alone and paired frames together count up without a gap.
    std::vector<int> micOrder(run.micAlone), speakerOrder(run.speakerAlone);
    for (const auto& [m, s] : run.pairs) {
      micOrder.push_back(m);
      speakerOrder.push_back(s);
    }
    std::sort(micOrder.begin(), micOrder.end());
    std::sort(speakerOrder.begin(), speakerOrder.end());
    for (int i = 0; i < mics; ++i) ASSERT_EQ(micOrder[static_cast<std::size_t>(i)], i);
    for (int i = 0; i < speakers; ++i) ASSERT_EQ(speakerOrder[static_cast<std::size_t>(i)], i);
  }
}

// One side streams for a long time, the other never comes: its frames reach the file during
// the call, on their own channel, and what waits in memory stays bounded.
TEST(AudioEngineRecorder, ALoneSideIsWrittenDuringTheCallWithBoundedMemory) {
  constexpr int kFrames = 250;  // 2.5 s of audio at the live pace
  for (const bool micStreams : {true, false}) {
    SCOPED_TRACE(micStreams ? "speaker missing" : "microphone missing");
    CaptureWriter writer;
    CRecorder recorder;
    ASSERT_TRUE(recorder.Start(writer, 1));
    long maxWaiting = 0;
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
      const auto f = Frame(static_cast<std::int16_t>(i + 1));
      if (micStreams) recorder.PutMicFrame(f.data(), 320);
      else recorder.PutSpeakerFrame(f.data(), 320);
      maxWaiting = std::max(maxWaiting, static_cast<long>(i + 1) - writer.written.load());
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
    const std::size_t writtenDuringCall = writer.Blocks();
    recorder.Stop();
    // Held back: the lag, what came since the mixer last looked, and scheduling slack.
    EXPECT_LT(maxWaiting, 80);
    EXPECT_GE(writtenDuringCall, static_cast<std::size_t>(kFrames) - 80);
    ASSERT_EQ(writer.blocks.size(), static_cast<std::size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
      const std::int16_t v = static_cast<std::int16_t>(i + 1);
      ASSERT_EQ(writer.blocks[static_cast<std::size_t>(i)], micStreams ? Repeat({v, 0}, 160) : Repeat({0, v}, 160))
          << "block " << i;
    }
  }
}

// The speaker connects a second after the microphone: once the microphone was written alone,
// the speaker's frames go with the microphone frames that arrive with them.
TEST(AudioEngineRecorder, ALateSidePairsWithTheNewestFrames) {
  CaptureWriter writer;
  CRecorder recorder;
  ASSERT_TRUE(recorder.Start(writer, 1));
  // Microphone frame i carries i + 1, speaker frame i carries -1000 - i; 0 is silence.
  for (int i = 0; i < 100; ++i) recorder.PutMicFrame(Frame(static_cast<std::int16_t>(i + 1)).data(), 320);
  ASSERT_TRUE(writer.WaitForBlocks(100 - CFramePairing::kMaxLagFrames));
  for (int i = 0; i < 50; ++i) {
    recorder.PutMicFrame(Frame(static_cast<std::int16_t>(101 + i)).data(), 320);
    recorder.PutSpeakerFrame(Frame(static_cast<std::int16_t>(-1000 - i)).data(), 320);
  }
  recorder.Stop();
  int nextMic = 1, nextSpeaker = 0, offset = -1;
  std::size_t firstPair = 0, lastPair = 0;
  for (std::size_t b = 0; b < writer.blocks.size(); ++b) {
    const int mic = writer.blocks[b][0];
    const int speaker = writer.blocks[b][1];
    if (mic != 0) ASSERT_EQ(mic, nextMic++) << "block " << b;  // every microphone frame, in order
    if (speaker != 0) ASSERT_EQ(-1000 - speaker, nextSpeaker++) << "block " << b;
    if (mic == 0 || speaker == 0) continue;
    const int o = (mic - 1) - (-1000 - speaker);
    if (offset == -1) {
      offset = o;
      firstPair = b;
    }
    ASSERT_EQ(o, offset) << "block " << b;
    lastPair = b;
  }
  EXPECT_EQ(nextMic, 151);
  EXPECT_EQ(nextSpeaker, 50);
  // Microphone frame 100 arrived with speaker frame 0 (or one frame before it), not 260 ms
  // of frames earlier.
  EXPECT_GE(offset, 100);
  EXPECT_LE(offset, 101);
  // Alone: the microphone before the speaker came, at most the speaker's last frame after.
  for (std::size_t b = 0; b < writer.blocks.size(); ++b) {
    const bool micAlone = writer.blocks[b][1] == 0;
    const bool speakerAlone = writer.blocks[b][0] == 0;
    if (micAlone) EXPECT_LT(b, firstPair) << "block " << b;
    if (speakerAlone) EXPECT_GT(b, lastPair) << "block " << b;
  }
  EXPECT_LE(writer.blocks.size(), 151u);
}

// ---- stop without waiting -----------------------------------------------------------

TEST(AudioEngineRecorder, StopAsyncReturnsAtOnceAndTellsWhenTheFileIsDone) {
  CaptureWriter writer;
  writer.holdFirstWrite = true;  // the mixer is stuck in its first write until released
  EventLog events(&writer);
  CRecorder recorder;
  recorder.SetEvents(&events);
  ASSERT_TRUE(recorder.Start(writer, 0));
  for (int i = 0; i < 40; ++i) {
    recorder.PutMicFrame(Frame(1).data(), 320);
    recorder.PutSpeakerFrame(Frame(2).data(), 320);
  }
  writer.WaitUntilWriting();
  // Returns although the mixer cannot finish: waiting here would never end.
  EXPECT_TRUE(recorder.StopAsync());
  EXPECT_FALSE(recorder.StopAsync());  // already stopping: no second event
  EXPECT_TRUE(recorder.PutMicFrame(Frame(3).data(), 320));  // dropped: the recording has ended
  EXPECT_EQ(events.Drained(), 0);
  writer.ReleaseWrite();
  ASSERT_TRUE(events.WaitForDrained());
  EXPECT_EQ(events.closesAtDrained, 1);  // the file was closed before the event
  EXPECT_EQ(events.blocksAtDrained, 40u);

  // The next recording starts on the finished mixer.
  CaptureWriter next;
  ASSERT_TRUE(recorder.Start(next, 0));
  recorder.PutMicFrame(Frame(4).data(), 320);
  recorder.PutSpeakerFrame(Frame(5).data(), 320);
  EXPECT_TRUE(recorder.StopAsync());
  ASSERT_TRUE(events.WaitForDrained(2));
  recorder.Stop();
  EXPECT_EQ(events.Drained(), 2);
  EXPECT_EQ(writer.blocks.size(), 40u);
  ASSERT_EQ(next.blocks.size(), 1u);
  EXPECT_EQ(next.blocks[0], Repeat({9}, 160));
  EXPECT_TRUE(events.failures.empty());
}

// A drain still running when the next recording starts, or when the recorder goes away.
TEST(AudioEngineRecorder, ADrainStillRunningIsFinishedFirst) {
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed while draining" : "started again while draining");
    CaptureWriter first;
    first.holdFirstWrite = true;
    EventLog events(&first);
    CaptureWriter second;
    {
      CRecorder recorder;
      recorder.SetEvents(&events);
      ASSERT_TRUE(recorder.Start(first, 1));
      for (int i = 0; i < 30; ++i) {
        recorder.PutMicFrame(Frame(1).data(), 320);
        recorder.PutSpeakerFrame(Frame(2).data(), 320);
      }
      first.WaitUntilWriting();
      ASSERT_TRUE(recorder.StopAsync());
      std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        first.ReleaseWrite();
      });
      if (!destroy) {
        ASSERT_TRUE(recorder.Start(second, 1));
        // The first recording was complete and reported before the second began.
        EXPECT_EQ(events.Drained(), 1);
        EXPECT_EQ(first.Closes(), 1);
        recorder.PutMicFrame(Frame(7).data(), 320);
        recorder.PutSpeakerFrame(Frame(8).data(), 320);
        recorder.Stop();
      }
      release.join();
    }
    EXPECT_EQ(events.Drained(), 1);
    EXPECT_EQ(first.closes, 1);
    EXPECT_EQ(first.writesAfterClose, 0);
    EXPECT_EQ(first.blocks.size(), 30u);
    for (const Samples& b : first.blocks) EXPECT_EQ(b, Repeat({1, 2}, 160));
    if (!destroy) {
      ASSERT_EQ(second.blocks.size(), 1u);
      EXPECT_EQ(second.blocks[0], Repeat({7, 8}, 160));
    }
  }
}

// StopAsync promises an event only when one will come.
TEST(AudioEngineRecorder, StopAsyncWithoutARecordingPromisesNothing) {
  EventLog events;
  CRecorder recorder;
  recorder.SetEvents(&events);
  EXPECT_FALSE(recorder.StopAsync());  // never started
  EXPECT_FALSE(recorder.Start(std::wstring(), 16000, 32, 0));
  EXPECT_FALSE(recorder.StopAsync());  // the start failed

  CaptureWriter writer;
  ASSERT_TRUE(recorder.Start(writer, 0));
  recorder.Abort();
  // The aborted mixer ends by itself and closes its writer.
  for (int i = 0; i < 2000 && writer.Closes() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(writer.Closes(), 1);
  EXPECT_FALSE(recorder.StopAsync());
  recorder.Stop();
  EXPECT_EQ(events.Drained(), 0);
}

// ---- a write that fails during the call ---------------------------------------------

TEST(AudioEngineRecorder, AFailedWriteIsReportedOnceAndEndsTheWriting) {
  for (const int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    EventLog events;
    CRecorder recorder;
    recorder.SetEvents(&events);
    for (int recording = 0; recording < 2; ++recording) {
      CaptureWriter writer;
      writer.failAfter = 5;
      ASSERT_TRUE(recorder.Start(writer, mode));
      for (int i = 0; i < 40; ++i) {
        recorder.PutMicFrame(Frame(1).data(), 320);
        recorder.PutSpeakerFrame(Frame(2).data(), 320);
      }
      // Frames that come after the failure are not written either.
      for (int i = 0; i < 200 && writer.attempts < 6; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      for (int i = 0; i < 40; ++i) {
        recorder.PutMicFrame(Frame(1).data(), 320);
        recorder.PutSpeakerFrame(Frame(2).data(), 320);
      }
      ASSERT_TRUE(recorder.StopAsync());
      ASSERT_TRUE(events.WaitForDrained(recording + 1));
      recorder.Stop();
      EXPECT_EQ(writer.attempts, 6);  // five blocks, then the one that failed
      EXPECT_EQ(writer.blocks.size(), 5u);
      EXPECT_EQ(writer.closes, 1);
      // Once per recording, with the writer's system code.
      EXPECT_EQ(events.failures, std::vector<std::uint32_t>(static_cast<std::size_t>(recording + 1), CaptureWriter::kDiskFull));
    }
  }
}

}  // namespace
}  // namespace tovik
