// Throughput of the Skype-stream recording path against bare LAME, allocations per frame in
// steady state, memory over a two-hour call, and the time Stop takes to close the file.
#include <benchmark/benchmark.h>
#include <lame/lame.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/Mp3File.h"
#include "audio/engine/Recorder.h"
#include "base/Text.h"

// ---- counting allocator: every global new/delete in the process ------------------------
namespace {
// Counts every successful call to the counting operator new since the process started and is never
// decremented. SteadyStateReport reads it before and after a stretch, and the difference gives
// allocations per frame pair.
std::atomic<long long> g_allocations{0};
// Bytes requested and not yet deleted. Delete subtracts the size stored in the block's header, so
// each block removes exactly what its new added.
std::atomic<long long> g_liveBytes{0};
// Each block is malloc'd kHeader bytes larger. The requested size sits in the first size_t, and
// the caller gets the address kHeader bytes further on.
constexpr std::size_t kHeader = 16;  // keeps max_align_t alignment
}  // namespace

// Example: new(100) mallocs 116 bytes, writes 100 at the base and returns base + 16. Relaxed
// ordering is enough because the counters are only read as totals and do not order other memory.
void* operator new(std::size_t size) {
  void* p = std::malloc(size + kHeader);
  // Failure throws rather than returning null. The nothrow overload relies on this and turns the
  // exception into nullptr, so a failed allocation never touches the counters.
  if (p == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = size;
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  g_liveBytes.fetch_add(static_cast<long long>(size), std::memory_order_relaxed);
  return static_cast<char*>(p) + kHeader;
}
// Array new uses the same header layout, so delete[] can find the size the same way.
void* operator new[](std::size_t size) { return operator new(size); }
// Reuses the counting path; only a successful allocation is counted, and bad_alloc becomes
// nullptr.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept { return operator new(size, t); }
// Steps back kHeader bytes to reach the malloc'd base and the recorded size. Null returns early
// because it has no header to read.
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  char* base = static_cast<char*>(p) - kHeader;
  g_liveBytes.fetch_sub(static_cast<long long>(*reinterpret_cast<std::size_t*>(base)), std::memory_order_relaxed);
  std::free(base);
}
// Every other delete form forwards here. The sized forms ignore their size argument and trust the
// header instead.
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }

