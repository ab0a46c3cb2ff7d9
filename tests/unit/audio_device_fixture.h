#pragma once
// A device-capture path without devices: the real controller, sides, mixer and device
// output, fed with packets shaped like a WASAPI endpoint's, into a writer that keeps the PCM.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "audio/engine/DeviceMixer.h"
#include "audio/engine/DeviceRecorder.h"
#include "audio/engine/WriteToFile.h"
#include "audio/input/CaptureController.h"
#include "audio/input/CaptureSide.h"
#include "audio/input/DevicePorts.h"

namespace tovik_test {

using Samples = std::vector<std::int16_t>;
using Bytes = std::vector<unsigned char>;

class PcmWriter : public tovik::IWriteToFile {
 public:
  bool Write(const tovik::CBuffer& block) override {
    if (failAt >= 0 && writes == failAt) {
      ++writes;
      return false;
    }
    ++writes;
    if (keep) {
      Samples s(static_cast<std::size_t>(block.Size()) / 2);
      std::memcpy(s.data(), block.Data(), s.size() * 2);
      blocks.push_back(std::move(s));
    }
    bytes += block.Size();
    return true;
  }
  bool Close() override {
    ++closes;
    return true;
  }
  std::uint32_t WriteFailure() const override { return failure; }
  std::vector<Samples> blocks;
  long long bytes = 0;
  int writes = 0;
  int closes = 0;
  int failAt = -1;    // this write (0-based) fails
  std::uint32_t failure = 28;  // the error it reports (ENOSPC natively)
  bool keep = true;   // false: count only, so the writer itself allocates nothing
};

struct FakeSettings : tovik::IDeviceSettings {
  int side = 0;
  int mode = 1;
  int RecordSide() const override { return side; }
  int ChannelMode() const override { return mode; }
};

struct Post {
  unsigned msg;
  std::intptr_t level;
};

inline tovik::CaptureFormat FloatFormat(int rate, int channels) {
  return {tovik::SampleKind::Float32, channels, rate, 4 * channels, 32};
}
inline tovik::CaptureFormat Int16Format(int rate, int channels) {
  return {tovik::SampleKind::Int16, channels, rate, 2 * channels, 16};
}

// Interleaved float frames; `value(frame, channel)`.
inline Bytes FloatPacket(std::size_t frames, int channels, const std::function<float(std::size_t, int)>& value) {
  Bytes out(frames * static_cast<std::size_t>(channels) * 4);
  for (std::size_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) {
      const float v = value(f, c);
      std::memcpy(&out[(f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)) * 4], &v, 4);
    }
  return out;
}

inline Bytes Int16Packet(const Samples& mono, int channels) {
  Bytes out(mono.size() * static_cast<std::size_t>(channels) * 2);
  for (std::size_t f = 0; f < mono.size(); ++f)
    for (int c = 0; c < channels; ++c)
      std::memcpy(&out[(f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)) * 2], &mono[f], 2);
  return out;
}

// The capture sides, the controller and the mixer as the program joins them, fed packet by
// packet: each side's packets arrive as they would in real time (the clock stands at the
// end of the packet just fed), so a side fed without stamps is placed by its arrivals.
struct DeviceRig {
  explicit DeviceRig(int converterType = 3, int channels = 2)
      : channelCount(channels),
        mixer(output, tovik::EchoTuning{}, [this] { return ticks; }),
        controller(mixer, control, settings,
                   [this](unsigned msg, std::intptr_t w, std::intptr_t) { posts.push_back({msg, w}); }),
        mic(tovik::CaptureSideId::Mic, controller, converterType),
        speaker(tovik::CaptureSideId::Speaker, controller, converterType) {}
  // A recording starts now (the file's time begins), or ends.
  void Record(bool on = true) {
    if (on) {
      ticks = kStart + static_cast<std::uint64_t>(std::max(micFed, speakerFed) * 1e7);
      mixer.StartOutput(writer, channelCount);
    } else {
      mixer.StopOutput();
    }
    control.SetRecording(on);
  }
  void Mic(const Bytes& p) { Feed(mic, micFed, p.data(), p.size() / static_cast<std::size_t>(mic.Format().blockAlign), false); }
  void Speaker(const Bytes& p) {
    Feed(speaker, speakerFed, p.data(), p.size() / static_cast<std::size_t>(speaker.Format().blockAlign), false);
  }
  void MicSilence(std::size_t frames) { Feed(mic, micFed, nullptr, frames, true); }
  void SpeakerSilence(std::size_t frames) { Feed(speaker, speakerFed, nullptr, frames, true); }
  void Feed(tovik::CCaptureSide& side, double& fed, const void* data, std::size_t frames, bool silent) {
    fed += static_cast<double>(frames) / side.Format().rate;
    ticks = kStart + static_cast<std::uint64_t>(fed * 1e7);
    side.ProcessPacket(data, frames, silent);
  }
  static constexpr std::uint64_t kStart = 10000000000ull;  // 1000 s after the machine's start

  int channelCount;
  std::uint64_t ticks = kStart;
  double micFed = 0, speakerFed = 0;  // seconds of packets each side has been fed
  PcmWriter writer;
  tovik::CDeviceRecorder output;
  tovik::CDeviceMixer mixer;
  tovik::CChannelControl control;
  FakeSettings settings;
  std::vector<Post> posts;
  tovik::CCaptureController controller;
  tovik::CCaptureSide mic;
  tovik::CCaptureSide speaker;
};

inline double Rms(const Samples& x, std::size_t stride, std::size_t channel, std::size_t first, std::size_t count) {
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double v = x[(first + i) * stride + channel];
    sum += v * v;
  }
  return std::sqrt(sum / static_cast<double>(count));
}

// Deterministic white noise in -1..1.
class Noise {
 public:
  float Next() {
    m_state = m_state * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<std::int32_t>(m_state)) / 2147483648.0f;
  }

 private:
  std::uint32_t m_state = 12345;
};

// Talk-like noise: bursts of 80-300 ms at varying levels with pauses between, as syllables
// and words give the envelope the echo path's delay is read from.
// Each seed its own sequence (not a shifted copy of another, which would correlate).
inline Samples Talk(std::size_t length, int rate, std::uint32_t seed) {
  struct {
    std::uint32_t state;
    float Next() {
      state = state * 1664525u + 1013904223u;
      return static_cast<float>(static_cast<std::int32_t>(state ^ (state >> 15))) / 2147483648.0f;
    }
  } noise{seed * 2654435761u};
  Samples out(length, 0);
  std::size_t at = 0;
  while (at < length) {
    const std::size_t burst = static_cast<std::size_t>((0.08 + 0.22 * std::fabs(noise.Next())) * rate);
    const std::size_t pause = static_cast<std::size_t>(0.15 * std::fabs(noise.Next()) * rate);
    const float level = 2000 + 8000 * std::fabs(noise.Next());
    for (std::size_t i = 0; i < burst && at < length; ++i, ++at) out[at] = static_cast<std::int16_t>(level * noise.Next());
    at += pause;
  }
  return out;
}

}  // namespace tovik_test
