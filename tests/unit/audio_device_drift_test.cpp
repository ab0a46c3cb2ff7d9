#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/input/CaptureLoop.h"
#include "audio_device_fixture.h"
#include "wasapi_model.h"

namespace tovik {
namespace {

using namespace tovik_test;

// Two capture devices on their own crystals, read by the real capture loops and sides into the
// mixer, on the model's virtual clock. Each side's output is set against the time its last
// frame was captured: the two must stay together, and the mixer's queues never fill (a full
// queue writes its side alone, and the other side gets a hole).
struct DriftCase {
  const char* name;
  int micRate;
  double micPpm;
  int speakerRate;
  double speakerPpm;
  int minutes;
};

class AudioDeviceDrift : public testing::TestWithParam<DriftCase> {};

TEST_P(AudioDeviceDrift, SidesStayOnOneTimeLine) {
  const DriftCase& c = GetParam();
  ModelClock clock;
  clock.tickNs = 0;
  ModelDevice micDevice{L"mic", false, c.micRate, c.micPpm};
  ModelDevice speakerDevice{L"speaker", true, c.speakerRate, c.speakerPpm};
  ModelStream micStream(clock, micDevice, true), speakerStream(clock, speakerDevice, true, true);
  // The remote-side mode pairs both sides by count as a call does, without the canceller's cost.
  DeviceRig rig(ConverterTypeFor(2), 2);
  rig.writer.keep = false;
  rig.settings.side = kDeviceModeRemote;
  rig.mic.SetFormat(Int16Format(c.micRate, 1));
  rig.speaker.SetFormat(Int16Format(c.speakerRate, 1));
  rig.control.SetRecording(true);
  CCaptureLoop micLoop(c.micRate, micDevice.periodUs, true), speakerLoop(c.speakerRate, speakerDevice.periodUs, true);

  auto micDeviceRate = c.micRate * (1 + c.micPpm * 1e-6), speakerDeviceRate = c.speakerRate * (1 + c.speakerPpm * 1e-6);
  double worstApartMs = 0, fullestQueue = 0;
  const std::int64_t end = static_cast<std::int64_t>(c.minutes) * 60 * kSecondNs;
  for (std::int64_t t = 0; t <= end; t += 10 * kMsNs) {
    clock.AdvanceTo(t);
    ASSERT_EQ(micLoop.Drain(micStream, rig.mic), StreamResult::Ok);
    ASSERT_EQ(speakerLoop.Drain(speakerStream, rig.speaker), StreamResult::Ok);
    // Pairs written, plus what each side has queued.
    const double pairs = static_cast<double>(rig.writer.bytes) / 4;
    const double micOut = pairs + rig.mixer.MicQueue().Count() / 2.0;
    const double speakerOut = pairs + rig.mixer.SpeakerQueue().Count() / 2.0;
    const double micTime = static_cast<double>(micStream.ReadEnd()) / micDeviceRate;
    const double speakerTime = static_cast<double>(speakerStream.ReadEnd()) / speakerDeviceRate;
    const double apartMs = ((micOut - 32000 * micTime) - (speakerOut - 32000 * speakerTime)) / 32.0;
    worstApartMs = std::max(worstApartMs, std::fabs(apartMs));
    fullestQueue = std::max<double>(fullestQueue, std::max(rig.mixer.MicQueue().Count(), rig.mixer.SpeakerQueue().Count()));
  }
  EXPECT_EQ(micStream.LostFrames() + speakerStream.LostFrames(), 0u);
  EXPECT_LE(worstApartMs, 10.0);
  // No side ever waited on a full queue: it was never written alone.
  EXPECT_LT(fullestQueue, CDeviceMixer::kQueueBytes - 2 * 1280);
  // Everything captured was written in pairs: an hour at 32000 Hz, within a block.
  EXPECT_NEAR(static_cast<double>(rig.writer.bytes) / 4, 32000.0 * 60 * c.minutes, 1280);
}

INSTANTIATE_TEST_SUITE_P(Clocks, AudioDeviceDrift,
                         testing::Values(DriftCase{"usb_mic_and_laptop_speakers", 48000, 300, 44100, -100, 60},
                                         DriftCase{"headset_slow_speakers_fast", 16000, -250, 48000, 50, 20}),
                         [](const testing::TestParamInfo<DriftCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovik
