// The device-capture path, measured natively:
//   1. CPU time per second of audio for each stage (48000 Hz float stereo packets ->
//      conversion -> resampling -> pairing and echo cancelling -> MP3 encoding -> file).
//   2. Echo cancelling on a room model: far-end speech at 32000 Hz through a 40 ms delay
//      and a 120 ms decaying tail, near-end speech from 8 s. Echo return loss enhancement
//      over the far-end-only stretch after convergence, and the near end's level change in
//      double talk, for our canceller (several tunings) and WebRTC's legacy AEC as reference.
// Speech comes from espeak-ng through sox (both from Debian); without them, noise bursts.
#include <lame/lame.h>
#include <samplerate.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/engine/DeviceClock.h"
#include "audio/engine/DeviceMixer.h"
#include "audio/engine/DeviceRecorder.h"
#include "audio/engine/EchoCanceller.h"
#include "audio/engine/Mp3File.h"
#include "audio/engine/Resampler.h"
#include "audio/input/CaptureController.h"
#include "audio/input/CaptureSide.h"
#include "audio/input/DevicePorts.h"

#ifdef TOVIK_HAVE_WEBRTC_AEC
// WebRTC's legacy echo canceller; Debian ships the library without this header.
extern "C" {
// Passed by value to WebRtcAec_set_config, so field order and types must match the library's own
// struct. nlpMode takes 1 and 2 here, printed as moderate and aggressive.
struct AecConfig {
  std::int16_t nlpMode;
  std::int16_t skewMode;
  std::int16_t metricsMode;
  int delay_logging;
};
// Each instance below is created, initialised at 16000 Hz for both rates, fed in 160-sample
// blocks, then freed.
void* WebRtcAec_Create();
void WebRtcAec_Free(void* aec);
std::int32_t WebRtcAec_Init(void* aec, std::int32_t sampFreq, std::int32_t scSampFreq);
std::int32_t WebRtcAec_BufferFarend(void* aec, const float* farend, std::size_t samples);
std::int32_t WebRtcAec_Process(void* aec, const float* const* nearend, std::size_t bands, float* const* out,
                               std::size_t samples, std::int16_t msInSndCardBuf, std::int32_t skew);
int WebRtcAec_set_config(void* aec, AecConfig config);
}
#endif

using namespace tovik;
using Samples = std::vector<std::int16_t>;

namespace {

// POSIX process CPU clock, summed over all threads, with nanosecond fields.
double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// Counts bytes and discards them, so a run can measure the path without file or encoder output
// cost.
struct Null : IWriteToFile {
  bool Write(const CBuffer& b) override { bytes += b.Size(); return true; }
  bool Close() override { return true; }
  std::uint32_t WriteFailure() const override { return 0; }
  long long bytes = 0;
};

// Fixed answers for the controller: record side 0 and channel mode 1.
struct Settings : IDeviceSettings {
  int RecordSide() const override { return 0; }
  int ChannelMode() const override { return 1; }
};

std::uint32_t g_seed = 1;
// Linear congruential step modulo 2^32. The result, read as signed and divided by 2^31, lies in
// [-1, 1). The seed is global: MakeRoom and DriftRun reseed it for reproducible rooms, while other
// callers simply continue the sequence.
float Noise() {
  g_seed = g_seed * 1664525u + 1013904223u;
  return static_cast<float>(static_cast<std::int32_t>(g_seed)) / 2147483648.0f;
}

// LAME alone on the output the path writes (stereo 32000 Hz, 64 kbit/s, the file's settings),
// from memory, so the path's cost can be told as a multiple of the encoder's own.
double BareLame(int seconds) {
  // 1280 samples = 640 stereo frames = 20 ms at 32000 Hz. The same block is encoded every time, so
  // no input generation enters the timing.
  Samples pcm(2 * 640);
  for (auto& v : pcm) v = static_cast<std::int16_t>(8000 * Noise());
  std::vector<unsigned char> mp3(16384);
  lame_t lame = lame_init();
  lame_set_in_samplerate(lame, 32000);
  lame_set_out_samplerate(lame, 32000);
  lame_set_num_channels(lame, 2);
  lame_set_mode(lame, STEREO);
  lame_set_VBR(lame, vbr_off);
  lame_set_brate(lame, 64);
  lame_set_bWriteVbrTag(lame, 0);
  lame_set_disable_reservoir(lame, 1);
  lame_init_params(lame);
  const double t = CpuSeconds();
  long long bytes = 0;
  // seconds * 50 blocks of 20 ms equal `seconds` of audio.
  for (int p = 0; p < seconds * 50; ++p)
    bytes += lame_encode_buffer_interleaved(lame, pcm.data(), 640, mp3.data(), static_cast<int>(mp3.size()));
  bytes += lame_encode_flush(lame, mp3.data(), static_cast<int>(mp3.size()));
  const double ms = (CpuSeconds() - t) * 1000 / seconds;
  lame_close(lame);
  // Returns -1 when the encoder produced no bytes at all.
  return bytes > 0 ? ms : -1;
}

// ---- 1. stages ---------------------------------------------------------------------
void Stages(int seconds) {
  // 10 ms packets at 48000 Hz: 480 frames each, 100 per second.
  const int packets = seconds * 100;
  // 480 frames of two float channels, 8 bytes per frame.
  std::vector<unsigned char> a(480 * 8), b(480 * 8);
  for (std::size_t i = 0; i < 480 * 2; ++i) {
    const float x = 0.3f * Noise(), y = 0.3f * Noise();
    std::memcpy(&a[i * 4], &x, 4);
    std::memcpy(&b[i * 4], &y, 4);
  }
  const CaptureFormat f{SampleKind::Float32, 2, 48000, 8, 32};
  std::printf("stage (CPU ms per second of audio, both sides where paired)\n");

  Samples mono(480), out(1280);
  double t = CpuSeconds();
  // 2 * packets because each packet is converted once for each side.
  for (int p = 0; p < 2 * packets; ++p) ConvertFirstChannel(f, a.data(), 480, mono.data(), 480);
  const double convert = (CpuSeconds() - t) * 1000 / seconds;
  std::printf("  conversion, 2 sides             %8.3f\n", convert);

  // ConverterTypeFor(2) is the type the path runs with (chosen, below); the print labels it
  // SpeexDSP q3.
  for (int type : {int{SRC_SINC_FASTEST}, int{SRC_ZERO_ORDER_HOLD}, ConverterTypeFor(2)}) {
    CResampler r1(type), r2(type);
    t = CpuSeconds();
    for (int p = 0; p < packets; ++p) {
      // A ratio of 2/3 turns 480 input samples into about 320 output samples; 1280 leaves
      // headroom.
      r1.Process(out.data(), mono.data(), 480, 32000.0 / 48000, 1280);
      r2.Process(out.data(), mono.data(), 480, 32000.0 / 48000, 1280);
    }
    std::printf("  resampling, 2 sides (%s)  %8.3f\n",
                type == SRC_SINC_FASTEST ? "sinc fastest" : type == SRC_ZERO_ORDER_HOLD ? "zero order  " : "SpeexDSP q3 ",
                (CpuSeconds() - t) * 1000 / seconds);
  }

  // Runs the full capture path, writing an MP3 file when encode is true and the Null writer
  // otherwise. Returns CPU ms per second of audio.
  auto path = [&](bool encode, int converter) {
    Null null;
    CMp3File mp3;
    CDeviceRecorder output;
    const std::string file = (std::filesystem::temp_directory_path() / "tovik-bench-device.mp3").string();
    std::filesystem::remove(file);
    // The packets come in real time on a clock of their own, stamped as WASAPI stamps them.
    std::uint64_t ticks = 10000000000ull;
    // The mixer's clock reads ticks by reference, so it sees the same time the packets are stamped
    // with.
    CDeviceMixer mixer(output, EchoTuning{}, [&ticks] { return ticks; });
    if (encode) {
      mixer.StartOutput(std::wstring(file.begin(), file.end()), 32000, 64, 1, CDeviceRecorder::OpenMode::Create);
    } else {
      mixer.StartOutput(null, 2);
    }
    CChannelControl control;
    Settings settings;
    CCaptureController controller(mixer, control, settings, nullptr);
    CCaptureSide mic(CaptureSideId::Mic, controller, converter), spk(CaptureSideId::Speaker, controller, converter);
    mic.SetFormat(f);
    spk.SetFormat(f);
    control.SetRecording(true);
    const double t0 = CpuSeconds();
    for (int p = 0; p < packets; ++p) {
      // Both sides get the same capture time and device position p * 480, so they pair exactly.
      const std::uint64_t captured = ticks;
      ticks += 100000;
      mic.OnPacketClock(static_cast<std::uint64_t>(p) * 480, captured);
      mic.ProcessPacket(a.data(), 480, false);
      spk.OnPacketClock(static_cast<std::uint64_t>(p) * 480, captured);
      spk.ProcessPacket(b.data(), 480, false);
    }
    // StopOutput is inside the timed stretch, so finishing and closing the output count.
    mixer.StopOutput();
    const double ms = (CpuSeconds() - t0) * 1000 / seconds;
    std::filesystem::remove(file);
    return ms;
  };
  const int chosen = ConverterTypeFor(2);
  const double noEncode = path(false, chosen);
  const double whole = path(true, chosen);
  const double wholeSinc = path(true, SRC_SINC_FASTEST);
  const double wholeZoh = path(true, SRC_ZERO_ORDER_HOLD);
  const double lame = BareLame(seconds);
  std::printf("  path without encoding (chosen)  %8.3f   (conversion + resampling + pairing + echo cancelling)\n", noEncode);
  // Encoding and file cost taken as whole minus noEncode. Both are separate runs, so noise can
  // make this small or negative.
  std::printf("  encoding + file (difference)    %8.3f\n", whole - noEncode);
  std::printf("  bare LAME, same output          %8.3f   (stereo 32000 Hz 64 kbit/s from memory, no file)\n", lame);
  // Real-time multiple = 1000 / CPU ms per second; for example, 12.5 ms gives 80x.
  std::printf("  whole path, SpeexDSP q3 (every machine) %8.3f   = %.0fx real time, %.2fx bare LAME\n", whole,
              1000 / whole, whole / lame);
  std::printf("  whole path, sinc fastest (was: 3+ CPUs) %8.3f   = %.0fx real time, %.2fx bare LAME\n", wholeSinc,
              1000 / wholeSinc, wholeSinc / lame);
  std::printf("  whole path, zero order (was: 2 CPUs)    %8.3f   = %.0fx real time, %.2fx bare LAME\n", wholeZoh,
              1000 / wholeZoh, wholeZoh / lame);

  {
    // The mixer's own work on 20 ms blocks: placing, pairing and interleaving, with the echo
    // canceller left out (blocks of silence standing for no stream are not cancelled).
    Null null;
    CDeviceRecorder output;
    CDeviceMixer mixer(output);
    mixer.StartOutput(null, 2);
    // Starting at Written() lines the first blocks up with the output's current position.
    std::int64_t at = mixer.Written();
    Samples m(640), s(640);
    for (auto& v : m) v = static_cast<std::int16_t>(8000 * Noise());
    for (auto& v : s) v = static_cast<std::int16_t>(8000 * Noise());
    t = CpuSeconds();
    for (int p = 0; p < seconds * 50; ++p) {
      CBuffer mb(m.data(), 1280), sb(s.data(), 1280);
      mixer.Dispatch(MixSide::Mic, at, mb, DeviceMode::Both, false);
      mixer.Dispatch(MixSide::Speaker, at, sb, DeviceMode::Both, false);
      // Advances by one 20 ms block: 640 samples at 32000 Hz.
      at += 640;
    }
    std::printf("  pairing + interleaving alone    %8.3f\n", (CpuSeconds() - t) * 1000 / seconds);
    mixer.StopOutput();
  }

  // 1280 bytes per call is 640 samples, the 20 ms block size the mixer pairs.
  CEchoCanceller aec;
  Samples m(640), s(640);
  for (auto& v : m) v = static_cast<std::int16_t>(8000 * Noise());
  for (auto& v : s) v = static_cast<std::int16_t>(8000 * Noise());
  t = CpuSeconds();
  for (int p = 0; p < seconds * 50; ++p) aec.Cancel(32000, m.data(), s.data(), 1280);
  std::printf("  echo cancelling alone           %8.3f\n\n", (CpuSeconds() - t) * 1000 / seconds);
}

// ---- 2. room model -------------------------------------------------------------------
Samples Speech(const char* voice, const char* text, std::size_t length) {
  // Runs espeak-ng through sox and reads raw signed 16-bit mono at 32000 Hz, up to `length`
  // samples. Anything missing stays zero until the fallback or the loop below fills it.
  Samples out(length, 0);
  const std::string cmd = std::string("espeak-ng -v ") + voice + " -s 150 --stdout \"" + text +
                          "\" 2>/dev/null | sox -q -t wav - -t raw -r 32000 -e signed -b 16 -c 1 - 2>/dev/null";
  std::FILE* p = popen(cmd.c_str(), "r");
  std::size_t n = 0;
  if (p != nullptr) {
    n = std::fread(out.data(), 2, length, p);
    pclose(p);
  }
  // Less than one second (32,000 samples) counts as failure. The fallback alternates 8000-sample
  // (250 ms) stretches of silence and noise.
  if (n < 32000) {
    std::printf("(espeak-ng or sox missing: noise bursts instead of speech)\n");
    for (std::size_t i = 0; i < length; ++i)
      out[i] = static_cast<std::int16_t>((i / 8000) % 2 ? 6000 * Noise() : 0);
    return out;
  }
  // Loop the speech to the length asked for.
  for (std::size_t i = n; i < length; ++i) out[i] = out[i - n];
  return out;
}

// far is the loudspeaker signal, near the near-end talker alone, and mic the echo plus near.
// nearFrom is the sample where near speech begins.
struct Room {
  Samples far, near, mic;
  std::size_t nearFrom = 0;
};

Room MakeRoom(int delayMs) {
  constexpr int kRate = 32000;
  Room r;
  // 16 s at 32000 Hz: 512,000 samples.
  const std::size_t length = 16 * kRate;
  r.far = Speech("en-us", "The quick brown fox jumps over the lazy dog. Recording both sides of a call "
                          "needs the echo of the speaker removed from the microphone. Please hold the line.",
                 length);
  Samples nearSpeech = Speech("en+f3", "Hello, this is the near end speaking while the far end talks as well.", length);
  r.nearFrom = 8 * kRate;
  // The delay, then 120 ms of decaying reflections; the whole echo about 6 dB down.
  const std::size_t delay = static_cast<std::size_t>(delayMs) * kRate / 1000, tail = 120 * kRate / 1000;
  std::vector<double> h(delay + tail, 0.0);
  // The direct echo path, at gain 0.4.
  h[delay] = 0.4;
  // Reseeding makes the reflection tail identical for every call with the same delay.
  g_seed = 7;
  // The envelope falls to exp(-6.9), about 0.001, by the end of the tail: 60 dB below its start.
  for (std::size_t k = 1; k < tail; ++k) h[delay + k] = 0.08 * Noise() * std::exp(-6.9 * double(k) / tail);
  r.near.assign(length, 0);
  r.mic.assign(length, 0);
  for (std::size_t n = 0; n < length; ++n) {
    double e = 0;
    // Direct convolution over the delay plus tail taps; k <= n keeps the far index non-negative at
    // the start.
    for (std::size_t k = delay; k < h.size() && k <= n; ++k) e += h[k] * r.far[n - k];
    const double nearV = n >= r.nearFrom ? 0.7 * nearSpeech[n - r.nearFrom] : 0.0;
    r.near[n] = static_cast<std::int16_t>(nearV);
    // Rounded and clamped to the int16 range. near itself is truncated without a clamp; at 0.7
    // times speech it cannot overflow.
    r.mic[n] = static_cast<std::int16_t>(std::lround(std::fmax(-32768, std::fmin(32767, e + nearV))));
  }
  return r;
}

// Sum of squares over [a, b).
double Energy(const Samples& x, std::size_t a, std::size_t b) {
  double s = 0;
  for (std::size_t i = a; i < b; ++i) s += double(x[i]) * x[i];
  return s;
}

// ERLE = 10 log10(mic energy / output energy) over 3–8 s, where only the far end plays; an output
// 1/1000 of the mic gives 30 dB. Near change compares output with the clean near end, from half a
// second after it starts; 0 dB means untouched and negative means suppressed.
void Report(const char* name, const Room& r, const Samples& out, int rate) {
  const std::size_t from = 3 * rate, to = 8 * rate;  // converged, far end only
  const double erle = 10 * std::log10(Energy(r.mic, from, to) / std::fmax(Energy(out, from, to), 1e-9));
  const std::size_t dt = r.nearFrom + rate / 2, dtEnd = r.mic.size();
  const double nearChange = 10 * std::log10(Energy(out, dt, dtEnd) / Energy(r.near, dt, dtEnd));
  std::printf("  %-44s ERLE %6.1f dB   near end in double talk %+5.1f dB\n", name, erle, nearChange);
}

// Halves each signal in one libsamplerate call with its best sinc converter, then trims all three
// to a common length so the rooms stay aligned.
Room Downsample(const Room& r) {
  auto half = [](const Samples& x) {
    // The output has 16 samples of slack beyond half the input.
    std::vector<float> in(x.size()), o(x.size() / 2 + 16);
    src_short_to_float_array(x.data(), in.data(), static_cast<int>(x.size()));
    SRC_DATA d{};
    d.data_in = in.data();
    d.input_frames = static_cast<long>(in.size());
    d.data_out = o.data();
    d.output_frames = static_cast<long>(o.size());
    d.src_ratio = 0.5;
    d.end_of_input = 1;
    src_simple(&d, SRC_SINC_BEST_QUALITY, 1);
    Samples s(static_cast<std::size_t>(d.output_frames_gen));
    src_float_to_short_array(o.data(), s.data(), static_cast<int>(s.size()));
    return s;
  };
  Room h;
  h.far = half(r.far);
  h.near = half(r.near);
  h.mic = half(r.mic);
  const std::size_t n = std::min({h.far.size(), h.near.size(), h.mic.size()});
  h.far.resize(n), h.near.resize(n), h.mic.resize(n);
  h.nearFrom = r.nearFrom / 2;
  return h;
}

void EchoQuality() {
  const Room room = MakeRoom(40);
  std::printf("echo cancelling, room model (40 ms delay, 120 ms tail), 20 ms blocks as the mixer pairs them\n");
  struct Tune {
    const char* name;
    EchoTuning t;
  };
  const Tune tunes[] = {
      {"SpeexDSP 160 ms filter, -60/-25 dB, 5 ms steps", {160, -60, -25, 5, -1}},
      {"SpeexDSP 160 ms filter, -60/-25 dB, 20 ms steps", {160, -60, -25, 20, -1}},
      {"  and denoiser -6 dB", {160, -60, -25, 20, -6}},
      {"  and denoiser -15 dB (ours)", EchoTuning{}},
      {"  and denoiser -30 dB", {160, -60, -25, 20, -30}},
      {"  and denoiser -15 dB, 120 ms filter", {120, -60, -25, 20, -15}},
      {"  and denoiser -15 dB, 240 ms filter", {240, -60, -25, 20, -15}},
  };
  for (const auto& tune : tunes) {
    CEchoCanceller aec(tune.t);
    // Cancellation works in place on a copy of the microphone signal. A partial block at the end
    // stays uncancelled.
    Samples out = room.mic;
    const double t0 = CpuSeconds();
    for (std::size_t at = 0; at + 640 <= out.size(); at += 640) aec.Cancel(32000, out.data() + at, room.far.data() + at, 1280);
    // CPU ms per second of audio: the total divided by 16 s.
    const double ms = (CpuSeconds() - t0) * 1000 / (double(out.size()) / 32000);
    Report(tune.name, room, out, 32000);
    std::printf("  %-44s %.2f CPU ms per second of audio\n", "", ms);
  }
#ifdef TOVIK_HAVE_WEBRTC_AEC
  // One band only, so the reference runs at 16000 Hz on the same room downsampled.
  const Room h = Downsample(room);
  // Two suppression modes, each told two delays: the canceller's kReportedDelayMs and the true 40
  // ms.
  for (int nlp : {1, 2})
  for (int delayMs : {CEchoCanceller::kReportedDelayMs, 40}) {
    void* aec = WebRtcAec_Create();
    WebRtcAec_Init(aec, 16000, 16000);
    WebRtcAec_set_config(aec, AecConfig{static_cast<std::int16_t>(nlp), 0, 0, 0});
    Samples out(h.mic.size(), 0);
    float farF[160], nearF[160], outF[160];
    // 160-sample blocks are 10 ms at 16000 Hz.
    for (std::size_t at = 0; at + 160 <= h.mic.size(); at += 160) {
      for (int i = 0; i < 160; ++i) {
        farF[i] = h.far[at + i];
        nearF[i] = h.mic[at + i];
      }
      // The far end of each block is buffered before the matching near block is processed.
      WebRtcAec_BufferFarend(aec, farF, 160);
      const float* nearBands[1] = {nearF};
      float* outBands[1] = {outF};
      WebRtcAec_Process(aec, nearBands, 1, outBands, 160, static_cast<std::int16_t>(delayMs), 0);
      for (int i = 0; i < 160; ++i) out[at + i] = static_cast<std::int16_t>(std::fmax(-32768, std::fmin(32767, outF[i])));
    }
    WebRtcAec_Free(aec);
    char name[96];
    std::snprintf(name, sizeof name, "WebRTC legacy AEC, %s, 16 kHz, delay %d ms", nlp == 2 ? "aggressive" : "moderate",
                  delayMs);
    Report(name, h, out, 16000);
  }
  {
    // Ours at 16000 Hz: 320-sample (20 ms) blocks of 640 bytes, on the same downsampled input as
    // the reference.
    CEchoCanceller aec;
    Samples out = h.mic;
    for (std::size_t at = 0; at + 320 <= out.size(); at += 320) aec.Cancel(16000, out.data() + at, h.far.data() + at, 640);
    Report("SpeexDSP ours at 16 kHz (same input as WebRTC)", h, out, 16000);
  }
#endif
}


// ---- 3. resampling quality and cost ---------------------------------------------------
// Signal-to-noise of a tone taken from a device rate to 32000 Hz: the tone fitted by least
// squares at its frequency, everything else counted as noise (aliases, images, distortion).
double ToneSnrDb(const Samples& x, double frequency, int rate, std::size_t first, std::size_t count) {
  // Sums for a least-squares fit of a*sin + b*cos + c: the Gram terms of sin, cos and 1 with each
  // other and with the signal.
  double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0, xx = 0, s1 = 0, c1 = 0, x1 = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double w = 2 * 3.14159265358979323846 * frequency * double(i) / rate;
    const double sn = std::sin(w), cs = std::cos(w), v = x[first + i];
    ss += sn * sn, sc += sn * cs, cc += cs * cs, xs += v * sn, xc += v * cs, xx += v * v;
    s1 += sn, c1 += cs, x1 += v;
  }
  // Normal equations for a*sin + b*cos + c, by Cramer's rule.
  const double n = double(count);
  // Normal equations M·coef = r.
  const double m[3][3] = {{ss, sc, s1}, {sc, cc, c1}, {s1, c1, n}};
  const double r[3] = {xs, xc, x1};
  auto det = [](const double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  double coef[3];
  const double d = det(m);
  // Cramer's rule: coefficient k is det(M with column k replaced by r) / det(M).
  for (int k = 0; k < 3; ++k) {
    double t[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) t[i][j] = j == k ? r[i] : m[i][j];
    coef[k] = det(t) / d;
  }
  double noise = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double w = 2 * 3.14159265358979323846 * frequency * double(i) / rate;
    const double e = x[first + i] - (coef[0] * std::sin(w) + coef[1] * std::cos(w) + coef[2]);
    noise += e * e;
  }
  // Fitted tone energy: amplitude² / 2 per sample times n samples.
  const double signal = (coef[0] * coef[0] + coef[1] * coef[1]) / 2 * n;
  return 10 * std::log10(signal / std::fmax(noise, 1e-9));
}

void ResamplingQuality(int seconds) {
  struct Candidate {
    const char* name;
    int type;
  };
  // Both libsamplerate types and SpeexConverter quality values go through the same CResampler, so
  // their figures compare directly.
  const Candidate candidates[] = {
      {"libsamplerate zero order hold", SRC_ZERO_ORDER_HOLD}, {"libsamplerate linear", SRC_LINEAR},
      {"libsamplerate sinc fastest", SRC_SINC_FASTEST},       {"libsamplerate sinc medium", SRC_SINC_MEDIUM_QUALITY},
      {"SpeexDSP quality 3", SpeexConverter(3)},              {"SpeexDSP quality 4", SpeexConverter(4)},
      {"SpeexDSP quality 5", SpeexConverter(5)},              {"SpeexDSP quality 6", SpeexConverter(6)},
      {"SpeexDSP quality 7", SpeexConverter(7)},              {"SpeexDSP quality 8", SpeexConverter(8)},
      {"SpeexDSP quality 10", SpeexConverter(10)},
  };
  std::printf("resampling to 32000 Hz: tone signal-to-noise (dB, 16-bit in and out, tone at -1 dBFS) and CPU ms\n"
              "per second of audio for one side; '20k left': a 20 kHz tone's remains (dB); 'drift': 48000 Hz at +300 ppm\n");
  std::printf("  %-32s %-21s %-21s %-14s %6s %6s %6s\n", "", "48000 Hz: 1k 3k 6k", "44100 Hz: 1k 3k 6k",
              "20k left 48/44", "48k", "44.1k", "drift");
  for (const auto& c : candidates) {
    std::printf("  %-32s", c.name);
    for (int rate : {48000, 44100}) {
      for (double f : {1000.0, 3000.0, 6000.0}) {
        CResampler r(c.type);
        Samples out, piece(2000);
        // Ten-millisecond packets: 480 samples at 48000 Hz, 441 at 44100 Hz.
        const int packet = rate / 100;
        // 150 packets make 1.5 s of input, about 48,000 output samples at 32000 Hz.
        for (int p = 0; p < 150; ++p) {
          Samples in(static_cast<std::size_t>(packet));
          for (int i = 0; i < packet; ++i)
            in[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(
                std::lround(29204 * std::sin(2 * 3.14159265358979323846 * f * double(p * packet + i) / rate)));
          // The ratio is output rate over input rate; at 48000 Hz, 2/3 turns 480 samples into
          // about 320.
          const int n = r.Process(piece.data(), in.data(), packet, 32000.0 / rate, 2000);
          out.insert(out.end(), piece.begin(), piece.begin() + std::max(n, 0));
        }
        // Fits 32,000 samples starting at 8000, skipping the first quarter second of converter
        // start-up.
        std::printf(" %6.1f", ToneSnrDb(out, f, 32000, 8000, 32000));
      }
    }
    // What is left of a 20 kHz tone, which 32000 Hz cannot hold: its alias at 12 kHz must go.
    for (int rate : {48000, 44100}) {
      CResampler r(c.type);
      Samples out, piece(2000);
      const int packet = rate / 100;
      for (int p = 0; p < 150; ++p) {
        Samples in(static_cast<std::size_t>(packet));
        for (int i = 0; i < packet; ++i)
          in[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(
              std::lround(29204 * std::sin(2 * 3.14159265358979323846 * 20000.0 * double(p * packet + i) / rate)));
        const int n = r.Process(piece.data(), in.data(), packet, 32000.0 / rate, 2000);
        out.insert(out.end(), piece.begin(), piece.begin() + std::max(n, 0));
      }
      // Mean power over samples 8000 to 40,000, in dB against the input tone's power; the 1e-3
      // floor keeps log10 finite when nothing remains.
      const double left = Energy(out, 8000, 40000) / 32000;
      std::printf(" %6.1f", 10 * std::log10(std::fmax(left, 1e-3) / (29204.0 * 29204 / 2)));
    }
    // 48000 Hz, 44100 Hz and 48000 Hz at +300 ppm. Only 32000/44100 ≈ 0.726 exceeds 0.7, so it
    // alone uses 441-sample packets.
    for (double ratio : {32000.0 / 48000, 32000.0 / 44100, 32000.0 / 48000 / (1 + 300e-6)}) {
      const int packet = ratio > 0.7 ? 441 : 480;
      Samples in(static_cast<std::size_t>(packet)), out(2000);
      for (auto& v : in) v = static_cast<std::int16_t>(8000 * Noise());
      CResampler r(c.type);
      const double t = CpuSeconds();
      // CPU ms per second of audio for one side, on the same noise packet each time.
      for (int p = 0; p < seconds * 100; ++p) r.Process(out.data(), in.data(), packet, ratio, 2000);
      std::printf(" %6.3f", (CpuSeconds() - t) * 1000 / seconds);
    }
    std::printf("\n");
  }
  std::printf("\n");
}

// ---- 4. echo at several delays ------------------------------------------------------------
void EchoDelays() {
  std::printf("echo cancelling at several echo delays (room model, 120 ms tail), 20 ms blocks\n");
  // Rebuilds the room per delay; at 400 ms the direct echo sits at sample 12,800.
  for (int delayMs : {40, 200, 400}) {
    const Room room = MakeRoom(delayMs);
    {
      EchoTuning old;
      old.maxDelayMs = 0;  // the canceller as it was: no delay search
      CEchoCanceller aec(old);
      Samples out = room.mic;
      for (std::size_t at = 0; at + 640 <= out.size(); at += 640)
        aec.Cancel(32000, out.data() + at, room.far.data() + at, 1280);
      char name[96];
      std::snprintf(name, sizeof name, "old (no delay search), echo delay %d ms", delayMs);
      Report(name, room, out, 32000);
    }
    CEchoCanceller aec;
    Samples out = room.mic;
    double foundAt = -1;
    int first = 0;
    for (std::size_t at = 0; at + 640 <= out.size(); at += 640) {
      aec.Cancel(32000, out.data() + at, room.far.data() + at, 1280);
      // Records the first block where the held-back reference becomes positive. Its time is at /
      // 32000 s, and the sample value / 32 gives ms at 32000 Hz.
      if (foundAt < 0 && aec.ReferenceDelay() > 0) foundAt = double(at) / 32000, first = aec.ReferenceDelay();
    }
    char name[96];
    std::snprintf(name, sizeof name, "ours, echo delay %d ms", delayMs);
    Report(name, room, out, 32000);
    std::printf("  %-44s reference held back %.1f ms (first %.1f ms, at %.2f s)\n", "", aec.ReferenceDelay() / 32.0,
                first / 32.0, foundAt);
#ifdef TOVIK_HAVE_WEBRTC_AEC
    const Room h = Downsample(room);
    // Tells the reference canceller first its default delay, then the true one.
    for (int reported : {CEchoCanceller::kReportedDelayMs, delayMs}) {
      void* webrtc = WebRtcAec_Create();
      WebRtcAec_Init(webrtc, 16000, 16000);
      WebRtcAec_set_config(webrtc, AecConfig{1, 0, 0, 0});
      Samples o(h.mic.size(), 0);
      float farF[160], nearF[160], outF[160];
      for (std::size_t at = 0; at + 160 <= h.mic.size(); at += 160) {
        for (int i = 0; i < 160; ++i) farF[i] = h.far[at + i], nearF[i] = h.mic[at + i];
        WebRtcAec_BufferFarend(webrtc, farF, 160);
        const float* nearBands[1] = {nearF};
        float* outBands[1] = {outF};
        WebRtcAec_Process(webrtc, nearBands, 1, outBands, 160, static_cast<std::int16_t>(reported), 0);
        for (int i = 0; i < 160; ++i) o[at + i] = static_cast<std::int16_t>(std::fmax(-32768, std::fmin(32767, outF[i])));
      }
      WebRtcAec_Free(webrtc);
      std::snprintf(name, sizeof name, "WebRTC legacy, echo %d ms, told %d ms", delayMs, reported);
      Report(name, h, o, 16000);
    }
#endif
  }
  std::printf("\n");
}

// ---- 5. a drifting microphone over a long call -------------------------------------------
// The microphone's crystal runs 300 ppm fast against the loopback's: its device delivers
// 32000 * (1 + 300e-6) samples per second of the loopback's clock. The echo (40 ms, sparse
// reflections over 120 ms) is made on the loopback's clock and taken to the microphone's with
// a sinc converter; packets of 10 ms carry the device position and a capture time jittered
// by up to 1 ms, as WASAPI gives them. Two pipelines pair the sides by count and cancel:
// the old path takes the microphone's samples as they come into the canceller as it was (no
// delay search); the new one puts them on the common clock (CDeviceClock and the resampler's
// ratio) before the canceller with its delay search. ERLE over each stretch, far end only.
struct FifoS {
  // Samples before head are already consumed.
  Samples data;
  std::size_t head = 0;
  std::size_t Size() const { return data.size() - head; }
  void Put(const std::int16_t* x, std::size_t n) { data.insert(data.end(), x, x + n); }
  // The caller must ensure Size() >= n. Consumed samples are erased only once head passes 2^20, so
  // most calls just advance head.
  void Take(std::int16_t* x, std::size_t n) {
    std::memcpy(x, data.data() + head, n * 2);
    head += n;
    if (head > 1 << 20) {
      data.erase(data.begin(), data.begin() + static_cast<long>(head));
      head = 0;
    }
  }
};

void DriftRun(int minutes) {
  constexpr int kRate = 32000;
  constexpr double kPpm = 300;
  const double eps = kPpm * 1e-6;
  const Samples speech = Speech("en-us", "The quick brown fox jumps over the lazy dog. Recording both sides of a call "
                                         "needs the echo of the speaker removed from the microphone. Please hold the line.",
                                16 * kRate);
  // Loops the 16 s clip and returns 0 before time 0.
  auto far = [&](long long n) { return n < 0 ? 0.0 : double(speech[static_cast<std::size_t>(n % speech.size())]); };
  struct Tap {
    int at;
    double gain;
  };
  // Direct tap at 1280 samples (40 ms), gain 0.4. Sixteen reflections follow, every 230 samples
  // from 1344 to 4794 (about 150 ms), decaying as exp(-3k/16).
  std::vector<Tap> taps = {{40 * 32, 0.4}};
  // Reseeded so the reflections are the same on every run.
  g_seed = 11;
  for (int k = 0; k < 16; ++k) taps.push_back({40 * 32 + 64 + k * 230, 0.12 * Noise() * std::exp(-3.0 * k / 16)});

  int error = 0;
  // One converter kept for the whole run, so its filter state carries across blocks.
  SRC_STATE* toMic = src_new(SRC_SINC_MEDIUM_QUALITY, 1, &error);
  EchoTuning old;
  old.maxDelayMs = 0;  // the canceller as it was: no delay search
  struct Pipeline {
    bool corrected;
    CEchoCanceller aec;
    CResampler resampler{ConverterTypeFor(2)};
    CDeviceClock drift;
    FifoS mic, spk;
    // Samples the corrected pipeline has produced on the common clock. Minus captured * kRate,
    // this gives the lag CorrectedRatio steers by.
    double produced = 0;
    double micEnergy = 0, outEnergy = 0;
    Samples m = Samples(640), s = Samples(640), piece = Samples(1024);
  } pipes[2];
  for (Pipeline& p : pipes) p.drift.Restart(kRate);
  pipes[0].corrected = false;
  pipes[1].corrected = true;
  Pipeline* const oldPipe = &pipes[0];
  CEchoCanceller oldCanceller(old);

  // Total loudspeaker samples; for 30 minutes, 30 * 60 * 32000 = 57,600,000.
  const long long total = static_cast<long long>(minutes) * 60 * kRate;
  // 9,600,000 samples; 640 divides it exactly, so the report check below fires at each boundary.
  const long long stretch = 5LL * 60 * kRate;  // report every 5 minutes
  std::vector<float> echoF(640), devF(1024);
  Samples dev(1024), farBlock(640), pending;
  std::uint64_t position = 0;
  std::printf("drifting microphone (+%.0f ppm) over %d minutes, echo 40 ms: ERLE per 5 minutes (dB)\n", kPpm, minutes);
  std::printf("  %-8s %-22s %-22s\n", "minutes", "old path", "common clock + delay search");
  const double t0 = CpuSeconds();
  for (long long n0 = 0; n0 < total; n0 += 640) {
    for (int i = 0; i < 640; ++i) {
      double e = 0;
      for (const Tap& t : taps) e += t.gain * far(n0 + i - t.at);
      // Scaled to float full scale for libsamplerate.
      echoF[static_cast<std::size_t>(i)] = static_cast<float>(e / 32768);
      farBlock[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(far(n0 + i));
    }
    SRC_DATA d{};
    d.data_in = echoF.data();
    d.input_frames = 640;
    d.data_out = devF.data();
    d.output_frames = 1024;
    // A ratio of 1 + eps makes 640 input samples give about 640.19 output samples, so the
    // microphone device runs 300 ppm ahead.
    d.src_ratio = 1 + eps;
    src_process(toMic, &d);
    src_float_to_short_array(devF.data(), dev.data(), static_cast<int>(d.output_frames_gen));
    // Device samples wait here until they fill 320-frame packets.
    pending.insert(pending.end(), dev.begin(), dev.begin() + d.output_frames_gen);
    // The microphone's packets: 320 device frames each.
    while (pending.size() >= 320) {
      // Device time at this position plus jitter in [0, 1) ms, since (Noise() + 1) / 2 lies in [0,
      // 1).
      const double captured = double(position) / (kRate * (1 + eps)) + 0.001 * (Noise() + 1) / 2;
      for (Pipeline& p : pipes) {
        // The old pipeline queues device samples unchanged, so its microphone queue grows 300 ppm
        // faster than the speaker's.
        if (!p.corrected) {
          p.mic.Put(pending.data(), 320);
          continue;
        }
        p.drift.Add(position, captured);
        // The ratio comes from the clock's rate estimate and the produced-versus-captured lag,
        // pulling output back onto the loopback's clock.
        const double ratio = CorrectedRatio(kRate, p.drift.FramesPerSecond(), p.produced - captured * kRate);
        const int got = p.resampler.Process(p.piece.data(), pending.data(), 320, ratio, 1024);
        p.produced += got;
        p.mic.Put(p.piece.data(), static_cast<std::size_t>(got));
      }
      // The position counts device frames across every packet.
      position += 320;
      pending.erase(pending.begin(), pending.begin() + 320);
    }
    for (Pipeline& p : pipes) {
      p.spk.Put(farBlock.data(), 640);
      // Pairs by count. On the old path the microphone backlog grows, so the echo lag drifts:
      // after 30 minutes, 300e-6 * 57.6M = 17,280 samples, or 540 ms.
      while (p.mic.Size() >= 640 && p.spk.Size() >= 640) {
        p.mic.Take(p.m.data(), 640);
        p.spk.Take(p.s.data(), 640);
        const double before = Energy(p.m, 0, 640);
        (&p == oldPipe ? oldCanceller : p.aec).Cancel(kRate, p.m.data(), p.s.data(), 1280);
        p.micEnergy += before;
        p.outEnergy += Energy(p.m, 0, 640);
      }
    }
    if ((n0 + 640) % stretch == 0) {
      std::printf("  %-8lld", (n0 + 640) / (60 * kRate));
      for (Pipeline& p : pipes) {
        // ERLE for the stretch just ended; the energies are then reset for the next one.
        std::printf(" %6.1f (ref. %5.1f ms)   ", 10 * std::log10(p.micEnergy / std::fmax(p.outEnergy, 1e-9)),
                    p.aec.ReferenceDelay() / 32.0);
        p.micEnergy = p.outEnergy = 0;
      }
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  src_delete(toMic);
  std::printf("  (%.0f s of CPU for both pipelines and the model)\n\n", CpuSeconds() - t0);
}

}  // namespace

int main(int argc, char** argv) {
  // Arguments: seconds per measurement (default 60), one section name (an empty name runs all),
  // and drift minutes (default 30).
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  const std::string only = argc > 2 ? argv[2] : "";
  if (only.empty() || only == "stages") Stages(seconds);
  if (only.empty() || only == "resampling") ResamplingQuality(seconds);
  if (only.empty() || only == "delays") EchoDelays();
  if (only.empty() || only == "room") EchoQuality();
  if (only.empty() || only == "drift") DriftRun(argc > 3 ? std::atoi(argv[3]) : 30);
  return 0;
}
