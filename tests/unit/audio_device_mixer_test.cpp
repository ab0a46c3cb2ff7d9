#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/DeviceMixer.h"
#include "audio/engine/Mp3File.h"
#include "audio/engine/DeviceRecorder.h"
#include "audio/engine/EchoCanceller.h"
#include "base/Debug.h"
#include "base/LastError.h"
#include "base/Log.h"
#include "base/UiPort.h"
#include "audio_device_fixture.h"
#include "audio_signal_util.h"

#include "counting_allocator.h"

namespace tovik {
namespace {

using namespace tovik_test;
namespace fs = std::filesystem;

// Blocks placed one after another on each side from the file's start, as silence standing
// for time without a stream (`real` false), so the canceller leaves them alone and the values
// show the layout exactly.
struct MixerRig {
  explicit MixerRig(int channels) {
    mixer.StartOutput(writer, channels);
    micAt = speakerAt = mixer.Written();
  }
  // The clock stands at the end of the block just handed in: it was captured by then.
  void At(std::int64_t end) { ticks = std::max<std::uint64_t>(ticks, static_cast<std::uint64_t>(end) * 625 / 2 + 1); }
  void Mic(std::int16_t v, std::size_t bytes, DeviceMode mode, bool real = false) {
    Samples s(bytes / 2, v);
    CBuffer b(s.data(), static_cast<std::int32_t>(bytes));
    At(micAt + static_cast<std::int64_t>(bytes / 2));
    mixer.Dispatch(MixSide::Mic, micAt, b, mode, real);
    micAt += static_cast<std::int64_t>(bytes / 2);
  }
  void Speaker(std::int16_t v, std::size_t bytes, DeviceMode mode, bool real = false) {
    Samples s(bytes / 2, v);
    CBuffer b(s.data(), static_cast<std::int32_t>(bytes));
    At(speakerAt + static_cast<std::int64_t>(bytes / 2));
    mixer.Dispatch(MixSide::Speaker, speakerAt, b, mode, real);
    speakerAt += static_cast<std::int64_t>(bytes / 2);
  }
  PcmWriter writer;
  CDeviceRecorder output;
  std::uint64_t ticks = 20000000000ull;
  CDeviceMixer mixer{output, EchoTuning{}, [this] { return ticks; }};
  std::int64_t micAt = 0, speakerAt = 0;
};

// The mixer writes 20 ms steps (640 samples a side) as soon as both sides have covered them.
TEST(AudioDeviceMixer, ModesAndLayouts) {
  struct Case {
    const char* name;
    DeviceMode mode;
    int channels;
    std::int16_t mic, speaker;
    std::int16_t first, second;  // the first two samples of the first block written
    std::size_t bytes;
  };
  const std::vector<Case> cases = {
      {"both, stereo: microphone left", DeviceMode::Both, 2, 1000, -2000, 1000, -2000, 2560},
      {"both, mono saturates", DeviceMode::Both, 1, 30000, 10000, 32767, 32767, 1280},
      {"both, mono saturates low", DeviceMode::Both, 1, -30000, -10000, -32768, -32768, 1280},
      {"my side, stereo: right silent", DeviceMode::Mine, 2, 500, -9, 500, 0, 2560},
      {"my side, mono: as it came", DeviceMode::Mine, 1, 500, -9, 500, 500, 1280},
      {"remote side, stereo: left silent", DeviceMode::Remote, 2, 500, -9, 0, -9, 2560},
      {"remote side, mono", DeviceMode::Remote, 1, 500, -9, -9, -9, 1280},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MixerRig rig(c.channels);
    for (int i = 0; i < 3; ++i) {
      rig.Mic(c.mic, 882, c.mode);
      rig.Speaker(c.speaker, 882, c.mode);
    }
    rig.output.Drain();
    ASSERT_FALSE(rig.writer.blocks.empty());
    const Samples& b = rig.writer.blocks[0];
    ASSERT_EQ(b.size() * 2, c.bytes);
    EXPECT_EQ(b[0], c.first);
    EXPECT_EQ(b[1], c.second);
    EXPECT_EQ(b[b.size() - 2], c.first);
    EXPECT_EQ(b[b.size() - 1], c.second);
  }
  // Nothing while idle.
  MixerRig idle(2);
  for (int i = 0; i < 3; ++i) {
    idle.Mic(1, 882, DeviceMode::Idle);
    idle.Speaker(1, 882, DeviceMode::Idle);
  }
  idle.output.Drain();
  EXPECT_TRUE(idle.writer.blocks.empty());
}

// A side that has been delivering and stalls (its capture thread held up on a loaded machine)
// hands its backlog over late: up to the longer lag it lands where it belongs and nothing is
// dropped; held up longer, the other side is no longer waited for and what comes for time
// already written is dropped.
TEST(AudioDeviceMixer, AStalledSidesBacklogLandsWithinTheLongerLag) {
  struct Case {
    const char* what;
    int stalledSteps;  // 20 ms steps the microphone delivers nothing while the speaker goes on
    std::int64_t late;  // microphone samples dropped
  };
  const Case cases[] = {
      {"held up 0.8 s", 40, 0},
      {"held up 1.4 s", 70, 0},
      {"held up 2 s", 100, 100 * 640 - CDeviceMixer::kStalledLagSamples},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MixerRig rig(2);
    for (int i = 0; i < 25; ++i) {
      rig.Mic(7, 1280, DeviceMode::Both, true);
      rig.Speaker(-3, 1280, DeviceMode::Both, true);
    }
    for (int i = 0; i < c.stalledSteps; ++i) rig.Speaker(-3, 1280, DeviceMode::Both, true);
    // The backlog, at the places its stamps give, then the call goes on.
    for (int i = 0; i < c.stalledSteps + 25; ++i) {
      rig.Mic(7, 1280, DeviceMode::Both, true);
      if (i >= c.stalledSteps) rig.Speaker(-3, 1280, DeviceMode::Both, true);
    }
    rig.mixer.FlushQueues();
    rig.output.Drain();
    EXPECT_EQ(rig.mixer.LateSamples(MixSide::Mic), c.late);
    Samples all;
    for (const auto& b : rig.writer.blocks) all.insert(all.end(), b.begin(), b.end());
    ASSERT_EQ(all.size() / 2, static_cast<std::size_t>((50 + c.stalledSteps) * 640));
    // Waited for, the microphone's time was never written without it.
    EXPECT_EQ(rig.mixer.OneSidedSamples() > 0, c.late > 0) << rig.mixer.OneSidedSamples();
  }
}

// A loopback that delivers nothing (nothing plays, a device reopening) holds the microphone
// back no longer than the lag; the speaker's side of that time is silence. Blocks that come
// for time already written are dropped, never shifted, and a side placed further on leaves
// silence between.
TEST(AudioDeviceMixer, ASideThatDeliversNothingHoldsTheOtherBackOnlyForTheLag) {
  std::vector<std::wstring> debug;
  const DebugSink previous = SetDebugSink([&](const std::wstring& s) { debug.push_back(s); });
  MixerRig rig(2);
  for (int i = 0; i < 14; ++i) rig.Mic(static_cast<std::int16_t>(i + 1), 1280, DeviceMode::Both, true);
  rig.output.Drain();
  EXPECT_TRUE(rig.writer.blocks.empty());  // 280 ms: within the lag
  for (int i = 14; i < 50; ++i) rig.Mic(static_cast<std::int16_t>(i + 1), 1280, DeviceMode::Both, true);
  rig.output.Drain();
  Samples all;
  for (const auto& b : rig.writer.blocks) all.insert(all.end(), b.begin(), b.end());
  ASSERT_EQ(all.size() / 2, static_cast<std::size_t>(50 * 640 - CDeviceMixer::kMostLagSamples));
  for (std::size_t f = 0; f < all.size() / 2; ++f) {
    ASSERT_EQ(all[2 * f], static_cast<std::int16_t>(f / 640 + 1)) << f;
    ASSERT_EQ(all[2 * f + 1], 0) << f;  // speaker side silent
  }
  EXPECT_EQ(rig.mixer.QueuedBytes(MixSide::Mic), 2 * CDeviceMixer::kMostLagSamples);
  EXPECT_GT(rig.mixer.OneSidedSamples(), 0);

  // The speaker comes: its first 200 ms are for time already written, the rest lands where
  // it belongs, beside the microphone.
  rig.Speaker(-5, 2 * (50 * 640 - CDeviceMixer::kMostLagSamples + 3200), DeviceMode::Both);
  EXPECT_EQ(rig.mixer.LateSamples(MixSide::Speaker), 50 * 640 - CDeviceMixer::kMostLagSamples);
  rig.mixer.FlushQueues();
  rig.output.Drain();
  all.clear();
  for (const auto& b : rig.writer.blocks) all.insert(all.end(), b.begin(), b.end());
  ASSERT_EQ(all.size() / 2, 50u * 640);
  const std::size_t back = 50 * 640 - CDeviceMixer::kMostLagSamples;
  for (std::size_t f = back; f < back + 3200; ++f) ASSERT_EQ(all[2 * f + 1], -5) << f;
  for (std::size_t f = back + 3200; f < all.size() / 2; ++f) ASSERT_EQ(all[2 * f + 1], 0) << f;

  // A microphone placed 100 ms on: what lies between is silence, then its block.
  rig.micAt += 3200;
  rig.speakerAt = rig.micAt;
  rig.Mic(77, 1280, DeviceMode::Both);
  rig.Speaker(-6, 1280, DeviceMode::Both);
  rig.mixer.FlushQueues();
  rig.output.Drain();
  all.clear();
  for (const auto& b : rig.writer.blocks) all.insert(all.end(), b.begin(), b.end());
  ASSERT_EQ(all.size() / 2, 50u * 640 + 3200 + 640);
  for (std::size_t f = 50 * 640; f < 50 * 640 + 3200; ++f) ASSERT_EQ(all[2 * f], 0) << f;
  EXPECT_EQ(all[2 * (50 * 640 + 3200)], 77);
  EXPECT_EQ(all[2 * (50 * 640 + 3200) + 1], -6);
  EXPECT_TRUE(debug.empty());
  SetDebugSink(previous);
}

// Mode 0 with 20 ms blocks: left is the microphone with the speaker's echo removed, right
// the speaker as it came.
TEST(AudioDeviceMixer, StereoBlocksCarryTheCancelledMicrophoneAndTheSpeaker) {
  MixerRig rig(2);
  Noise noise;
  constexpr std::size_t kDelay = 1280;  // 40 ms at 32000 Hz
  Samples far(32000 * 6);
  for (auto& s : far) s = static_cast<std::int16_t>(8000 * noise.Next());
  for (std::size_t at = 0; at + 640 <= far.size(); at += 640) {
    Samples mic(640), spk(far.begin() + static_cast<long>(at), far.begin() + static_cast<long>(at) + 640);
    for (std::size_t i = 0; i < 640; ++i) mic[i] = at + i >= kDelay ? far[at + i - kDelay] / 2 : 0;
    CBuffer m(mic.data(), 1280), s(spk.data(), 1280);
    rig.At(rig.micAt + 640);
    rig.mixer.Dispatch(MixSide::Mic, rig.micAt, m, DeviceMode::Both);
    rig.mixer.Dispatch(MixSide::Speaker, rig.speakerAt, s, DeviceMode::Both);
    rig.micAt += 640;
    rig.speakerAt += 640;
  }
  rig.output.Drain();
  Samples all;
  for (const auto& b : rig.writer.blocks) {
    ASSERT_EQ(b.size(), 1280u);  // 2560 bytes
    all.insert(all.end(), b.begin(), b.end());
  }
  const std::size_t frames = all.size() / 2;
  ASSERT_GT(frames, 32000u * 5);
  for (std::size_t i = 0; i < frames; ++i) ASSERT_EQ(all[2 * i + 1], far[i]) << i;
  const double echo = 4000 / std::sqrt(3.0);  // the echo's RMS before cancelling
  const double left = Rms(all, 2, 0, frames - 32000, 32000);
  EXPECT_LT(20 * std::log10(left / echo), -20.0);
}

TEST(AudioDeviceEcho, CancelsEchoKeepsTheNearEndAndLeavesOddBlocksAlone) {
  Noise noise;
  CEchoCanceller aec;
  constexpr std::size_t kDelay = 1280;
  constexpr std::size_t kSeconds = 6;
  Samples far(32000 * kSeconds), near(32000 * kSeconds), out(32000 * kSeconds);
  for (auto& s : far) s = static_cast<std::int16_t>(8000 * noise.Next());
  // Echo throughout; a near-end tone joins for the last second with the far end quiet.
  for (std::size_t i = 0; i < near.size(); ++i) {
    const bool last = i >= 32000 * (kSeconds - 1);
    if (last) far[i] = 0;
    near[i] = static_cast<std::int16_t>((i >= kDelay ? far[i - kDelay] / 2 : 0) +
                                        (last ? ToneSample(440, 6000, 32000, static_cast<long>(i)) : 0));
  }
  for (std::size_t at = 0; at < near.size(); at += 640) {
    Samples m(near.begin() + long(at), near.begin() + long(at) + 640);
    EXPECT_TRUE(aec.Cancel(32000, m.data(), far.data() + at, 1280));
    std::copy(m.begin(), m.end(), out.begin() + long(at));
  }
  const double echo = Rms(near, 1, 0, 32000 * 3, 32000);
  EXPECT_LT(20 * std::log10(Rms(out, 1, 0, 32000 * 3, 32000) / echo), -20.0);
  const std::size_t last = 32000 * (kSeconds - 1) + 3200;  // after the echo tail has gone
  EXPECT_NEAR(Db(ToneAmplitude(out, 1, 0, 440, 32000, last, 16000), 6000), 0, 1.0);
  EXPECT_EQ(aec.Rate(), 32000);

  // Blocks that are not whole 160-sample frames stay as they came.
  for (std::size_t bytes : {882u, 480u}) {
    Samples m(bytes / 2, 1234), s(bytes / 2, 999);
    EXPECT_FALSE(aec.Cancel(32000, m.data(), s.data(), bytes));
    EXPECT_EQ(m, Samples(bytes / 2, 1234));
  }
  // A new rate makes a new canceller.
  Samples m(160, 0), s(160, 0);
  EXPECT_TRUE(aec.Cancel(16000, m.data(), s.data(), 320));
  EXPECT_EQ(aec.Rate(), 16000);
}

// The canceller takes several frames per filter step, but every block of whole 160-sample
// frames is still cancelled, whatever its frame count and rate.
TEST(AudioDeviceEcho, EveryBlockOfWholeFramesIsCancelled) {
  struct Case {
    int rate;
    std::size_t frames;  // per block
  };
  const std::vector<Case> cases = {{32000, 1}, {32000, 2}, {32000, 3}, {32000, 4}, {32000, 6}, {16000, 1}, {16000, 4}};
  for (const Case& c : cases) {
    Noise noise;
    CEchoCanceller aec;
    const std::size_t block = c.frames * 160, total = static_cast<std::size_t>(c.rate) * 4 / block * block;
    const std::size_t delay = static_cast<std::size_t>(c.rate) / 50;  // 20 ms
    Samples far(total), near(total);
    for (auto& v : far) v = static_cast<std::int16_t>(8000 * noise.Next());
    for (std::size_t i = delay; i < total; ++i) near[i] = static_cast<std::int16_t>(far[i - delay] / 2);
    Samples out = near;
    for (std::size_t at = 0; at < total; at += block)
      ASSERT_TRUE(aec.Cancel(c.rate, out.data() + at, far.data() + at, block * 2)) << c.rate << "/" << c.frames;
    const std::size_t last = static_cast<std::size_t>(c.rate);
    const double before = Rms(near, 1, 0, total - last, last), after = Rms(out, 1, 0, total - last, last);
    EXPECT_LT(20 * std::log10(std::max(after, 1.0) / before), -20.0) << c.rate << " Hz, " << c.frames << " frames";
  }
}

// The writes happen on the output's own thread, which tells of the failure; the blocks
// queued behind the failed one are dropped with it, and later ones refused.
TEST(AudioDeviceRecorder, AWriteFailureEndsTheRecordingAndIsToldOnce) {
  PcmWriter writer;
  writer.failAt = 2;
  CDeviceRecorder output;
  std::vector<std::uint32_t> told;
  std::vector<std::thread::id> tellers;
  output.SetWriteFailedHook([&](std::uint32_t e) {
    told.push_back(e);
    tellers.push_back(std::this_thread::get_id());
  });
  ASSERT_TRUE(output.Start(writer, 1));
  Samples s(320, 5);
  CBuffer b(s.data(), 640);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(output.WriteBlock(b)) << i;  // queued
  output.Drain();
  EXPECT_FALSE(output.IsStarted());
  EXPECT_EQ(output.Channels(), 0);
  EXPECT_FALSE(output.WriteBlock(b));
  EXPECT_EQ(writer.closes, 1);
  EXPECT_EQ(writer.writes, 3);
  ASSERT_EQ(told, std::vector<std::uint32_t>{28});
  EXPECT_NE(tellers[0], std::this_thread::get_id());
  output.Stop();
  EXPECT_EQ(writer.closes, 1);
}

// A disk whose writes wait while the test holds them, as a stalled one does (a USB stick,
// a network folder, an antivirus scan). A hold that lasts past the limit is let go and
// noted, so a WriteBlock that waited for it fails the test instead of hanging it.
class StallingWriter : public IWriteToFile {
 public:
  bool Write(const CBuffer& block) override {
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_hold) {
      m_waiting = true;
      m_changed.notify_all();
      if (!m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return !m_hold; })) gaveUp = true;
      m_waiting = false;
    }
    const auto* samples = reinterpret_cast<const std::int16_t*>(block.Data());
    pcm.insert(pcm.end(), samples, samples + block.Size() / 2);
    return true;
  }
  bool Close() override {
    std::lock_guard<std::mutex> lock(m_lock);
    ++closes;
    return true;
  }
  std::uint32_t WriteFailure() const override { return 0; }
  void Hold() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_hold = true;
  }
  bool WaitUntilHeld() {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_waiting; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_hold = false;
    m_changed.notify_all();
  }

  Samples pcm;  // read once the output has drained or stopped
  int closes = 0;
  bool gaveUp = false;

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_hold = false;
  bool m_waiting = false;
};