namespace {

using tovik::CBuffer;
using tovik::CMp3File;
using tovik::CRecorder;
using tovik::IWriteToFile;
namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;

// One encoder setup per benchmark argument; state.range(0) indexes kConfigs, so only 0 and 1 are
// valid. Bitrate is in kbit/s. Mode 0 means mono and 1 stereo, and OpenBareLame maps any other
// value to joint stereo.
struct Config {
  const char* name;
  int outputRate;
  int bitrate;
  int mode;
};
const Config kConfigs[] = {{"mono 16000 Hz 32 kbit/s", 16000, 32, 0}, {"stereo 32000 Hz 64 kbit/s", 32000, 64, 1}};

// Two voices of 60 s at 16000 Hz in 320-byte frames.
struct Signal {
  // Each vector holds frames * 160 samples: 6000 * 160 = 960,000 samples, or 60 s at 16000 Hz.
  std::vector<std::int16_t> mic, speaker;
  std::size_t frames = 0;
};
// Built once, on the first call, as a function-local static and then shared by every benchmark and
// report. Frame f starts at sample f * 160 and is 320 bytes long.
const Signal& Voices() {
  static const Signal s = [] {
    Signal v;
    v.frames = 6000;
    v.mic.resize(v.frames * 160);
    v.speaker.resize(v.frames * 160);
    for (std::size_t i = 0; i < v.mic.size(); ++i) {
      const double t = static_cast<double>(i) / 16000.0;
      // The peaks are 8000 for the microphone and 6500 for the speaker. Even their sum of 14500
      // stays inside int16, so the mono clamp in the baselines never changes a sample.
      v.mic[i] = static_cast<std::int16_t>(6000 * std::sin(2 * kPi * 440 * t) + 2000 * std::sin(2 * kPi * 1330 * t));
      v.speaker[i] = static_cast<std::int16_t>(5000 * std::sin(2 * kPi * 1000 * t) + 1500 * std::sin(2 * kPi * 2750 * t));
    }
    return v;
  }();
  return s;
}

// The same tag always gives the same path in the system temp directory, so repeated iterations
// overwrite one file. Each caller removes it when done.
std::string TempFile(const char* tag) {
  return (fs::temp_directory_path() / (std::string("tovik-bench-") + tag + ".mp3")).string();
}

// Real-time factors per config index. The benchmarks fill them and main reads them after
// RunSpecifiedBenchmarks. A zero means that config did not run, and main skips it.
double g_pathRtf[2] = {0, 0};
double g_bareRtf[2] = {0, 0};
double g_pathCpuRtf[2] = {0, 0};
double g_bareCpuRtf[2] = {0, 0};

// Processor time of the whole process (every thread), so a loaded machine does not blur the
// comparison the way wall time does.
double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// The whole path: two producer threads put frames, the mixer mixes or interleaves them and
// the MP3 writer encodes and writes.
void BM_EnginePath(benchmark::State& state) {
  const Config& c = kConfigs[state.range(0)];
  const Signal& v = Voices();
  const std::string path = TempFile("path");
  double seconds = 0, cpu = 0;
  for (auto _ : state) {
    // A fresh recorder per iteration keeps Start, with its file open, and Stop, with its close,
    // inside the timed stretch.
    CRecorder recorder;
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = CpuSeconds();
    if (!recorder.Start(tovik::Utf8ToWide(path), c.outputRate, c.bitrate, c.mode)) {
      state.SkipWithError("cannot start");
      return;
    }
    // Both producers put frames as fast as they can, without pacing, and race each other into the
    // mixer.
    std::thread mic([&] {
      for (std::size_t f = 0; f < v.frames; ++f) recorder.PutMicFrame(v.mic.data() + f * 160, 320);
    });
    std::thread speaker([&] {
      for (std::size_t f = 0; f < v.frames; ++f) recorder.PutSpeakerFrame(v.speaker.data() + f * 160, 320);
    });
    mic.join();
    speaker.join();
    // Stop is timed as well, so draining the queues and closing the file count against the path.
    recorder.Stop();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += CpuSeconds() - c0;
  }
  // Each iteration is 6000 frames at 100 frames per second, which is 60 s of audio. Example: 3
  // iterations taking 4.5 s of wall time give realtime_x = 180 / 4.5 = 40.
  const double audio = static_cast<double>(v.frames) / 100.0 * static_cast<double>(state.iterations());
  g_pathRtf[state.range(0)] = audio / seconds;
  g_pathCpuRtf[state.range(0)] = audio / cpu;
  state.counters["realtime_x"] = audio / seconds;
  state.SetLabel(c.name);
  fs::remove(path);
}

// The encoder configured as the writer configures it, for the bare-LAME baselines.
lame_t OpenBareLame(const Config& c, int channels) {
  // Every setter must come before lame_init_params, which fixes the configuration. Input is always
  // 16000 Hz, the rate of the generated voices.
  lame_t lame = lame_init();
  lame_set_in_samplerate(lame, 16000);
  lame_set_out_samplerate(lame, c.outputRate);
  lame_set_num_channels(lame, channels);
  // Mode 0 selects MONO and 1 selects STEREO; any other value selects JOINT_STEREO.
  lame_set_mode(lame, c.mode == 0 ? MONO : (c.mode == 1 ? STEREO : JOINT_STEREO));
  lame_set_VBR(lame, vbr_off);
  lame_set_brate(lame, c.bitrate);
  lame_set_bWriteVbrTag(lame, 0);
  lame_set_write_id3tag_automatic(lame, 0);
  // Constant bitrate, no VBR tag, no automatic ID3 tag and no bit reservoir, so the baseline
  // encodes with the same fixed settings for every frame.
  lame_set_disable_reservoir(lame, 1);
  lame_set_original(lame, 1);
  lame_init_params(lame);
  return lame;
}

// The same PCM (already mixed or interleaved) through libmp3lame alone, with the same settings.
void BM_BareLame(benchmark::State& state) {
  const Config& c = kConfigs[state.range(0)];
  const Signal& v = Voices();
  // Input is prepared before the timed loop, so only encoding and writing are measured. Mono sums
  // the two voices with a clamp; stereo interleaves the microphone on the left and the speaker on
  // the right.
  const int channels = c.mode == 0 ? 1 : 2;
  std::vector<std::int16_t> pcm(v.mic.size() * static_cast<std::size_t>(channels));
  for (std::size_t i = 0; i < v.mic.size(); ++i) {
    if (channels == 1) {
      pcm[i] = static_cast<std::int16_t>(std::clamp(v.mic[i] + v.speaker[i], -32768, 32767));
    } else {
      pcm[2 * i] = v.mic[i];
      pcm[2 * i + 1] = v.speaker[i];
    }
  }
  const std::string path = TempFile("bare");
  // One output buffer is reused for every encode call. A return of zero or less writes nothing.
  std::vector<unsigned char> out(8192);
  double seconds = 0, cpu = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = CpuSeconds();
    // The file is opened and closed inside each iteration, matching the path, whose Start and Stop
    // are timed too.
    std::FILE* f = std::fopen(path.c_str(), "w+b");
    lame_t lame = OpenBareLame(c, channels);
    for (std::size_t fr = 0; fr < v.frames; ++fr) {
      // Frame fr starts at fr * 160 * channels samples; for example, stereo frame 2 starts at
      // sample 640.
      short* block = pcm.data() + fr * 160 * static_cast<std::size_t>(channels);
      // Mono passes nullptr for the right channel, since the encoder was set to one channel.
      // Stereo hands over 160 interleaved sample pairs.
      const int n = channels == 1 ? lame_encode_buffer(lame, block, nullptr, 160, out.data(), static_cast<int>(out.size()))
                                  : lame_encode_buffer_interleaved(lame, block, 160, out.data(), static_cast<int>(out.size()));
      if (n > 0) std::fwrite(out.data(), 1, static_cast<std::size_t>(n), f);
    }
    // The flush after the last frame returns whatever the encoder still holds, so the file ends
    // complete.
    const int n = lame_encode_flush(lame, out.data(), static_cast<int>(out.size()));
    if (n > 0) std::fwrite(out.data(), 1, static_cast<std::size_t>(n), f);
    lame_close(lame);
    std::fclose(f);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += CpuSeconds() - c0;
  }
  const double audio = static_cast<double>(v.frames) / 100.0 * static_cast<double>(state.iterations());
  g_bareRtf[state.range(0)] = audio / seconds;
  g_bareCpuRtf[state.range(0)] = audio / cpu;
  state.counters["realtime_x"] = audio / seconds;
  state.SetLabel(c.name);
  fs::remove(path);
}

// Interleaved runs so both sides see the same machine load.
BENCHMARK(BM_BareLame)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_EnginePath)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BareLame)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_EnginePath)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Counts the blocks that reach the MP3 writer, so producers can keep pace with the mixer the
// way a live call does (never more than a second ahead).
class PacedWriter : public IWriteToFile {
 public:
  // Wraps the real writer and forwards every call, adding only a count of blocks handed to it.
  explicit PacedWriter(IWriteToFile& inner) : m_inner(inner) {}
  bool Write(const CBuffer& block) override {
    const bool ok = m_inner.Write(block);
    // Counted after the inner write, whether or not it succeeded. Release ordering pairs with the
    // producers' acquire loads, so a producer that sees the new count also sees the write as done.
    written.fetch_add(1, std::memory_order_release);
    return ok;
  }
  bool Close() override { return m_inner.Close(); }
  std::uint32_t WriteFailure() const override { return m_inner.WriteFailure(); }
  std::atomic<long long> written{0};

 private:
  IWriteToFile& m_inner;
};

// Linux only. Returns -1 when /proc/self/status cannot be opened or has no VmRSS line.
long long ResidentKiB() {
  long long kib = -1;
  if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      // The literal "VmRSS:" prefix makes sscanf return 0 on every other line, so the loop keeps
      // reading.
      if (std::sscanf(line, "VmRSS: %lld kB", &kib) == 1) break;
    }
    std::fclose(f);
  }
  return kib;
}

// A simulated two-hour call: 720,000 frame pairs through the whole path, paced to stay at
// most 100 frames ahead of the writer.
void SteadyStateReport() {
  const Signal& v = Voices();
  const std::string path = TempFile("long");
  // Two hours at 100 frame pairs per second: 2 * 3600 * 100 = 720,000.
  constexpr long long kPairs = 720000;
  constexpr long long kAhead = 100;
  CMp3File mp3;
  // The file is opened directly, rather than through the recorder's path-based Start, so
  // PacedWriter can sit between the recorder and the file.
  if (!mp3.Open(tovik::Utf8ToWide(path), 16000, 32, 16000, 0)) {
    std::printf("steady state: cannot open %s\n", path.c_str());
    return;
  }
  PacedWriter writer(mp3);
  CRecorder recorder;
  // Mode 0 is mono. The pacing compares the pair index with the count of written blocks, so it
  // assumes one block per pair.
  recorder.Start(writer, 0);

  std::atomic<long long> micPut{0};
  auto produce = [&](bool mic, long long from, long long to) {
    for (long long i = from; i < to; ++i) {
      while (i - writer.written.load(std::memory_order_acquire) > kAhead) std::this_thread::yield();
      // The 60 s signal loops: pair i uses frame i mod 6000.
      const std::size_t f = static_cast<std::size_t>(i % static_cast<long long>(v.frames));
      if (mic) recorder.PutMicFrame(v.mic.data() + f * 160, 320);
      else recorder.PutSpeakerFrame(v.speaker.data() + f * 160, 320);
    }
  };
  // Joins both producers, then waits until every pair up to `to` has been written. Each stretch
  // therefore ends with the mixer drained before heap and RSS are sampled.
  auto run = [&](long long from, long long to) {
    std::thread a(produce, true, from, to);
    std::thread b(produce, false, from, to);
    a.join();
    b.join();
    while (writer.written.load() < to) std::this_thread::yield();
  };

  // 20,000 pairs (200 s of audio) run before counting starts, so queues and buffers can reach
  // their working size first.
  const long long warmup = 20000;
  run(0, warmup);
  const long long allocBefore = g_allocations.load();
  std::printf("\nSimulated two-hour call (720,000 frame pairs, mono 16000 Hz 32 kbit/s):\n");
  std::printf("  %10s %14s %12s\n", "pairs", "live heap B", "RSS KiB");
  std::printf("  %10lld %14lld %12lld\n", warmup, g_liveBytes.load(), ResidentKiB());
  // (720,000 - 20,000) / 10 = 70,000, giving ten stretches that end at 90,000, 160,000, and so on
  // up to 720,000.
  const long long step = (kPairs - warmup) / 10;
  for (long long at = warmup; at < kPairs; at += step) {
    const long long to = std::min(kPairs, at + step);
    run(at, to);
    std::printf("  %10lld %14lld %12lld\n", to, g_liveBytes.load(), ResidentKiB());
  }
  // The counter is process-wide, so this figure includes allocations on the producer, mixer and
  // writer threads.
  const long long allocs = g_allocations.load() - allocBefore;
  std::printf("  allocations after warm-up: %lld over %lld frame pairs = %.6f per frame pair\n", allocs,
              kPairs - warmup, static_cast<double>(allocs) / static_cast<double>(kPairs - warmup));
  // Stop runs after the count is taken, so its allocations are not included.
  recorder.Stop();
  fs::remove(path);
}

// Stop with one second of frames (100 per side) still queued: time until the file is closed.
void StopToCloseReport() {
  const Signal& v = Voices();
  const std::string path = TempFile("stop");
  for (const Config& c : kConfigs) {
    // both == 0 puts microphone frames only; both == 1 also puts 100 speaker frames.
    for (int both = 0; both < 2; ++both) {
      std::vector<double> ms;
      // Fifteen runs per case; after sorting, ms[7] is the median.
      for (int run = 0; run < 15; ++run) {
        CRecorder recorder;
        recorder.Start(tovik::Utf8ToWide(path), c.outputRate, c.bitrate, c.mode);
        // Microphone frames alone stay queued while the call runs (the mixer waits for the
        // other side); with both sides the mixer may already have taken some.
        for (std::size_t f = 0; f < 100; ++f) recorder.PutMicFrame(v.mic.data() + f * 160, 320);
        if (both)
          for (std::size_t f = 0; f < 100; ++f) recorder.PutSpeakerFrame(v.speaker.data() + f * 160, 320);
        // The clock starts after the frames are queued, so only Stop's drain, encoding and file
        // close are measured.
        const auto t0 = std::chrono::steady_clock::now();
        recorder.Stop();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      }
      std::sort(ms.begin(), ms.end());
      std::printf("  Stop to closed file, %s, %s: median %.2f ms, max %.2f ms\n", c.name,
                  both ? "100 pairs put just before Stop" : "100 microphone frames queued", ms[ms.size() / 2], ms.back());
    }
  }
  fs::remove(path);
}


// Wall and process CPU seconds for one run.
struct Cost {
  double wall = 0, cpu = 0;
};

// One bare-encoder run. Each 160-sample frame is first copied into its own block, and the timing
// covers file open through close.
Cost BareOnce(const Config& c, const std::vector<std::int16_t>& pcm, std::size_t frames, const std::string& path) {
  const int channels = c.mode == 0 ? 1 : 2;
  std::vector<unsigned char> out(8192);
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = CpuSeconds();
  std::FILE* f = std::fopen(path.c_str(), "w+b");
  lame_t lame = OpenBareLame(c, channels);
  std::vector<std::int16_t> block(160 * static_cast<std::size_t>(channels));
  for (std::size_t fr = 0; fr < frames; ++fr) {
    // Copies block.size() * 2 bytes: 320 for mono, 640 for stereo.
    std::memcpy(block.data(), pcm.data() + fr * block.size(), block.size() * 2);
    const int n = channels == 1 ? lame_encode_buffer(lame, block.data(), nullptr, 160, out.data(), static_cast<int>(out.size()))
                                : lame_encode_buffer_interleaved(lame, block.data(), 160, out.data(), static_cast<int>(out.size()));
    if (n > 0) std::fwrite(out.data(), 1, static_cast<std::size_t>(n), f);
  }
  const int n = lame_encode_flush(lame, out.data(), static_cast<int>(out.size()));
  if (n > 0) std::fwrite(out.data(), 1, static_cast<std::size_t>(n), f);
  lame_close(lame);
  std::fclose(f);
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), CpuSeconds() - c0};
}

// paced: producers stay at most 100 frames ahead of the writer, as a live call does.
Cost PathOnce(const Config& c, const Signal& v, const std::string& path, bool paced) {
  CMp3File mp3;
  mp3.Open(tovik::Utf8ToWide(path), c.outputRate, c.bitrate, 16000, c.mode);
  PacedWriter writer(mp3);
  CRecorder recorder;
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = CpuSeconds();
  recorder.Start(writer, c.mode);
  auto produce = [&](bool mic) {
    for (std::size_t f = 0; f < v.frames; ++f) {
      // When paced, a producer sleeps in 200 µs steps while its frame index is more than 100 ahead
      // of the written blocks. Unpaced, it feeds as fast as the queues accept.
      if (paced)
        while (static_cast<long long>(f) - writer.written.load(std::memory_order_acquire) > 100)
          std::this_thread::sleep_for(std::chrono::microseconds(200));
      if (mic) recorder.PutMicFrame(v.mic.data() + f * 160, 320);
      else recorder.PutSpeakerFrame(v.speaker.data() + f * 160, 320);
    }
  };
  std::thread a(produce, true);
  std::thread b(produce, false);
  a.join();
  b.join();
  recorder.Stop();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), CpuSeconds() - c0};
}

// Bare and path runs alternate, so both see the same load from the rest of the machine; the
// median of the per-round ratios is the figure.
void InterleavedComparison() {
  const Signal& v = Voices();
  const std::string bare = TempFile("cmp-bare"), path = TempFile("cmp-path");
  // Sixty seconds of audio per run: 6000 frames / 100.
  const double audio = static_cast<double>(v.frames) / 100.0;
  std::printf("Interleaved rounds (median of 9), 60 s of two-sided audio per run:\n");
  for (int ci = 0; ci < 2; ++ci) {
    const Config& c = kConfigs[ci];
    const int channels = c.mode == 0 ? 1 : 2;
    std::vector<std::int16_t> pcm(v.mic.size() * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < v.mic.size(); ++i) {
      if (channels == 1) pcm[i] = static_cast<std::int16_t>(std::clamp(v.mic[i] + v.speaker[i], -32768, 32767));
      else { pcm[2 * i] = v.mic[i]; pcm[2 * i + 1] = v.speaker[i]; }
    }
    for (int paced = 0; paced < 2; ++paced) {
      std::vector<double> bw, bc, pw, pc, rw, rc;
      // Nine rounds, each running bare first and then the path, so both see nearly the same
      // machine load.
      for (int r = 0; r < 9; ++r) {
        const Cost b = BareOnce(c, pcm, v.frames, bare);
        const Cost p = PathOnce(c, v, path, paced != 0);
        bw.push_back(audio / b.wall); bc.push_back(audio / b.cpu);
        pw.push_back(audio / p.wall); pc.push_back(audio / p.cpu);
        // Per-round ratios of path time to bare time. The printed cost is (median ratio - 1) *
        // 100; for example, a median of 1.08 prints +8.0%.
        rw.push_back(p.wall / b.wall); rc.push_back(p.cpu / b.cpu);
      }
      // Takes its argument by copy, so sorting leaves the source vectors in round order.
      auto med = [](std::vector<double> x) { std::sort(x.begin(), x.end()); return x[x.size() / 2]; };
      std::printf("  %-26s %-9s wall: bare %6.1fx path %6.1fx cost %+5.1f%% | cpu: bare %6.1fx path %6.1fx cost %+5.1f%%\n",
                  c.name, paced ? "paced" : "unpaced", med(bw), med(pw), (med(rw) - 1) * 100, med(bc), med(pc),
                  (med(rc) - 1) * 100);
    }
  }
  fs::remove(bare);
  fs::remove(path);
  std::printf("\n");
}

}  // namespace

// Benchmarks run first; the reports after them still run under the counting allocator.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nEncoding, real-time factors (audio seconds per wall second):\n");
  for (int i = 0; i < 2; ++i) {
    // A config filtered out on the command line leaves zeros and is skipped.
    if (g_bareRtf[i] <= 0 || g_pathRtf[i] <= 0) continue;
    // Cost = bare / path - 1. Example: bare at 200x and path at 160x give +25.0%.
    std::printf("  %-28s wall: bare LAME %7.1fx  whole path %7.1fx  path cost %+6.1f%%\n", kConfigs[i].name,
                g_bareRtf[i], g_pathRtf[i], (g_bareRtf[i] / g_pathRtf[i] - 1.0) * 100.0);
    std::printf("  %-28s  cpu: bare LAME %7.1fx  whole path %7.1fx  path cost %+6.1f%%\n", "", g_bareCpuRtf[i],
                g_pathCpuRtf[i], (g_bareCpuRtf[i] / g_pathCpuRtf[i] - 1.0) * 100.0);
  }
  std::printf("\n");
  InterleavedComparison();
  StopToCloseReport();
  SteadyStateReport();
  return 0;
}
