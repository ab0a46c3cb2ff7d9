#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/input/CaptureLoop.h"
#include "wasapi_model.h"

namespace tovik {
namespace {

using namespace tovik_test;

struct Capture {
  CaptureEnd end;
  std::uint64_t deviceFrames;  // captured by the device when the loop ended
};

Capture RunLoop(ModelClock& clock, ModelStream& stream, CCaptureLoop& loop, TimelineSink& sink) {
  const CaptureEnd end = loop.Run(stream, sink);
  return {end, stream.FramesNow()};
}

// Whatever the pacing, the timer tick or the device period, a long capture reads every
// frame the device captured, in place, with no silence put in.
TEST(AudioCaptureLoop, LongCaptureAtTheTimerTickLosesNoSample) {
  struct Case {
    const char* name;
    int rate;
    unsigned periodUs;
    double ppm;
    bool eventDriven;
    std::int64_t tickNs;
    int seconds;
  };
  const std::vector<Case> cases = {
      {"10 ms, event", 48000, 10000, 0, true, kWindowsTickNs, 600},
      {"10 ms, timed waits", 48000, 10000, 0, false, kWindowsTickNs, 600},
      {"3 ms, timed waits", 48000, 3000, 0, false, kWindowsTickNs, 600},
      {"3 ms, event", 48000, 3000, 0, true, kWindowsTickNs, 60},
      {"20 ms, timed waits", 44100, 20000, 0, false, kWindowsTickNs, 60},
      {"10 ms, fast clock", 48000, 10000, 300, false, kWindowsTickNs, 60},
      {"10 ms, slow clock, exact waits", 16000, 10000, -250, true, 0, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelClock clock;
    clock.tickNs = c.tickNs;
    clock.stopAt = c.seconds * kSecondNs;
    ModelDevice device;
    device.rate = c.rate;
    device.periodUs = c.periodUs;
    device.ppm = c.ppm;
    ModelStream stream(clock, device, c.eventDriven);
    CCaptureLoop loop(c.rate, c.periodUs, c.eventDriven);
    TimelineSink sink;
    const Capture r = RunLoop(clock, stream, loop, sink);
    EXPECT_EQ(r.end, CaptureEnd::Stopped);
    EXPECT_EQ(stream.LostFrames(), 0u);
    EXPECT_EQ(sink.silence, 0u);
    EXPECT_EQ(sink.misplaced, 0u);
    EXPECT_EQ(sink.total, stream.ReadEnd());
    // All but what completed since the last wake: at most one wait and one packet.
    const std::uint64_t slack = stream.PeriodFrames() + static_cast<std::uint64_t>(
        c.rate * (loop.WaitMs() + 16) / 1000);
    EXPECT_GE(sink.total + slack, r.deviceFrames);
  }
}

TEST(AudioCaptureLoop, PacingWaitsOnTheEventOrHalfThePeriod) {
  struct Case {
    unsigned periodUs;
    bool eventDriven;
    unsigned waitMs;
  };
  const std::vector<Case> cases = {{10000, false, 5}, {3000, false, 1}, {20000, false, 10}, {10000, true, 40},
                                   {0, false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.periodUs);
    EXPECT_EQ(CCaptureLoop(48000, c.periodUs, c.eventDriven).WaitMs(), c.waitMs);
  }
}

// A reader held up longer than the buffer (1 s) loses the oldest packets: the frames
// after the gap keep their place, behind silence of exactly the lost length.
TEST(AudioCaptureLoop, AnOverrunGivesSilenceOfTheLostLength) {
  struct Case {
    const char* name;
    std::int64_t stallNs;
    bool loses;
  };
  const std::vector<Case> cases = {
      {"0.8 s: the buffer holds it", 800 * kMsNs, false},
      {"1.5 s", 1500 * kMsNs, true},
      {"4 s", 4000 * kMsNs, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelClock clock;
    clock.stopAt = 20 * kSecondNs;
    ModelDevice device;
    ModelStream stream(clock, device, true);
    CCaptureLoop loop(device.rate, device.periodUs, true);
    TimelineSink sink;
    bool stalled = false;
    sink.onPacket = [&](TimelineSink& s) {
      if (!stalled && s.total >= 5u * 48000) {
        stalled = true;
        clock.now += c.stallNs;  // the encoder, say, held the thread up
      }
    };
    EXPECT_EQ(RunLoop(clock, stream, loop, sink).end, CaptureEnd::Stopped);
    EXPECT_EQ(stream.LostFrames() > 0, c.loses);
    EXPECT_EQ(sink.silence, stream.LostFrames());
    EXPECT_EQ(loop.FramesFilled(), stream.LostFrames());
    EXPECT_EQ(sink.misplaced, 0u);
    EXPECT_EQ(sink.total, stream.ReadEnd());
  }
}

// A loopback delivers nothing while nothing plays: the remote side would come in bursts,
// its time against the local side shifting each time sound starts. With silence kept
// playing on the endpoint the quiet stretches arrive as silent packets, in their place.
TEST(AudioCaptureLoop, ALoopbackKeptPlayingKeepsItsTimeLineThroughQuietStretches) {
  ModelClock clock;
  clock.stopAt = 12 * kSecondNs;
  ModelDevice device;
  device.render = true;
  device.playing = {{0, 2 * kSecondNs}, {5 * kSecondNs, 6 * kSecondNs}, {9 * kSecondNs, 20 * kSecondNs}};
  ModelStream stream(clock, device, false, true);
  CCaptureLoop loop(device.rate, device.periodUs, false);
  TimelineSink sink;
  EXPECT_EQ(RunLoop(clock, stream, loop, sink).end, CaptureEnd::Stopped);
  EXPECT_EQ(stream.SkippedFrames(), 0u);
  EXPECT_NEAR(static_cast<double>(stream.SilentFrames()) / device.rate, 6.0, 0.02);
  EXPECT_EQ(sink.silence, stream.SilentFrames());
  EXPECT_EQ(sink.misplaced, 0u);
  EXPECT_EQ(sink.total, stream.ReadEnd());
}

// The stream's own failures end the loop with what they mean; all read before is kept.
TEST(AudioCaptureLoop, EndsOnAStopALostDeviceOrAFailure) {
  ModelClock clock;
  clock.stopAt = 60 * kSecondNs;
  ModelDevice device;
  device.removedAt = 7 * kSecondNs;
  ModelStream stream(clock, device, false);
  CCaptureLoop loop(device.rate, device.periodUs, false);
  TimelineSink sink;
  EXPECT_EQ(RunLoop(clock, stream, loop, sink).end, CaptureEnd::DeviceLost);
  EXPECT_LT(clock.now, 7 * kSecondNs + kWindowsTickNs);
  EXPECT_EQ(sink.misplaced, 0u);
  EXPECT_GE(sink.total, 7u * 48000 - 2 * stream.PeriodFrames());

  struct Failing : ICaptureStream {
    StreamResult NextPacketSize(std::uint32_t& frames) override {
      frames = 0;
      return ++calls == 3 ? StreamResult::Failed : StreamResult::Ok;
    }
    StreamResult GetPacket(CapturedPacket&) override { return StreamResult::Failed; }
    StreamResult ReleasePacket(std::uint32_t) override { return StreamResult::Failed; }
    WaitResult Wait(unsigned) override { return WaitResult::TimedOut; }
    int calls = 0;
  } failing;
  TimelineSink none;
  EXPECT_EQ(CCaptureLoop(48000, 10000, false).Run(failing, none), CaptureEnd::Failed);
  EXPECT_EQ(failing.calls, 3);
  EXPECT_EQ(none.total, 0u);
}

}  // namespace
}  // namespace tovik
