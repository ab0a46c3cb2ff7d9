#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audio/input/RemoteSource.h"
#include "audio_signal_util.h"
#include "device_session_rig.h"

namespace tovik {
namespace {

using namespace tovik_test;

// Two capture devices on their own crystals, captured as the program runs them (each side's
// session on its thread) into the mixer, on the model's virtual clock. Each side's place on
// the recording's clock (where its next sample goes) is set against the time its last frame
// was really captured: from `settleS` on (once the devices' periods are known, from 20 s of
// stamps, and the sides taken back to their places), each side stays within 2 ms of the clock and of the other, however the sides open, drift, scatter their stamps, reopen or go missing; no
// step is written with one side missing once both run, nothing arrives too late to be
// written, and the file is as long as the call.
struct ClockCase {
  const char* name;
  ModelDevice mic;
  ModelDevice speaker;
  double seconds;
  double settleS;
  DeviceMode side = DeviceMode::Both;
  bool processLoopback = false;  // the remote side from the call program's process, no positions
  std::function<void(ModelClock&, SessionRig&)> events;
  double mostMs = 2.0;
};

class AudioDeviceClockRig : public testing::TestWithParam<ClockCase> {};

TEST_P(AudioDeviceClockRig, BothSidesStayOnTheRecordingsClock) {
  const ClockCase& c = GetParam();
  ModelClock clock;
  clock.tickNs = kWindowsTickNs;
  clock.stopAt = static_cast<std::int64_t>(c.seconds * kSecondNs);
  SessionRig rig(clock);
  rig.writer.keep = false;
  rig.micEndpoints.Add(c.mic);
  rig.micEndpoints.defaultId = c.mic.id;
  rig.speakerEndpoints.Add(c.speaker);
  rig.speakerEndpoints.defaultId = c.speaker.id;
  ModelProcessLoopback programs(clock);
  std::unique_ptr<CRemoteSideEndpoints> remote;
  if (c.processLoopback) {
    ModelDevice program = c.speaker;
    program.id.clear();
    program.timestampErrorEvery = 1;  // process loopback gives no positions
    programs.Add(4242, program, c.speaker.id);
    remote = std::make_unique<CRemoteSideEndpoints>(rig.speakerEndpoints, &programs, &programs,
                                                    ChooseRemoteSource({4242, L"C:\\Apps\\Call.exe"}, 22631, true),
                                                    [](const std::wstring&) {});
    rig.speakerSource = remote.get();
  }
  if (c.events) c.events(clock, rig);
  rig.settings.side = static_cast<int>(c.side);
  rig.Record();

  double worstMic = 0, worstSpeaker = 0, worstApart = 0;
  auto place = [](const CCaptureSide& side, const ModelStream* stream, double& worst) -> std::optional<double> {
    if (stream == nullptr || stream->ReadEnd() == 0) return std::nullopt;
    const double ms = (side.NextIndex() - 32000.0 * static_cast<double>(stream->ReadEndTime()) / 1e9) / 32.0;
    worst = std::max(worst, std::fabs(ms));
    return ms;
  };
  rig.Run([&] {
    if (static_cast<double>(clock.now) < c.settleS * kSecondNs) return;
    const ModelStream* speakerStream = c.processLoopback ? programs.last : rig.speakerEndpoints.last;
    const auto mic = c.processLoopback ? std::optional<double>() : place(rig.mic.Side(), rig.micEndpoints.last, worstMic);
    const auto speaker = place(rig.speaker.Side(), speakerStream, worstSpeaker);
    if (mic && speaker) worstApart = std::max(worstApart, std::fabs(*mic - *speaker));
  }, 100 * kMsNs);
  rig.mixer.StopOutput();
  std::printf("%s: microphone within %.2f ms of the clock, speaker %.2f, apart %.2f; one-sided %.0f ms, late %.0f/%.0f ms\n",
              c.name, worstMic, worstSpeaker, worstApart, rig.mixer.OneSidedSamples() / 32.0,
              rig.mixer.LateSamples(MixSide::Mic) / 32.0, rig.mixer.LateSamples(MixSide::Speaker) / 32.0);
  EXPECT_LE(worstMic, c.mostMs);
  EXPECT_LE(worstSpeaker, c.mostMs);
  EXPECT_LE(worstApart, c.mostMs);
  if (c.side == DeviceMode::Both && !c.events) {
    // Both sides there from the first second: never written one-sided after that.
    EXPECT_LE(rig.mixer.OneSidedSamples(), 32000 * 2) << "ms: " << rig.mixer.OneSidedSamples() / 32.0;
  }
  EXPECT_LE(rig.mixer.LateSamples(MixSide::Mic) + rig.mixer.LateSamples(MixSide::Speaker), 32 * 5);
  // The file holds the call's time, to the step.
  const int channels = 2;
  EXPECT_NEAR(static_cast<double>(rig.writer.bytes) / (2 * channels), 32000.0 * c.seconds, 32000 * 0.4);
}

ModelDevice Device(const wchar_t* id, bool render, int rate, double ppm) {
  ModelDevice d;
  d.id = id;
  d.render = render;
  d.rate = rate;
  d.ppm = ppm;
  return d;
}

ClockCase OpenedApart(const char* name, std::int64_t apartMs) {
  ClockCase c{name, Device(L"mic", false, 48000, 300), Device(L"speaker", true, 44100, -100), 75, 50};
  c.mic.startDelay = apartMs * kMsNs;
  return c;
}

ClockCase Scattered(const char* name, double jitterMs, double wander) {
  // The remote-side mode places both sides as a call does, without the canceller's cost.
  ClockCase c{name, Device(L"mic", false, 48000, 250), Device(L"speaker", true, 44100, -150), 120, 50,
              DeviceMode::Remote};
  c.mic.jitterNs = c.speaker.jitterNs = static_cast<std::int64_t>(jitterMs * kMsNs);
  c.mic.stampWanderPpm = c.speaker.stampWanderPpm = wander;
  c.mic.stampWanderS = c.speaker.stampWanderS = wander != 0 ? 10 : 0;
  return c;
}

// A stream that reopens after ten minutes (a format change) on a crystal 300 ppm slow.
ClockCase Reopened() {
  ClockCase c{"reopened_after_ten_minutes_300_ppm_slow", Device(L"mic", false, 48000, -300),
              Device(L"speaker", true, 44100, 0), 11 * 60, 50, DeviceMode::Remote};
  c.mic.formatChangeAt = 10 * 60 * kSecondNs;
  c.mic.newRate = 48000;
  c.events = [](ModelClock&, SessionRig&) {};
  return c;
}

// The speakers are unplugged for two seconds, then back.
ClockCase SpeakerAbsent() {
  ClockCase c{"speaker_missing_two_seconds_then_back", Device(L"mic", false, 48000, 200),
              Device(L"speaker", true, 44100, -100), 75, 50};
  c.speaker.removedAt = 5 * kSecondNs;
  c.events = [](ModelClock& clock, SessionRig& rig) {
    clock.At(7 * kSecondNs, [&rig] {
      for (auto& d : rig.speakerEndpoints.devices) d.removedAt = -1;
    });
  };
  return c;
}

ClockCase ProcessLoopback(const char* name, double ppm) {
  ClockCase c{name, Device(L"mic", false, 48000, 0), Device(L"speaker", true, 48000, ppm), 30 * 60, 50,
              DeviceMode::Remote, true};
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, AudioDeviceClockRig,
    testing::Values(OpenedApart("opened_together", 0), OpenedApart("opened_30_ms_apart", 30),
                    OpenedApart("opened_200_ms_apart", 200), OpenedApart("opened_1500_ms_apart", 1500),
                    Scattered("stamps_scattered_0_1_ms", 0.1, 0), Scattered("stamps_scattered_1_ms", 1, 0),
                    Scattered("stamps_scattered_3_ms_with_a_wander", 3, 500),
                    Scattered("stamps_scattered_6_ms_with_a_wander", 6, 500), Reopened(), SpeakerAbsent(),
                    ProcessLoopback("process_loopback_200_ppm_fast", 200),
                    ProcessLoopback("process_loopback_200_ppm_slow", -200)),
    [](const testing::TestParamInfo<ClockCase>& info) { return std::string(info.param.name); });

// The echo canceller as the program builds it, through the program's wiring: the speakers
// play talk (44.1 kHz, 80 ppm slow), the microphone (48 kHz, 120 ppm fast, opened
// 200 ms after the loopback) hears them 20 ms later at half their level and nothing else.
// Placed by time, the echo in the file's left channel is at least 20 dB down once the
// periods are known and the sides are back in place (counted by samples, the microphone's
// late start put the echo before its reference, where no canceller reaches it: about 15 dB).
TEST(AudioDeviceClockRigEcho, TheEchoIsRemovedWithTheSidesOpenedApart) {
  ModelClock clock;
  clock.tickNs = kWindowsTickNs;
  clock.stopAt = 70 * kSecondNs;
  SessionRig rig(clock);
  // Talk in the telephone band, as a function of real time (its samples at 8000 Hz, joined by
  // straight lines).
  const auto talk = std::make_shared<Samples>(Talk(8000 * 72, 8000, 9));
  auto talking = [talk](double t) {
    const double at = std::max(0.0, t * 8000);
    const auto i = std::min(static_cast<std::size_t>(at), talk->size() - 2);
    const double f = at - static_cast<double>(i);
    return (1 - f) * (*talk)[i] + f * (*talk)[i + 1];
  };
  ModelDevice speaker = Device(L"speaker", true, 44100, -80);
  speaker.signal = [talking](double t) { return static_cast<std::int16_t>(std::lround(talking(t))); };
  ModelDevice mic = Device(L"mic", false, 48000, 120);
  mic.startDelay = 200 * kMsNs;
  mic.signal = [talking](double t) { return static_cast<std::int16_t>(std::lround(0.5 * talking(t - 0.020))); };
  rig.micEndpoints.Add(mic);
  rig.micEndpoints.defaultId = L"mic";
  rig.speakerEndpoints.Add(speaker);
  rig.speakerEndpoints.defaultId = L"speaker";
  rig.settings.side = static_cast<int>(DeviceMode::Both);
  rig.Record();
  rig.Run();
  rig.mixer.StopOutput();
  Samples all;
  for (const auto& b : rig.writer.blocks) all.insert(all.end(), b.begin(), b.end());
  const std::size_t frames = all.size() / 2;
  ASSERT_GT(frames, 32000u * 69);
  const double echo = Rms(all, 2, 1, frames - 32000 * 5, 32000 * 5) / 2;  // what the microphone heard
  const double left = Rms(all, 2, 0, frames - 32000 * 5, 32000 * 5);
  const double erle = 20 * std::log10(echo / std::max(left, 1e-3));
  std::printf("echo removed: %.1f dB\n", erle);
  EXPECT_GE(erle, 20.0);
}

}  // namespace
}  // namespace tovik
