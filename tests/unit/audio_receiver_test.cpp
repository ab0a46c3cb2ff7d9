// The receive path of Skype's two audio streams: frame reassembly per connection, the side
// and state filtering, the level meter, and the receiver's recording operations and
// receive threads over a scripted server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

#include "audio/input/AudioReceiver.h"
#include "audio/input/StreamLevelMeter.h"
#include "base/UiPort.h"

namespace tovik {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A byte stream whose every position is recognisable, so misordered, lost or doubled
// bytes show up in the frames.
Bytes PatternStream(std::size_t size, std::uint8_t salt = 0) {
  // The i/251 term moves the pattern on by one every 251 bytes, so equal values do not recur every
  // 256 bytes. For example, byte 0 is `salt` but byte 256 is (1792 + 1 + salt) & 0xFF = salt + 1.
  // A different salt gives a second connection a stream that cannot pass for the first.
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>((i * 7 + i / 251 + salt) & 0xFF);
  return out;
}

// Each value becomes two bytes, low byte first. For example, 32767 gives 0xFF 0x7F and -32768
// gives 0x00 0x80.
Bytes Samples(std::initializer_list<std::int16_t> values) {
  Bytes out;
  for (std::int16_t v : values) {
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
  }
  return out;
}

// Repeats the sample until there are at least `bytes` bytes, then trims the vector to exactly that
// size. An odd size such as 21 therefore ends with the low byte of a cut sample.
Bytes ConstantFrame(std::int16_t value, std::size_t bytes = kStreamFrameBytes) {
  Bytes out;
  while (out.size() < bytes) {
    const Bytes s = Samples({value});
    out.insert(out.end(), s.begin(), s.end());
  }
  out.resize(bytes);
  return out;
}

// Stands in for the encoder. It keeps each Start's arguments, counts both kinds of stop, and
// stores every frame handed over as its own byte vector, per stream.
class FakeRecorder : public IStreamRecorder {
 public:
  // Whether the file "opens" is set by the test. A failed Start leaves `recording` false, so a
  // later StopAsync reports that no drain will follow.
  bool Start(const std::wstring& path, const RecordingSettings& s) override {
    std::lock_guard lock(mutex_);
    starts.push_back({path, s.outputRate, s.bitrateKbps, s.channelMode});
    recording = opens;
    return opens;
  }
  void SetSide(RecordSide) override {}
  // Returns true only when a successful Start has had no StopAsync since. The receiver's
  // StopRecording result in AudioReceiverStartAndStopTellWhatHappened follows this value.
  bool StopAsync() override {
    ++asyncStops;
    const bool was = recording;
    recording = false;
    return was;
  }
  void Stop() override { ++stops; }
  void Abort() override {}
  bool PutMicFrame(const void* data, std::size_t size) override { return Put(mic, data, size); }
  bool PutSpeakerFrame(const void* data, std::size_t size) override { return Put(speaker, data, size); }

  // Concatenates the frames of one stream in arrival order, so a reassembly test can compare the
  // result against a contiguous slice of the source stream.
  Bytes Joined(AudioStream stream) {
    std::lock_guard lock(mutex_);
    Bytes out;
    for (const Bytes& f : stream == AudioStream::Mic ? mic : speaker) out.insert(out.end(), f.begin(), f.end());
    return out;
  }
  std::size_t Frames(AudioStream stream) {
    std::lock_guard lock(mutex_);
    return (stream == AudioStream::Mic ? mic : speaker).size();
  }
  // Waits for the receive threads with a 20 s bound. A return of false fails the test instead of
  // hanging it.
  bool WaitForFrames(AudioStream stream, std::size_t n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(20),
                        [&] { return (stream == AudioStream::Mic ? mic : speaker).size() >= n; });
  }

  struct StartCall {
    std::wstring path;
    int rate, bitrate, mode;
  };
  std::vector<StartCall> starts;
  bool opens = true;  // whether Start can open its file
  bool recording = false;
  int stops = 0;
  int asyncStops = 0;
  // One vector per call to PutMicFrame or PutSpeakerFrame, holding a copy of the bytes handed
  // over.
  std::vector<Bytes> mic, speaker;
  // The size of every frame put, across both streams in arrival order; the reassembly test
  // requires each to be exactly one stream frame.
  std::vector<std::size_t> sizes;

 private:
  // Copies the caller's bytes under the mutex, because the receiver's threads call this while the
  // test thread reads the lists.
  bool Put(std::vector<Bytes>& list, const void* data, std::size_t size) {
    {
      std::lock_guard lock(mutex_);
      const auto* p = static_cast<const std::uint8_t*>(data);
      list.emplace_back(p, p + size);
      sizes.push_back(size);
    }
    // Notified after the lock is released, so a woken WaitForFrames can take the mutex at once.
    cv_.notify_all();
    return true;
  }
  std::mutex mutex_;
  std::condition_variable cv_;
};

