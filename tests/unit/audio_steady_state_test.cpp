// Once warmed up, the audio path allocates nothing per frame: frames through the receiver's
// cutting, the recorder's queues and mixer and the MP3 writer, and the device path's
// resampler. The unit-test program's counting operator new sees every thread.
#include <gtest/gtest.h>

#include <samplerate.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/Mp3File.h"
#include "audio/engine/Recorder.h"
#include "audio/engine/Resampler.h"
#include "audio/input/AudioReceiver.h"
#include "audio_signal_util.h"
#include "counting_allocator.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using namespace tovik_test;

// Passes blocks to the MP3 writer and counts them, so the feeder can stay near the mixer.
class CountedWriter : public IWriteToFile {
 public:
  explicit CountedWriter(IWriteToFile& inner) : m_inner(inner) {}
  bool Write(const CBuffer& block) override {
    const bool ok = m_inner.Write(block);
    written.fetch_add(1);
    return ok;
  }
  bool Close() override { return m_inner.Close(); }
  std::uint32_t WriteFailure() const override { return m_inner.WriteFailure(); }
  std::atomic<long> written{0};

 private:
  IWriteToFile& m_inner;
};

fs::path TempMp3(const std::string& tag) {
  return fs::temp_directory_path() / ("tovik-steady-" + tag + "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".mp3");
}

// Sleeps a little while the mixer is more than `ahead` blocks behind what was put.
void KeepNear(const CountedWriter& writer, long put, long ahead) {
  for (int i = 0; i < 2000 && put - writer.written.load() > ahead; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(AudioSteadyState, RecorderFramesAllocateNothing) {
  struct Case {
    const char* name;
    int mode;
    RecordSide side;
    bool speakerStreams;
  };
  const Case cases[] = {
      {"both sides, mono", 0, RecordSide::Both, true},
      {"both sides, stereo", 1, RecordSide::Both, true},
      {"speaker missing: microphone written alone", 1, RecordSide::Both, false},
      {"my side only, speaker ignored", 1, RecordSide::Mine, true},
  };
  const auto mic = Tone(440, 8000, 16000, 0, 160 * 100);
  const auto speaker = Tone(1000, 6000, 16000, 0, 160 * 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = TempMp3("recorder");
    CMp3File mp3;
    ASSERT_TRUE(mp3.Open(path.wstring(), c.mode == 0 ? 16000 : 32000, 64, 16000, c.mode));
    CountedWriter writer(mp3);
    CRecorder recorder;
    ASSERT_TRUE(recorder.Start(writer, c.mode));
    recorder.SetSide(c.side);
    long put = 0;
    auto feed = [&](long frames) {
      for (long i = 0; i < frames; ++i, ++put) {
        const std::size_t f = static_cast<std::size_t>(put % 100) * 160;
        recorder.PutMicFrame(mic.data() + f, 320);
        if (c.speakerStreams) recorder.PutSpeakerFrame(speaker.data() + f, 320);
        KeepNear(writer, put, 100);
      }
    };
    // Warm-up: long enough for a missing side's lag to pass and the lists to reach their size.
    feed(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    feed(300);
    KeepNear(writer, put, 60);
    {
      CountAllocations allocations;
      feed(1000);
      KeepNear(writer, put, 60);
      EXPECT_EQ(allocations.Count(), 0u);
    }
    recorder.Stop();
    EXPECT_GE(writer.written.load(), 1300);
    std::error_code ec;
    fs::remove(path, ec);
  }
}

// The receive path: reads cut into frames, handed to the recorder, levels posted.
TEST(AudioSteadyState, ReceivedReadsAllocateNothing) {
  const fs::path path = TempMp3("receiver");
  CMp3File mp3;
  ASSERT_TRUE(mp3.Open(path.wstring(), 16000, 32, 16000, 0));
  CountedWriter writer(mp3);
  CRecorder recorder;
  ASSERT_TRUE(recorder.Start(writer, 0));
  CAudioReceiver receiver(nullptr, nullptr, &recorder);
  std::atomic<int> posts{0};
  receiver.SetWindow([&posts](unsigned, std::intptr_t, std::intptr_t) { posts.fetch_add(1); });
  receiver.SetRecordingState(REC_RECORDING);
  // Two seconds of tone; reads of an odd size start anywhere in its first second.
  const auto tone = Tone(440, 8000, 16000, 0, 32000);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(tone.data());
  constexpr std::size_t kRead = 700;  // frames are cut across reads
  std::size_t fed = 0;
  auto feed = [&](std::size_t reads) {
    for (std::size_t i = 0; i < reads; ++i) {
      const std::uint8_t* data = bytes + fed % 32000;
      PollResult r;
      r.events = kNetRead;
      r.received = kRead;
      r.socket = 1;
      receiver.OnPoll(AudioStream::Mic, 0, r, data);
      r.socket = 2;
      receiver.OnPoll(AudioStream::Speaker, 0, r, data);
      fed += kRead;
      KeepNear(writer, static_cast<long>(fed / 320), 100);
    }
    KeepNear(writer, static_cast<long>(fed / 320), 60);
  };
  feed(100);
  {
    CountAllocations allocations;
    feed(500);
    EXPECT_EQ(allocations.Count(), 0u);
  }
  receiver.Destroy();
  recorder.Stop();
  EXPECT_GT(posts.load(), 0);
  std::error_code ec;
  fs::remove(path, ec);
}

TEST(AudioSteadyState, ResamplingAllocatesNothing) {
  CResampler resampler(SRC_SINC_FASTEST);
  ASSERT_TRUE(resampler.IsValid());
  std::vector<std::int16_t> out(1000);
  auto packet = [&](long p) {
    const auto in = Tone(1000, 10000, 48000, p * 480L, 480);
    return in;
  };
  std::vector<std::vector<std::int16_t>> packets;
  for (long p = 0; p < 60; ++p) packets.push_back(packet(p));
  for (int p = 0; p < 10; ++p) resampler.Process(out.data(), packets[static_cast<std::size_t>(p)].data(), 480, 32000.0 / 48000.0, 1000);
  CountAllocations allocations;
  int produced = 0;
  for (std::size_t p = 10; p < packets.size(); ++p) produced += resampler.Process(out.data(), packets[p].data(), 480, 32000.0 / 48000.0, 1000);
  EXPECT_EQ(allocations.Count(), 0u);
  EXPECT_GT(produced, 0);
}

// The counter itself sees what the tests above rely on it to see.
TEST(AudioSteadyState, TheCounterSeesEveryThread) {
  CountAllocations allocations;
  auto* local = new int(1);
  std::thread other([] { delete new long(2); });
  other.join();  // the thread's own start allocates too
  delete local;
  EXPECT_GE(allocations.Count(), 2u);
}

}  // namespace
}  // namespace tovik
