#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <samplerate.h>
#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "app/RecordingAudio.h"
#include "app/RecordingController.h"
#include "audio/engine/DeviceMixer.h"
#include "audio/engine/DeviceRecorder.h"
#include "audio/engine/Mp3File.h"
#include "audio/engine/Recorder.h"
#include "audio/input/AudioReceiver.h"
#include "audio/input/CaptureController.h"
#include "audio/input/CaptureSide.h"
#include "base/Text.h"
#include "base/UiPort.h"
#include "settings/MemoryKeyStore.h"
#include "app_fakes.h"
#include "audio_device_fixture.h"
#include "audio_signal_util.h"

namespace tovik {
namespace {

using namespace tovik_test;
namespace fs = std::filesystem;

struct EngineEvents : IRecorderEvents {
  int drained = 0;
  void OnRecordingDrained() override { ++drained; }
  void OnRecordingWriteFailed(std::uint32_t) override {}
};

// The program's recording side without Windows: the controller, both engines with real MP3
// files in a fresh folder, and the device path fed with packets as the capture threads
// would (the microphone a 32000 Hz mono endpoint; the loopback, as under Wine, silent).
struct Program {
  Program() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() / (std::string("tovik-handover-") + info->name() + "-" +
#ifdef _WIN32
                                       "0"
#else
                                       std::to_string(getpid())
#endif
                                      );
    fs::remove_all(dir);
    fs::create_directories(dir);
    SetMessageBox(&boxes);
    // The controller joins folder and name with a backslash, a plain character natively:
    // the recording is then "rec\\<name>.mp3" inside the test's folder.
#ifdef _WIN32
    profile.sfolder = dir.wstring();
#else
    profile.sfolder = Utf8ToWide((dir / "rec").string());
#endif
    engine.SetEvents(&events);
    mic.SetFormat(Int16Format(32000, 1));
  }
  ~Program() {
    SetMessageBox(nullptr);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void Call(int status) {
    calls.slots[0] = {L"1234", L"echo123", status};
    skype.OnCallChanged(CallChange{0, CallChange::What::Status, status, L"1234"});
  }
  // The loop's next turn, where the finish the controller posted runs, and the engine's report.
  void Finish() {
    if (ui.posted.empty()) return;
    ui.Turn();
    if (controller.CurrentPhase() == CRecordingController::Phase::Draining) {
      engine.Stop();
      controller.OnAudioDrained();
    }
  }
  // `ms` of Skype's streams: a tone on each side, 10 ms frames.
  void Stream(double micHz, double speakerHz, int ms) {
    for (int i = 0; i < ms / 10; ++i, streamAt += 160) {
      engine.PutMicFrame(Tone(micHz, 8000, 16000, streamAt, 160).data(), 320);
      engine.PutSpeakerFrame(Tone(speakerHz, 8000, 16000, streamAt, 160).data(), 320);
    }
  }
  // `ms` of the microphone endpoint in 20 ms packets, each arriving as it completes.
  void Microphone(double hz, int ms) {
    for (int i = 0; i < ms / 20; ++i, micAt += 640) {
      ticks = kStart + static_cast<std::uint64_t>((micAt + 640) * 312.5);
      mic.ProcessPacket(Tone(hz, 8000, 32000, micAt, 640).data(), 640, false);
    }
  }
  fs::path File() const {
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".mp3") return e.path();
    return {};
  }