struct LogLines : ILog {
  void Write(std::wstring text) override {
    std::lock_guard<std::mutex> guard(lock);
    lines.push_back(std::move(text));
  }
  std::mutex lock;
  std::vector<std::wstring> lines;
};

// The disk stalls while the call goes on. Every block is taken at once while the write is
// held; what the queue cannot hold is written as silence of exactly its length, where that
// audio was, once the disk takes writes again: the file keeps the call's length and order.
// Each stall that overflows is logged with its silence; the user is told once.
TEST(AudioDeviceRecorder, ADiskThatStallsHoldsUpNoCaptureAndLosesNoTime) {
  struct Case {
    const char* name;
    std::vector<int> stalls;  // seconds of blocks handed while the write is held, one per stall
    bool stopWhileBehind;     // the recording ends right after the last stall
  };
  const std::vector<Case> cases = {
      {"held for 2 s of audio: the queue holds it all", {2}, false},
      {"held for 14 s: about 4 s written as silence", {14}, false},
      {"two long stalls in one recording: told once", {13, 12}, false},
      {"the recording ends while the disk is behind: the end is silence", {12}, true},
  };
  constexpr std::size_t kBlockFrames = 640;  // 20 ms of stereo
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StallingWriter writer;
    LogLines log;
    std::atomic<int> told{0};
    CDeviceRecorder output;
    output.SetLog(&log);
    output.SetStalledHook([&] { ++told; });
    ASSERT_TRUE(output.Start(writer, 2));
    Samples in;  // everything handed, in order
    int next = 0;
    auto feed = [&](int blocks) {
      Samples b(2 * kBlockFrames);
      for (int i = 0; i < blocks; ++i) {
        for (std::size_t f = 0; f < kBlockFrames; ++f, ++next)
          b[2 * f] = b[2 * f + 1] = static_cast<std::int16_t>(next % 32000 + 1);
        CBuffer block(b.data(), static_cast<std::int32_t>(b.size() * 2));
        ASSERT_TRUE(output.WriteBlock(block));
        in.insert(in.end(), b.begin(), b.end());
      }
    };
    feed(50);
    for (std::size_t s = 0; s < c.stalls.size(); ++s) {
      output.Drain();  // the stall starts with an empty queue
      writer.Hold();
      feed(25);  // enough to wake the writer thread
      ASSERT_TRUE(writer.WaitUntilHeld());
      feed(c.stalls[s] * 50);  // on this thread, with the writer held: none may wait for it
      writer.Release();
      if (c.stopWhileBehind && s + 1 == c.stalls.size()) break;
      output.Drain();
      feed(50);  // the call goes on
    }
    output.Stop();
    EXPECT_FALSE(writer.gaveUp) << "a block waited for the held write";
    EXPECT_EQ(writer.closes, 1);

    // As long as what was handed; each frame the one handed, or silence in whole blocks.
    ASSERT_EQ(writer.pcm.size(), in.size());
    std::vector<std::pair<std::size_t, std::size_t>> runs;  // silent stretches, in frames
    for (std::size_t i = 0; i < in.size(); ++i) {
      if (writer.pcm[i] == in[i]) continue;
      ASSERT_EQ(writer.pcm[i], 0) << "sample " << i << " out of place";
      const std::size_t frame = i / 2;
      if (runs.empty() || runs.back().first + runs.back().second < frame) runs.push_back({frame, 0});
      if (i % 2 == 0) ++runs.back().second;
    }
    std::size_t overflows = 0;
    for (int held : c.stalls) overflows += held > CDeviceRecorder::kQueueSeconds ? 1 : 0;
    ASSERT_EQ(runs.size(), overflows);
    std::vector<std::wstring> expected;
    for (std::size_t r = 0; r < runs.size(); ++r) {
      EXPECT_EQ(runs[r].first % kBlockFrames, 0u);
      EXPECT_EQ(runs[r].second % kBlockFrames, 0u);
      // The queue held its ten seconds (less its own bookkeeping) before the silence.
      const double heldSeconds = c.stalls[r] + 0.5;
      EXPECT_NEAR(static_cast<double>(runs[r].second) / 32000, heldSeconds - CDeviceRecorder::kQueueSeconds, 0.1);
      expected.push_back(L"device output: the disk has fallen 10 s behind; what does not fit is written as "
                         L"silence once it catches up");
      expected.push_back(L"device output: the disk caught up; " + std::to_wstring(runs[r].second * 1000 / 32000) +
                         L" ms written as silence for audio it could not take in time");
    }
    EXPECT_EQ(log.lines, expected);
    EXPECT_EQ(told.load(), overflows > 0 ? 1 : 0);
  }
}