// A server whose poll steps are scripted; Poll blocks like the real one until a step is
// queued or CloseAll empties it.
class FakeServer : public IAudioServer {
 public:
  // What one Poll call reports: `status` is returned, `result` is copied out with `received`
  // replaced by the size of `data`, and `data` fills the caller's buffer.
  struct Step {
    int status;
    PollResult result;
    Bytes data;
  };

  // Every call is recorded, failing ones included. On `listenError` the socket count is left as it
  // was; otherwise the server holds one socket.
  int Listen(const std::string& address, std::uint16_t port) override {
    std::lock_guard lock(mutex_);
    listens.emplace_back(address, port);
    if (listenError != 0) return listenError;
    count_ = 1;
    return 0;
  }
  // Counts itself as a poller before waiting, which is what WaitForBlockedPoller watches for. Once
  // the count is zero it returns kWsaNotConnected even if steps are still queued.
  int Poll(std::uint8_t* buffer, std::size_t capacity, PollResult& result) override {
    std::unique_lock lock(mutex_);
    ++pollers_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return count_ == 0 || !script_.empty(); });
    --pollers_;
    if (count_ == 0) return kWsaNotConnected;
    Step step = std::move(script_.front());
    script_.pop_front();
    // At most `capacity` bytes are copied, yet `received` below reports the step's full size.
    std::memcpy(buffer, step.data.data(), std::min(capacity, step.data.size()));
    result = step.result;
    result.received = step.data.size();
    return step.status;
  }
  // Only the first close after a Listen wakes the pollers and returns 0. A second close finds no
  // sockets and returns kWsaNotConnected, just as Poll does.
  int CloseAll() override {
    std::lock_guard lock(mutex_);
    ++closeAllCalls;
    if (count_ == 0) return kWsaNotConnected;
    count_ = 0;
    cv_.notify_all();
    return 0;
  }
  int SocketCount() const override {
    std::lock_guard lock(mutex_);
    return count_;
  }

  void Queue(Step step) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(step));
    cv_.notify_all();
  }
  // Lets a test claim sockets the receiver never opened (2 in
  // AudioReceiverRefusesAServerThatHoldsSocketsItDidNotStart) or give CloseAll something to close.
  void SetCount(int count) {
    std::lock_guard lock(mutex_);
    count_ = count;
  }
  // True once some thread is inside Poll with nothing queued, meaning it is parked in the wait
  // rather than consuming a step. Gives up after 20 s.
  bool WaitForBlockedPoller() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return pollers_ > 0 && script_.empty(); });
  }
  int Pollers() {
    std::lock_guard lock(mutex_);
    return pollers_;
  }

  int listenError = 0;
  std::vector<std::pair<std::string, std::uint16_t>> listens;
  int closeAllCalls = 0;

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Step> script_;
  // Sockets held: 0 when closed, 1 after a successful Listen, or whatever SetCount last put.
  int count_ = 0;
  // Threads currently inside Poll; the restart tests expect exactly one after a restart.
  int pollers_ = 0;
};

// Collects every message shown, in order, so a test can check its text, caption and icon.
class RecordingBox : public IMessageBox {
 public:
  void Show(const std::wstring& text, const std::wstring& caption, MessageIcon icon) override {
    shown.push_back({text, caption, icon});
  }
  std::vector<std::tuple<std::wstring, std::wstring, MessageIcon>> shown;
};

// One message as the receiver posts it through the window callback.
struct Posted {
  unsigned msg;
  std::intptr_t wParam, lParam;
};

class AudioReceiverTest : public ::testing::Test {
 protected:
  // Raw pointers to the servers are kept before ownership moves into the receiver, so tests can
  // script them while the receiver holds them.
  AudioReceiverTest() {
    auto mic = std::make_unique<FakeServer>();
    auto spk = std::make_unique<FakeServer>();
    micServer = mic.get();
    speakerServer = spk.get();
    recorder = std::make_unique<FakeRecorder>();
    receiver = std::make_unique<CAudioReceiver>(std::move(mic), std::move(spk), recorder.get());
    // Receive threads may post while the test reads, so appends are taken under postedMutex.
    receiver->SetWindow([this](unsigned msg, std::intptr_t w, std::intptr_t l) {
      std::lock_guard lock(postedMutex);
      posted.push_back({msg, w, l});
    });
    // Counts the receiver's requests to redirect again, which the close and reset cases expect
    // exactly once per dropped connection.
    receiver->SetRedirectAgain([this] { ++redirects; });
  }
  // Destroy runs first, so the receive threads end before the servers, the recorder and `posted`
  // go. The message box is cleared so that a box local to a test is not left installed.
  ~AudioReceiverTest() override {
    receiver->Destroy();
    SetMessageBox(nullptr);
  }

  // Feeds one read of `data` from connection `socket` as a poll step would report it.
  bool Read(AudioStream stream, const Bytes& data, std::uint64_t socket = 7, int status = 0,
            bool removed = false) {
    // The return value is OnPoll's answer on whether the poll loop goes on.
    PollResult r;
    r.events = kNetRead;
    r.socket = socket;
    r.received = data.size();
    r.removed = removed;
    return receiver->OnPoll(stream, status, r, data.data());
  }
  // A close event carries no data, so the data pointer is null and `received` keeps its default.
  void Close(AudioStream stream, std::uint64_t socket, int status = 0) {
    PollResult r;
    r.events = kNetClose;
    r.socket = socket;
    r.removed = true;
    receiver->OnPoll(stream, status, r, nullptr);
  }
  // Returns the wParam of each post with message `msg`, in order, and expects every lParam to be
  // zero.
  std::vector<std::intptr_t> LevelsPosted(unsigned msg) {
    std::lock_guard lock(postedMutex);
    std::vector<std::intptr_t> out;
    for (const Posted& p : posted) {
      if (p.msg == msg) {
        EXPECT_EQ(p.lParam, 0);
        out.push_back(p.wParam);
      }
    }
    return out;
  }

  FakeServer* micServer;
  FakeServer* speakerServer;
  std::unique_ptr<FakeRecorder> recorder;  // declared first: it outlives the receiver
  std::unique_ptr<CAudioReceiver> receiver;
  std::mutex postedMutex;
  std::vector<Posted> posted;
  int redirects = 0;
};

// ---- reassembly ---------------------------------------------------------------------

struct SegmentCase {
  const char* name;
  std::vector<std::size_t> reads;
};

class AudioReceiverReassembly : public AudioReceiverTest, public ::testing::WithParamInterface<SegmentCase> {};

TEST_P(AudioReceiverReassembly, EveryByteReachesTheRecorderOnceInOrder) {
  receiver->SetRecordingState(REC_RECORDING);
  // The sum starts from a size_t so that it is taken in size_t. For "OddSizes", 100 + 1022 + 1000
  // = 2122.
  const std::size_t total = std::accumulate(GetParam().reads.begin(), GetParam().reads.end(), std::size_t{0});
  const Bytes stream = PatternStream(total);
  std::size_t offset = 0;
  for (std::size_t n : GetParam().reads) {
    ASSERT_TRUE(Read(AudioStream::Mic, Bytes(stream.begin() + offset, stream.begin() + offset + n)));
    offset += n;
  }
  // Rounds down to whole frames. For 2122 bytes with 320-byte frames this is 6 * 320 = 1920,
  // leaving 202 bytes pending on socket 7.
  const std::size_t whole = total / kStreamFrameBytes * kStreamFrameBytes;
  EXPECT_EQ(recorder->Joined(AudioStream::Mic), Bytes(stream.begin(), stream.begin() + whole));
  for (std::size_t size : recorder->sizes) EXPECT_EQ(size, kStreamFrameBytes);
  EXPECT_EQ(receiver->PendingBytes(AudioStream::Mic, 7), total - whole);
  EXPECT_EQ(recorder->Frames(AudioStream::Speaker), 0u);
}