  fs::path dir;
  app_fakes::FakeBoxes boxes;
  CMemoryKeyStore store;
  CGeneralProfile profile{store, ProfileEnvironment{[] { return std::wstring(L"docs"); }, [] { return 10; }, {}}};
  app_fakes::FakeView view;
  app_fakes::FakeUiQueue ui;
  app_fakes::FakeCalls calls;  // call "1234" with echo123 in slot 0
  app_fakes::FakeHistory history;
  EngineEvents events;
  CRecorder engine;
  CAudioReceiver receiver{nullptr, nullptr, &engine};
  CDeviceRecorder deviceOutput;
  // The recording's clock: it moves with the microphone's packets.
  static constexpr std::uint64_t kStart = 10000000000ull;
  std::uint64_t ticks = kStart;
  CDeviceMixer mixer{deviceOutput, EchoTuning{}, [this] { return ticks; }};
  CChannelControl channel;
  FakeSettings settings;  // both sides, stereo
  CCaptureController capture{mixer, channel, settings, nullptr};
  CCaptureSide mic{CaptureSideId::Mic, capture, SRC_ZERO_ORDER_HOLD};
  CCaptureUse captureUse;  // no devices: the packets come from the test
  CRecordingAudio audio{receiver, mixer, channel, captureUse};
  CRecordingController controller{view, ui, audio, history, profile,
                                  ControllerClock{[] { return std::int64_t{1557065000}; },
                                                  [](std::int64_t) { return std::tm{}; }}};
  // Skype's client reports the call through its source.
  app_fakes::FakeSkypeClient skypeClient{calls};
  app_fakes::FakeSkypeShell skypeShell;
  CSkypeCallSource skype{skypeClient, controller, skypeShell, ui};
  long streamAt = 0;
  long micAt = 0;
};

// Which engine opens the file, and what a file that cannot be created leaves behind: no
// recording, no capture flag, no record.
TEST(AppDeviceHandOver, EachPathOpensItsFileOrStartsNothing) {
  struct Case {
    const char* name;
    int capf;
    bool folderMissing;
    bool recording, engine, deviceOutput;
  };
  const std::vector<Case> cases = {
      {"Skype's streams", 0, false, true, true, false},
      {"the devices (the default)", 1, false, true, false, true},
      {"the devices, folder gone", 1, true, false, false, false},
      {"Skype's streams, folder gone", 0, true, false, false, false},
  };
  for (const Case& c : cases) {
    Program p;
    p.profile.capf = c.capf;
    if (c.folderMissing) p.profile.sfolder = Utf8ToWide((p.dir / "gone" / "rec").string());
    p.Call(CALL_INPROGRESS);
    EXPECT_EQ(p.controller.IsRecording(), c.recording) << c.name;
    EXPECT_EQ(p.channel.IsRecording(), c.recording) << c.name;
    EXPECT_EQ(p.engine.IsRecording(), c.engine) << c.name;
    EXPECT_EQ(p.deviceOutput.IsStarted(), c.deviceOutput) << c.name;
    EXPECT_EQ(!p.File().empty(), c.recording) << c.name;
    p.Call(CALL_FINISHED);
    p.Finish();
    EXPECT_EQ(p.history.added.size(), c.recording ? 1u : 0u) << c.name;
    EXPECT_FALSE(p.channel.IsRecording()) << c.name;
    EXPECT_FALSE(p.deviceOutput.IsStarted()) << c.name;
    if (c.folderMissing) {
      EXPECT_EQ(p.boxes.texts.size(), 1u) << c.name;  // the writer said why
    }
  }
}

#ifdef TOVIK_HAVE_MPG123
constexpr double kToneDb = -12.25;  // 8000 of 32768

double ToneDb(const Decoded& d, int channel, double hz, double fromS, double toS) {
  const auto first = static_cast<std::size_t>(fromS * d.rate);
  const auto count = static_cast<std::size_t>((toS - fromS) * d.rate);
  return 20 * std::log10(std::max(ToneAmplitude(d.pcm, 2, static_cast<std::size_t>(channel), hz, 32000, first, count), 1.0) /
                         32768.0);
}

// The default path with a silent loopback: the microphone alone on the left through the
// full-queue path, the right silent. A pause leaves its stretch out, and what the queue
// held when the pause and the end came is still written.
TEST(AppDeviceHandOver, TheDevicePathRecordsTheMicrophoneAndLeavesAPauseOut) {
  Program p;
  p.Call(CALL_INPROGRESS);
  ASSERT_TRUE(p.deviceOutput.IsStarted());
  p.Microphone(440, 1000);
  p.controller.TogglePause();
  p.Microphone(880, 1000);  // paused: not in the file
  p.controller.TogglePause();
  p.Microphone(660, 1000);
  p.Call(CALL_FINISHED);
  p.Finish();
  ASSERT_EQ(p.history.added.size(), 1u);
  const Decoded d = DecodeMp3(p.File());
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.channels, 2);
  // 2 s of the microphone, every block of it, plus the encoder's delay and last frame.
  EXPECT_GE(d.Frames(), 64000u);
  EXPECT_LE(d.Frames(), 64000u + 2304u);
  EXPECT_NEAR(ToneDb(d, 0, 440, 0.1, 0.9), kToneDb, 1.0);
  EXPECT_NEAR(ToneDb(d, 0, 660, 1.1, 1.9), kToneDb, 1.0);
  EXPECT_LT(ToneDb(d, 0, 880, 0.0, 2.0), kToneDb - 30);
  EXPECT_LT(Peak(d.pcm, 2, 1), 64);  // the loopback never delivered
}

