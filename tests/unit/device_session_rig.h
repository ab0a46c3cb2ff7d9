#pragma once
// The device path as the program runs it, over the WASAPI model: each side's capture (the
// program's own session and side, behind its lock) on a thread of its own, into the
// controller, the mixer and the device output, all on one virtual clock.
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audio/input/SideCapture.h"
#include "audio_device_fixture.h"
#include "wasapi_model.h"

namespace tovik_test {

struct SessionRig {
  explicit SessionRig(ModelClock& c, int channels = 2)
      : clock(c),
        micEndpoints(c),
        speakerEndpoints(c),
        mixer(output, tovik::EchoTuning{}, [&c] { return static_cast<std::uint64_t>(c.now / 100); }),
        controller(mixer, control, settings,
                   [this](unsigned msg, std::intptr_t w, std::intptr_t) { posts.push_back({msg, w}); }),
        mic(tovik::CaptureSideId::Mic, controller, tovik::ConverterTypeFor(2)),
        speaker(tovik::CaptureSideId::Speaker, controller, tovik::ConverterTypeFor(2)),
        channelCount(channels) {}

  // A recording starts now, as the program starts one: its file's time begins, then the
  // recording flag goes up.
  void Record() {
    mixer.StartOutput(writer, channelCount);
    control.SetRecording(true);
  }

  // Runs the sides (the speaker's only when `speakerToo`) until the clock's stop, and
  // `observe` every `stepNs` meanwhile, with the capture threads held.
  void Run(const std::function<void()>& observe = {}, std::int64_t stepNs = 10 * kMsNs, bool speakerToo = true) {
    const int threads = (speakerToo ? 2 : 1) + (observe ? 1 : 0);
    Lockstep lockstep(clock, threads);
    auto& micSession = mic.Begin(micEndpoints, micChosen, [this](const tovik::CaptureChange& c) { told.push_back(c); });
    auto& speakerSession = speaker.Begin(speakerSource ? *speakerSource : speakerEndpoints, speakerChosen, speakerNotify);
    micEndpoints.onDefaultChanged = [&](const std::wstring& id) { micSession.OnDefaultChanged(id); };
    micEndpoints.onGone = [&](const std::wstring& id) { micSession.OnEndpointGone(id); };
    micEndpoints.onActive = [&](const std::wstring& id) { micSession.OnEndpointActive(id); };
    std::vector<std::thread> running;
    running.emplace_back([&] {
      lockstep.Enter();
      micSession.Run();
      lockstep.Leave();
    });
    if (speakerToo)
      running.emplace_back([&] {
        lockstep.Enter();
        speakerSession.Run();
        lockstep.Leave();
      });
    if (observe)
      running.emplace_back([&] {
        lockstep.Enter();
        for (std::int64_t t = clock.now + stepNs; t < clock.stopAt; t += stepNs) {
          clock.WaitTo(t);
          observe();
        }
        lockstep.Leave();
      });
    for (auto& t : running) t.join();
    micEndpoints.onDefaultChanged = micEndpoints.onGone = micEndpoints.onActive = nullptr;
  }

  ModelClock& clock;
  ModelEndpoints micEndpoints;
  ModelEndpoints speakerEndpoints;
  std::wstring micChosen, speakerChosen;
  // The remote side's endpoints as a recording sets them up (the speakers' loopback when null).
  tovik::ICaptureEndpoints* speakerSource = nullptr;
  tovik::CCaptureSession::Notify speakerNotify;
  PcmWriter writer;
  tovik::CDeviceRecorder output;
  tovik::CDeviceMixer mixer;
  tovik::CChannelControl control;
  FakeSettings settings;
  std::vector<Post> posts;
  std::vector<tovik::CaptureChange> told;  // the microphone's
  tovik::CCaptureController controller;
  tovik::CSideCapture mic;
  tovik::CSideCapture speaker;
  int channelCount;
};

}  // namespace tovik_test