// The name function makes each case's name the test's suffix. "ByteByByte" is 641 one-byte reads,
// two frames and a byte. "JustShortThenComplete" closes a frame exactly on its second read (319 +
// 1), then leaves 319 of 1599 bytes pending.
INSTANTIATE_TEST_SUITE_P(
    Segments, AudioReceiverReassembly,
    ::testing::Values(SegmentCase{"OneFrame", {320}}, SegmentCase{"ThreeFramesInOneRead", {960}},
                      SegmentCase{"OddSizes", {100, 1022, 1000}}, SegmentCase{"FullReads", {1022, 1022, 1022, 1022}},
                      SegmentCase{"ByteByByte", std::vector<std::size_t>(641, 1)},
                      SegmentCase{"JustShortThenComplete", {319, 1, 319, 2, 958}},
                      SegmentCase{"PartialOnly", {100}}, SegmentCase{"Mixed", {7, 700, 1022, 13, 320, 640, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// Both connections use the mic port, on sockets 11 and 12, with streams told apart by salt.
TEST_F(AudioReceiverTest, AudioReceiverConnectionsOnOnePortAreCutSeparately) {
  receiver->SetRecordingState(REC_RECORDING);
  const Bytes a = PatternStream(640, 1), b = PatternStream(640, 99);
  // Interleaved partial reads of two connections must not mix their bytes.
  Read(AudioStream::Mic, Bytes(a.begin(), a.begin() + 200), 11);
  Read(AudioStream::Mic, Bytes(b.begin(), b.begin() + 300), 12);
  // Only now do a's 640 bytes complete, so both of a's frames reach the recorder before either of
  // b's.
  Read(AudioStream::Mic, Bytes(a.begin() + 200, a.end()), 11);
  Read(AudioStream::Mic, Bytes(b.begin() + 300, b.end()), 12);
  ASSERT_EQ(recorder->mic.size(), 4u);
  EXPECT_EQ(recorder->mic[0], Bytes(a.begin(), a.begin() + 320));
  EXPECT_EQ(recorder->mic[1], Bytes(a.begin() + 320, a.end()));
  EXPECT_EQ(recorder->mic[2], Bytes(b.begin(), b.begin() + 320));
  EXPECT_EQ(recorder->mic[3], Bytes(b.begin() + 320, b.end()));
}

// The 100 pending bytes on socket 5 must vanish with the reset. Otherwise the next connection's
// first frame would begin with them.
TEST_F(AudioReceiverTest, AudioReceiverResetMidFrameDropsTheHalfFrameAndTheNextConnectionStartsClean) {
  receiver->SetRecordingState(REC_RECORDING);
  const Bytes first = PatternStream(100, 3), next = PatternStream(320, 50);
  Read(AudioStream::Speaker, first, 5);
  // Reset while reading: the poll step reports the error with the socket removed.
  ASSERT_TRUE(Read(AudioStream::Speaker, {}, 5, kWsaConnReset, /*removed=*/true));
  // Also checks that a reset read keeps the loop going, since Read returned true above.
  EXPECT_EQ(receiver->PendingBytes(AudioStream::Speaker, 5), 0u);
  EXPECT_EQ(redirects, 1);
  // The system may hand the same socket value to the next connection.
  Read(AudioStream::Speaker, next, 5);
  // One frame equal to `next` shows that no leftover bytes were put in front of it.
  ASSERT_EQ(recorder->speaker.size(), 1u);
  EXPECT_EQ(recorder->speaker[0], next);
}

// 50 pending bytes on socket 9 are dropped by the close, so the next 320 bytes on that socket form
// one clean frame.
TEST_F(AudioReceiverTest, AudioReceiverCloseDropsHalfFrameAndAsksForRedirection) {
  receiver->SetRecordingState(REC_RECORDING);
  Read(AudioStream::Mic, PatternStream(50), 9);
  Close(AudioStream::Mic, 9);
  EXPECT_EQ(redirects, 1);
  Read(AudioStream::Mic, PatternStream(320, 8), 9);
  ASSERT_EQ(recorder->mic.size(), 1u);
  EXPECT_EQ(recorder->mic[0], PatternStream(320, 8));
}

// Read and close arrive in one step: both 320-byte frames are handed over before the connection is
// dropped, and a redirect is still asked for.
TEST_F(AudioReceiverTest, AudioReceiverReadAndCloseInOneStepKeepsTheData) {
  receiver->SetRecordingState(REC_RECORDING);
  const Bytes data = PatternStream(640);
  PollResult r;
  r.events = kNetRead | kNetClose;
  r.socket = 4;
  r.received = data.size();
  r.removed = true;
  EXPECT_TRUE(receiver->OnPoll(AudioStream::Mic, 0, r, data.data()));
  EXPECT_EQ(recorder->Joined(AudioStream::Mic), data);
  EXPECT_EQ(redirects, 1);
}

// ---- side and state filtering -------------------------------------------------------

struct FilterCase {
  int state;
  RecordSide side;
  bool micRecorded;
  bool speakerRecorded;
};

class AudioReceiverFiltering : public AudioReceiverTest, public ::testing::WithParamInterface<FilterCase> {};

// Mic frames hold 8000 and speaker frames -8000, on sockets 1 and 2. The six reads per stream give
// the meter exactly one measurement each, at the sixth read.
TEST_P(AudioReceiverFiltering, FramesReachTheRecorderOnlyWhenStateAndSideWantThem) {
  const FilterCase& c = GetParam();
  receiver->SetRecordingState(c.state);
  receiver->SetSide(c.side);
  for (int i = 0; i < 6; ++i) {
    Read(AudioStream::Mic, ConstantFrame(8000), 1);
    Read(AudioStream::Speaker, ConstantFrame(-8000), 2);
  }
  EXPECT_EQ(recorder->Frames(AudioStream::Mic), c.micRecorded ? 6u : 0u);
  EXPECT_EQ(recorder->Frames(AudioStream::Speaker), c.speakerRecorded ? 6u : 0u);
  // The meter runs in every state and for every side.
  EXPECT_EQ(LevelsPosted(WM_STREAM_LEVEL_MIC), std::vector<std::intptr_t>{8000 >> 6});
  EXPECT_EQ(LevelsPosted(WM_STREAM_LEVEL_SPK), std::vector<std::intptr_t>{8000 >> 6});
}

// Paused, stopped and idle drop both streams whatever the side; recording and resumed follow the
// side.
INSTANTIATE_TEST_SUITE_P(
    States, AudioReceiverFiltering,
    ::testing::Values(FilterCase{REC_RECORDING, RecordSide::Both, true, true}, FilterCase{REC_RECORDING, RecordSide::Mine, true, false},
                      FilterCase{REC_RECORDING, RecordSide::Remote, false, true}, FilterCase{REC_RESUMED, RecordSide::Both, true, true},
                      FilterCase{REC_RESUMED, RecordSide::Mine, true, false}, FilterCase{REC_PAUSED, RecordSide::Both, false, false},
                      FilterCase{REC_PAUSED, RecordSide::Remote, false, false}, FilterCase{REC_STOPPED, RecordSide::Both, false, false},
                      FilterCase{REC_IDLE, RecordSide::Both, false, false},
                      // "recside" out of range: the remote side, not neither stream.
                      FilterCase{REC_RECORDING, RecordSideFrom(7), false, true}));

// Reassembly goes on while paused. Bytes 0 to 319 form a frame during the pause and are dropped;
// bytes 320 to 499 begin the next frame, which completes after resume. What is recorded starts at
// 320 and holds four whole frames.
TEST_F(AudioReceiverTest, AudioReceiverPauseKeepsTheStreamAligned) {
  const Bytes stream = PatternStream(1600);
  receiver->SetRecordingState(REC_PAUSED);
  Read(AudioStream::Mic, Bytes(stream.begin(), stream.begin() + 500));
  receiver->SetRecordingState(REC_RESUMED);
  Read(AudioStream::Mic, Bytes(stream.begin() + 500, stream.end()));
  // The frame begun during the pause completes after it; frames stay on 320-byte bounds.
  EXPECT_EQ(recorder->Joined(AudioStream::Mic), Bytes(stream.begin() + 320, stream.end()));
}

// ---- level meter --------------------------------------------------------------------

TEST(AudioReceiverLevelMeter, PeakLooksAtEveryTenthSampleOfTheRead) {
  // Peak is a sample's magnitude shifted right by 6, over samples 0, 10, 20 and so on. 32767 gives
  // 511 and -32768 gives 512; 63 gives 0 and 64 gives 1.
  struct Case {
    const char* name;
    Bytes data;
    int peak;
  };
  // A sample at byte 10 is sample 5 and is skipped, while one at byte 20 is sample 10 and is
  // looked at. A 21-byte read holds samples 0 to 9 only.
  Bytes loudAt5 = ConstantFrame(0), loudAt10 = ConstantFrame(0), loudBeyondHalf = ConstantFrame(0, 21);
  std::memcpy(&loudAt5[10], Samples({32767}).data(), 2);
  std::memcpy(&loudAt10[20], Samples({-32768}).data(), 2);
  loudBeyondHalf[20] = 0x7F;  // the odd last byte is not a sample
  const Case cases[] = {
      {"silence", ConstantFrame(0), 0},
      {"full positive", ConstantFrame(32767), 511},
      {"full negative", ConstantFrame(-32768), 512},
      {"small", ConstantFrame(-63), 0},
      {"just one step", ConstantFrame(64), 1},
      {"loud sample between the looked-at ones", loudAt5, 0},
      {"loud tenth sample", loudAt10, 512},
      {"trailing odd byte", loudBeyondHalf, 0},
      {"empty", {}, 0},
  };
  // The empty case passes a null data pointer with size zero, and must report zero.
  for (const Case& c : cases) EXPECT_EQ(CStreamLevelMeter::Peak(c.data.data(), c.data.size()), c.peak) << c.name;
}

// 640 >> 6 gives a level of 10. Each measurement on a silent read drops the level by 4 and stops
// at zero: 10, then 6, then 2, then 0 rather than -2.
TEST(AudioReceiverLevelMeter, MeasuresAfterFiveSkippedReadsAndFallsByFour) {
  CStreamLevelMeter meter;
  const Bytes loud = ConstantFrame(640), silent = ConstantFrame(0);  // 640 >> 6 = 10
  std::vector<int> measured;
  std::vector<int> measuredAt;
  auto feed = [&](const Bytes& b, int read) {
    int level = -1;
    if (meter.Feed(b.data(), b.size(), level)) {
      measured.push_back(level);
      measuredAt.push_back(read);
    }
  };
  int read = 1;
  for (; read <= 6; ++read) feed(loud, read);
  for (; read <= 24; ++read) feed(silent, read);
  EXPECT_EQ(measuredAt, (std::vector<int>{6, 12, 18, 24}));
  EXPECT_EQ(measured, (std::vector<int>{10, 6, 2, 0}));
  // A louder read than the level replaces it at once.
  for (int i = 0; i < 6; ++i) feed(ConstantFrame(6400), read++);
  EXPECT_EQ(measured.back(), 100);
}

// Twelve reads give measurements at the sixth and twelfth, both zero, posted only for the speaker
// stream.
TEST_F(AudioReceiverTest, AudioReceiverSilenceIsPostedAsZeroPerStream) {
  for (int i = 0; i < 12; ++i) Read(AudioStream::Speaker, ConstantFrame(0));
  EXPECT_EQ(LevelsPosted(WM_STREAM_LEVEL_SPK), (std::vector<std::intptr_t>{0, 0}));
  EXPECT_TRUE(LevelsPosted(WM_STREAM_LEVEL_MIC).empty());
  EXPECT_EQ(receiver->Level(AudioStream::Speaker), 0);
}

TEST_F(AudioReceiverTest, AudioReceiverMeterReadsWholeSamplesAfterAnOddSplit) {
  // 16384 >> 6 = 256; read one byte off its sample boundary it would look like 64 or 0.
  const Bytes stream = ConstantFrame(16384, 1 + 5 * 320);
  // A one-byte read first puts every later read off its sample boundary. Five more reads make the
  // sixth, the one measured.
  Read(AudioStream::Mic, Bytes(stream.begin(), stream.begin() + 1));
  for (int i = 0; i < 5; ++i) {
    Read(AudioStream::Mic, Bytes(stream.begin() + 1 + i * 320, stream.begin() + 1 + (i + 1) * 320));
  }
  EXPECT_EQ(LevelsPosted(WM_STREAM_LEVEL_MIC), std::vector<std::intptr_t>{256});
}

TEST_F(AudioReceiverTest, AudioReceiverNoWindowMeansNoPostButTheLevelIsKept) {
  receiver->SetWindow(nullptr);
  // 3200 >> 6 = 50, kept by the receiver though nothing is posted.
  for (int i = 0; i < 6; ++i) Read(AudioStream::Mic, ConstantFrame(3200));
  EXPECT_TRUE(posted.empty());
  EXPECT_EQ(receiver->Level(AudioStream::Mic), 50);
}

// ---- poll statuses ------------------------------------------------------------------

TEST_F(AudioReceiverTest, AudioReceiverPollStatusDecidesWhetherTheLoopGoesOn) {
  struct Case {
    int status;
    bool goesOn;
    bool closesServer;
  };
  // Success, timeouts and connection errors keep the loop going without touching the server.
  // kWsaNotConnected ends it without CloseAll. Other statuses, such as 10050 and 6, end it and
  // close the server once.
  const Case cases[] = {{0, true, false},           {kWsaTimedOut, true, false},  {kWsaConnAborted, true, false},
                        {kWsaConnReset, true, false}, {kWsaConnRefused, true, false}, {kWsaNotConnected, false, false},
                        {10050, false, true},       {6, false, true}};
  for (const Case& c : cases) {
    // Three sockets are set each time so that a CloseAll would find something to close; the change
    // in closeAllCalls counts only this case.
    micServer->SetCount(3);
    const int before = micServer->closeAllCalls;
    EXPECT_EQ(receiver->OnPoll(AudioStream::Mic, c.status, PollResult{}, nullptr), c.goesOn) << c.status;
    EXPECT_EQ(micServer->closeAllCalls - before, c.closesServer ? 1 : 0) << c.status;
  }
  EXPECT_EQ(redirects, 0);
}

// ---- recording operations -----------------------------------------------------------

TEST_F(AudioReceiverTest, AudioReceiverStartRecordingAppendsMp3AndStartsTheRecorder) {
  // The recorder receives the name with ".mp3" appended, together with the rate, bitrate and
  // channel mode as given.
  EXPECT_TRUE(receiver->StartRecording(L"C:\\Rec\\anna_2026-12-10_10-00-00", 44100, 128, 1));
  EXPECT_EQ(receiver->GetFileName(), L"C:\\Rec\\anna_2026-12-10_10-00-00.mp3");
  ASSERT_EQ(recorder->starts.size(), 1u);
  EXPECT_EQ(recorder->starts[0].path, L"C:\\Rec\\anna_2026-12-10_10-00-00.mp3");
  EXPECT_EQ(recorder->starts[0].rate, 44100);
  EXPECT_EQ(recorder->starts[0].bitrate, 128);
  EXPECT_EQ(recorder->starts[0].mode, 1);
}

// The state is set directly. A start in recording, paused or resumed keeps the first name and
// never reaches the recorder.
TEST_F(AudioReceiverTest, AudioReceiverStartRecordingDoesNothingWhileRecordingOrPaused) {
  receiver->StartRecording(L"first", 16000, 32, 0);
  for (int state : {REC_RECORDING, REC_PAUSED, REC_RESUMED}) {
    receiver->SetRecordingState(state);
    receiver->StartRecording(L"second", 16000, 32, 0);
    EXPECT_EQ(receiver->GetFileName(), L"first.mp3") << state;
  }
  EXPECT_EQ(recorder->starts.size(), 1u);
  // After a stop the next start goes ahead.
  receiver->StopRecording();
  EXPECT_EQ(receiver->GetRecordingState(), REC_STOPPED);
  EXPECT_EQ(recorder->asyncStops, 1);
  EXPECT_EQ(recorder->stops, 0);  // the receiver never waits for the file
  EXPECT_TRUE(receiver->StartRecording(L"second", 16000, 32, 0));
  EXPECT_EQ(receiver->GetFileName(), L"second.mp3");
  EXPECT_EQ(recorder->starts.size(), 2u);
}

TEST_F(AudioReceiverTest, AudioReceiverWithoutTheEngineKeepsOnlyTheName) {
  // With the last argument false the name is kept and true returned, but the recorder is never
  // started.
  EXPECT_TRUE(receiver->StartRecording(L"call", 32000, 64, 0, false));
  EXPECT_TRUE(recorder->starts.empty());
  EXPECT_EQ(receiver->GetFileName(), L"call.mp3");
}

// The caller enters the recording state only on true, and waits for the drained event only
// when StopRecording says one will come.
TEST_F(AudioReceiverTest, AudioReceiverStartAndStopTellWhatHappened) {
  struct Case {
    const char* name;
    int capf;
    bool fileOpens;
    bool started;
    bool drainFollows;
  };
  // When the file cannot be opened, StartRecording returns false and StopAsync finds nothing
  // running, so no drain is promised. On the device path (capf 1) the start succeeds but no drain
  // follows either.
  const Case cases[] = {
      {"engine records", 0, true, true, true},
      {"file cannot be opened", 0, false, false, false},
      {"device path records", 1, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder->opens = c.fileOpens;
    EXPECT_EQ(receiver->StartRecording(L"call", 16000, 32, 0, c.capf == 0), c.started);
    receiver->SetRecordingState(REC_RECORDING);
    EXPECT_EQ(receiver->StopRecording(), c.drainFollows);
    EXPECT_EQ(receiver->GetRecordingState(), REC_STOPPED);
  }
  // Nothing runs any more: a second stop promises no event.
  EXPECT_FALSE(receiver->StopRecording());

  // With no servers and no recorder, both operations return false.
  CAudioReceiver noEngine(nullptr, nullptr, nullptr);
  EXPECT_FALSE(noEngine.StartRecording(L"call", 16000, 32, 0));
  EXPECT_FALSE(noEngine.StopRecording());
}

TEST_F(AudioReceiverTest, AudioReceiverInitialStateIsIdleWithBothSides) {
  EXPECT_EQ(receiver->GetRecordingState(), REC_IDLE);
  EXPECT_EQ(receiver->GetSide(), RecordSide::Both);
  EXPECT_EQ(receiver->GetFileName(), L"");
}

// ---- servers and receive threads ----------------------------------------------------

TEST_F(AudioReceiverTest, AudioReceiverServersListenOnLoopbackAtTheirPorts) {
  // The mic server listens on 38377 and the speaker server on 38376, both on 127.0.0.1.
  ASSERT_TRUE(receiver->StartMicServer());
  ASSERT_TRUE(receiver->StartSpeakerServer());
  EXPECT_EQ(micServer->listens, (std::vector<std::pair<std::string, std::uint16_t>>{{"127.0.0.1", 38377}}));
  EXPECT_EQ(speakerServer->listens, (std::vector<std::pair<std::string, std::uint16_t>>{{"127.0.0.1", 38376}}));
}

TEST_F(AudioReceiverTest, AudioReceiverPortThatCannotBeUsedShowsItsMessageAndTheOtherStillWorks) {
  RecordingBox box;
  SetMessageBox(&box);
  for (bool micFails : {true, false}) {
    SCOPED_TRACE(micFails);
    box.shown.clear();
    FakeServer* failing = micFails ? micServer : speakerServer;
    // Only the failing server's Listen returns an error; the box must show exactly one message
    // naming that port. The error is cleared afterwards so the next pass can use it.
    failing->listenError = 10048;
    const bool micOk = receiver->StartMicServer();
    const bool speakerOk = receiver->StartSpeakerServer();
    EXPECT_EQ(micOk, !micFails);
    EXPECT_EQ(speakerOk, micFails);
    ASSERT_EQ(box.shown.size(), 1u);
    const std::wstring port = micFails ? L"38377" : L"38376";
    EXPECT_EQ(std::get<0>(box.shown[0]),
              L"Create socket failed! Please make sure your firewall/anti-virus software does NOT block the port '" +
                  port + L"'!");
    EXPECT_EQ(std::get<1>(box.shown[0]), L"Tovik Skype Recorder");
    EXPECT_EQ(std::get<2>(box.shown[0]), MessageIcon::Information);
    failing->listenError = 0;
  }
}

TEST_F(AudioReceiverTest, AudioReceiverThreadsHandOverFramesFromTheServer) {
  receiver->SetRecordingState(REC_RECORDING);
  ASSERT_TRUE(receiver->StartMicServer());
  ASSERT_TRUE(receiver->StartSpeakerServer());
  // 3 reads of 1022 give 3066 bytes, or 9 frames with 186 bytes pending. 4 reads of 700 give 2800
  // bytes, or 8 frames with 240 pending, each stream on its own socket and thread.
  const Bytes mic = PatternStream(1022 * 3, 1), spk = PatternStream(700 * 4, 2);
  for (std::size_t off = 0; off < mic.size(); off += 1022) {
    PollResult r;
    r.events = kNetRead;
    r.socket = 30;
    micServer->Queue({0, r, Bytes(mic.begin() + off, mic.begin() + off + 1022)});
  }
  for (std::size_t off = 0; off < spk.size(); off += 700) {
    PollResult r;
    r.events = kNetRead;
    r.socket = 31;
    speakerServer->Queue({0, r, Bytes(spk.begin() + off, spk.begin() + off + 700)});
  }
  ASSERT_TRUE(recorder->WaitForFrames(AudioStream::Mic, mic.size() / 320));
  ASSERT_TRUE(recorder->WaitForFrames(AudioStream::Speaker, spk.size() / 320));
  EXPECT_EQ(recorder->Joined(AudioStream::Mic), Bytes(mic.begin(), mic.begin() + mic.size() / 320 * 320));
  EXPECT_EQ(recorder->Joined(AudioStream::Speaker), Bytes(spk.begin(), spk.begin() + spk.size() / 320 * 320));
}

TEST_F(AudioReceiverTest, AudioReceiverCloseAllEndsTheThreadBlockedInPoll) {
  ASSERT_TRUE(receiver->StartMicServer());
  // Waits until the receive thread is parked in Poll. The CloseAll that follows wakes it with
  // kWsaNotConnected.
  ASSERT_TRUE(micServer->WaitForBlockedPoller());
  micServer->CloseAll();
  // A restart only succeeds once the old thread has left its loop; the new one then polls.
  ASSERT_TRUE(receiver->StartMicServer());
  ASSERT_TRUE(micServer->WaitForBlockedPoller());
  // Exactly one poller shows that the first thread has left Poll.
  EXPECT_EQ(micServer->Pollers(), 1);
  EXPECT_EQ(micServer->listens.size(), 2u);
}

TEST_F(AudioReceiverTest, AudioReceiverRestartReplacesTheRunningThread) {
  ASSERT_TRUE(receiver->StartSpeakerServer());
  ASSERT_TRUE(speakerServer->WaitForBlockedPoller());
  // A restart while the thread is still blocked must close the server to free it; a single poller
  // afterwards shows it was replaced, not joined by a second.
  ASSERT_TRUE(receiver->StartSpeakerServer());
  ASSERT_TRUE(speakerServer->WaitForBlockedPoller());
  EXPECT_EQ(speakerServer->Pollers(), 1);
  EXPECT_GE(speakerServer->closeAllCalls, 1);
}

TEST_F(AudioReceiverTest, AudioReceiverRefusesAServerThatHoldsSocketsItDidNotStart) {
  // The server claims two sockets before any start, so the receiver refuses it and never calls
  // Listen.
  micServer->SetCount(2);
  EXPECT_FALSE(receiver->StartMicServer());
  EXPECT_TRUE(micServer->listens.empty());
}

TEST_F(AudioReceiverTest, AudioReceiverDestroyEndsThreadsAndIsRepeatable) {
  ASSERT_TRUE(receiver->StartMicServer());
  ASSERT_TRUE(receiver->StartSpeakerServer());
  ASSERT_TRUE(micServer->WaitForBlockedPoller());
  ASSERT_TRUE(speakerServer->WaitForBlockedPoller());
  // Destroy clears the recorder and file name. Calling it again must be harmless, which matters
  // because the fixture's destructor calls it once more; after it, the servers do not start.
  receiver->Destroy();
  EXPECT_EQ(receiver->Recorder(), nullptr);
  EXPECT_EQ(receiver->GetFileName(), L"");
  receiver->Destroy();
  EXPECT_FALSE(receiver->StartMicServer());
}

}  // namespace
}  // namespace tovik