// The file is opened under the mixer's and the output's locks; a box there would let its
// message loop re-enter them (a second Start click hangs the UI) and would hold both
// capture threads. The failure is handed to the hook, which only queues the box; the hook
// itself may take the output's lock again.
TEST(AudioDeviceRecorder, AFileThatCannotBeCreatedIsReportedThroughTheQueue) {
  struct Boxes : IMessageBox {
    void Show(const std::wstring& text, const std::wstring& caption, MessageIcon) override {
      shown.push_back({text, caption});
    }
    std::vector<std::pair<std::wstring, std::wstring>> shown;
  } boxes;
  SetMessageBox(&boxes);
  const fs::path path = fs::temp_directory_path() / "tovik-no-such-folder-for-device-output" / "call.mp3";
  CDeviceRecorder output;
  CDeviceMixer mixer(output);
  std::vector<std::function<void()>> queue;
  std::vector<std::uint32_t> errors;
  output.SetOpenFailedHook([&](std::uint32_t error) {
    errors.push_back(error);
    EXPECT_FALSE(output.IsStarted());
    queue.push_back([error] { ShowCreateMp3Failed(error); });
  });
  EXPECT_FALSE(mixer.StartOutput(path.wstring(), 32000, 64, 1, CDeviceRecorder::OpenMode::Create));
  EXPECT_TRUE(boxes.shown.empty());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0], 0u);
  for (auto& task : queue) task();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].second, kCreateMp3FailedCaption);
  EXPECT_FALSE(boxes.shown[0].first.empty());
  // Without a hook (the device tool) the box comes at once, as before.
  output.SetOpenFailedHook(nullptr);
  EXPECT_FALSE(output.Start(path.wstring(), 32000, 64, 1));
  EXPECT_EQ(boxes.shown.size(), 2u);
  SetMessageBox(nullptr);
}