// Error 589 during a call recorded from Skype's streams: the engine closes the file, the
// devices go on in it, and the file decodes as one recording of both parts.
TEST(AppDeviceHandOver, AFallbackContinuesTheSameFileWithOneWriterAtATime) {
  Program p;
  p.profile.capf = 0;
  p.Call(CALL_INPROGRESS);
  ASSERT_TRUE(p.engine.IsRecording());
  p.Stream(440, 1000, 1000);
  p.Microphone(330, 200);  // captured meanwhile, but the device output has no file yet
  p.controller.SourceAudioFailed(CallSource::SkypeClient);
  EXPECT_FALSE(p.engine.IsRecording());  // the engine's file is closed
  ASSERT_TRUE(p.deviceOutput.IsStarted());
  ASSERT_EQ(p.boxes.texts.size(), 1u);
  EXPECT_EQ(p.profile.capf.Get(), 1);
  p.Stream(440, 1000, 500);  // Skype's late frames reach no writer
  p.Microphone(660, 1000);
  p.controller.SourceAudioFailed(CallSource::SkypeClient);  // a second report: nothing more
  EXPECT_EQ(p.boxes.texts.size(), 1u);
  p.Call(CALL_FINISHED);
  p.Finish();
  ASSERT_EQ(p.history.added.size(), 1u);
  EXPECT_EQ(p.events.drained, 0);  // no engine drain to wait for: the record came at once
  const Decoded d = DecodeMp3(p.File());
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.channels, 2);
  EXPECT_NEAR(double(d.Frames()) / d.rate, 2.0, 0.15);
  EXPECT_NEAR(ToneDb(d, 0, 440, 0.1, 0.9), kToneDb, 1.0);
  EXPECT_NEAR(ToneDb(d, 1, 1000, 0.1, 0.9), kToneDb, 1.0);
  EXPECT_NEAR(ToneDb(d, 0, 660, 1.2, 1.9), kToneDb, 1.0);
  EXPECT_LT(ToneDb(d, 1, 1000, 1.2, 1.9), kToneDb - 30);
  EXPECT_LT(ToneDb(d, 0, 330, 0.0, 2.0), kToneDb - 30);
}

// Error 589 after the recording was stopped mid-call: the finished file stays exactly as
// it was written, and nothing else changes either.
TEST(AppDeviceHandOver, AFallbackAfterStopLeavesTheFinishedFileAlone) {
  Program p;
  p.profile.capf = 0;
  p.Call(CALL_INPROGRESS);
  p.Stream(440, 1000, 1000);
  p.controller.OnRecordButton();  // Stop, the call goes on
  p.Finish();
  ASSERT_EQ(p.history.added.size(), 1u);
  const auto written = ReadAll(p.File());
  ASSERT_FALSE(written.empty());
  p.Microphone(660, 500);
  p.controller.SourceAudioFailed(CallSource::SkypeClient);
  p.Microphone(660, 500);
  EXPECT_EQ(ReadAll(p.File()), written);
  EXPECT_FALSE(p.deviceOutput.IsStarted());
  EXPECT_TRUE(p.boxes.texts.empty());
  EXPECT_EQ(p.profile.capf.Get(), 0);
}
#endif

#ifndef _WIN32
#ifdef TOVIK_HAVE_MPG123
// The disk fills up while the device output appends: it cuts back to its own last whole
// frame, never into the part the other writer left in the file.
TEST(AppDeviceHandOver, AFullDiskAfterTheFallbackKeepsThePartBefore) {
  Program p;
  const fs::path file = p.dir / "call.mp3";
  CMp3File first;
  ASSERT_TRUE(first.Open(file.wstring(), 32000, 128, 32000, 1));
  for (long i = 0; i < 100; ++i) {  // 1 s
    Samples st(640);
    const auto mono = Tone(440, 8000, 32000, i * 320, 320);
    for (std::size_t k = 0; k < 320; ++k) st[2 * k] = st[2 * k + 1] = mono[k];
    CBuffer b(st.data(), 1280);
    ASSERT_TRUE(first.Write(b));
  }
  ASSERT_TRUE(first.Close());
  const auto before = ReadAll(file);

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const rlim_t limit = before.size() + 1000;  // room for less than one chunk more
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < limit) GTEST_SKIP() << "file-size limit already lower";
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  CMp3File appended;
  ASSERT_TRUE(appended.Open(file.wstring(), 32000, 128, 32000, 1, CMp3File::OpenMode::Append));
  rlimit small = saved;
  small.rlim_cur = limit;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool failed = false;
  for (long i = 0; i < 300 && !failed; ++i) {
    Samples st(640, 100);
    CBuffer b(st.data(), 1280);
    failed = !appended.Write(b);
  }
  appended.Close();
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_TRUE(failed);
  const auto after = ReadAll(file);
  ASSERT_GE(after.size(), before.size());
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
  EXPECT_TRUE(WholeMp3Frames(after));
}
#endif
#endif

}  // namespace
}  // namespace tovik