#ifdef TOVIK_HAVE_MPG123
// The fallback continues a file the stream engine wrote: appended frames follow the old ones.
TEST(AudioDeviceRecorder, AppendContinuesAnExistingRecording) {
  SetMessageBox(nullptr);
  const fs::path file = fs::temp_directory_path() / ("tovik-device-append-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".mp3");
  fs::remove(file);
  CDeviceRecorder output;
  auto record = [&](std::int16_t amplitude, CDeviceRecorder::OpenMode mode) {
    ASSERT_TRUE(output.Start(file.wstring(), 32000, 64, 1, mode));
    for (long i = 0; i < 100; ++i) {  // 1 s
      const auto mono = Tone(440, amplitude, 32000, i * 320, 320);
      Samples st(640);
      for (std::size_t k = 0; k < 320; ++k) st[2 * k] = st[2 * k + 1] = mono[k];
      CBuffer b(st.data(), 1280);
      ASSERT_TRUE(output.WriteBlock(b));
    }
    output.Stop();
  };
  record(4000, CDeviceRecorder::OpenMode::Create);
  record(12000, CDeviceRecorder::OpenMode::Append);
  Decoded d = DecodeMp3(file);
  ASSERT_TRUE(d.ok);
  ASSERT_NEAR(double(d.Frames()), 64000.0, 3000.0);
  EXPECT_NEAR(Db(ToneAmplitude(d.pcm, 2, 0, 440, 32000, 8000, 16000), 4000), 0, 1.0);
  EXPECT_NEAR(Db(ToneAmplitude(d.pcm, 2, 0, 440, 32000, 40000, 16000), 12000), 0, 1.0);
  // A new recording never writes over one that is there: the open fails, the file stays whole.
  EXPECT_FALSE(output.Start(file.wstring(), 32000, 64, 1, CDeviceRecorder::OpenMode::Create));
  d = DecodeMp3(file);
  EXPECT_NEAR(double(d.Frames()), 64000.0, 3000.0);
  fs::remove(file);
}
#endif


// Both sides at 48000 Hz float stereo, paired, echo-cancelled and written: once settled,
// a packet allocates nothing.
TEST(AudioDeviceCapture, SteadyStateAllocatesNothingPerPacket) {
  DeviceRig rig(2, 2);
  rig.writer.keep = false;
  rig.posts.reserve(1000);  // the test's own record of level posts
  rig.mic.SetFormat(FloatFormat(48000, 2));
  rig.speaker.SetFormat(FloatFormat(48000, 2));
  rig.Record();
  Noise noise;
  const Bytes a = FloatPacket(480, 2, [&](std::size_t, int) { return 0.3f * noise.Next(); });
  const Bytes b = FloatPacket(480, 2, [&](std::size_t, int) { return 0.3f * noise.Next(); });
  for (int i = 0; i < 100; ++i) {
    rig.Mic(a);
    rig.Speaker(b);
  }
  rig.output.Drain();
  const long long before = rig.writer.bytes;
  std::uint64_t counted = 0;
  {
    // The output's writer thread is counted too: its queue was sized at the start.
    CountAllocations allocations;
    for (int i = 0; i < 200; ++i) {
      rig.Mic(a);
      rig.Speaker(b);
    }
    rig.output.Drain();
    counted = allocations.Count();
  }
  EXPECT_EQ(counted, 0u);
  EXPECT_NEAR(double(rig.writer.bytes - before), 200 * 640 * 2.0, 2560.0);
}

}  // namespace
}  // namespace tovik
