// What each recording format costs: encoding time per second of audio and the size of an
// hour, for every bitrate the options offer, on a synthetic two-voice call (you on the left,
// them on the right, taking turns, 32000 Hz as the device path records). Then Opus's
// complexity against its cost and the sides' separation, the figures its setting is chosen
// by. Prints a table; asserts nothing.
#include <opus/opusenc.h>
#include <opusfile.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/common/Buffer.h"
#include "audio/format/RecordingFormat.h"
#include "base/Text.h"

namespace {

namespace fs = std::filesystem;
using namespace tovik;

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 32000;
constexpr int kSeconds = 60;

// A voice: a few harmonics of a gliding pitch under a syllable envelope.
double Voice(double f0, double t, double phaseSeed) {
  const double pitch = f0 * (1.0 + 0.08 * std::sin(2 * kPi * 0.7 * t + phaseSeed));
  const double syllable = 0.5 + 0.5 * std::sin(2 * kPi * 4.0 * t + phaseSeed);
  double v = 0;
  for (int h = 1; h <= 12; ++h) v += std::sin(2 * kPi * pitch * h * t + h * phaseSeed) / h;
  return v * syllable;
}

// Turns of 3 s: left alone, right alone, then both for a second.
std::vector<std::int16_t> Call() {
  std::vector<std::int16_t> pcm(static_cast<std::size_t>(2 * kRate * kSeconds));
  for (int n = 0; n < kRate * kSeconds; ++n) {
    const double t = static_cast<double>(n) / kRate;
    const int turn = static_cast<int>(t / 3) % 3;
    const bool left = turn != 1, right = turn != 0;
    pcm[static_cast<std::size_t>(2 * n)] = static_cast<std::int16_t>(left ? 5000 * Voice(120, t, 0.3) : 0);
    pcm[static_cast<std::size_t>(2 * n + 1)] = static_cast<std::int16_t>(right ? 5000 * Voice(210, t, 1.1) : 0);
  }
  return pcm;
}

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Level of the right channel where only the left voice speaks, below the left's: how far
// apart the sides stay.
double Apart(const std::vector<std::int16_t>& pcm48k) {
  double l = 0, r = 0;
  const std::size_t frames = pcm48k.size() / 2;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / 48000.0;
    if (static_cast<int>(t / 3) % 3 != 0 || std::fmod(t, 3.0) < 0.2 || std::fmod(t, 3.0) > 2.8) continue;
    l += double(pcm48k[2 * i]) * pcm48k[2 * i];
    r += double(pcm48k[2 * i + 1]) * pcm48k[2 * i + 1];
  }
  return r <= 0 ? 99.0 : 10 * std::log10(l / r);
}

std::vector<std::int16_t> DecodeOpus(const fs::path& file) {
  std::vector<std::int16_t> out;
  int err = 0;
  OggOpusFile* f = op_open_file(file.string().c_str(), &err);
  if (f == nullptr) return out;
  std::vector<opus_int16> buf(11520);
  int n;
  while ((n = op_read_stereo(f, buf.data(), static_cast<int>(buf.size()))) > 0) out.insert(out.end(), buf.begin(), buf.begin() + 2 * n);
  op_free(f);
  return out;
}

}  // namespace

int main() {
  const std::vector<std::int16_t> call = Call();
  const fs::path dir = fs::temp_directory_path() / ("tovik-bench-formats-" + std::to_string(::getpid()));
  fs::create_directories(dir);

  std::printf("%d s of a two-voice call at %d Hz, stereo\n", kSeconds, kRate);
  std::printf("%-6s %9s %22s %16s\n", "format", "kbit/s", "CPU ms per s of audio", "MB per hour");
  for (const RecordingFormat& format : RecordingFormats()) {
    for (int kbps : format.bitrates) {
      RecordingSettings s = Mp3Settings(kbps <= 32 ? 16000 : 32000, kbps, 1);
      s.format = format.id;
      const fs::path file = dir / ("call" + WideToUtf8(format.extension));
      fs::remove(file);
      auto writer = format.makeWriter();
      writer->SetOpenFailureShown(false);
      if (!writer->Open(file.wstring(), s, kRate)) return 1;
      const double start = CpuSeconds();
      const std::size_t block = 2 * kRate / 100;
      for (std::size_t at = 0; at < call.size(); at += block) {
        CBuffer b(const_cast<std::int16_t*>(call.data() + at), static_cast<std::int32_t>(block * 2));
        writer->Write(b);
      }
      writer->Close();
      const double cpu = CpuSeconds() - start;
      const double mbHour = static_cast<double>(fs::file_size(file)) / kSeconds * 3600 / 1e6;
      std::printf("%-6s %9d %22.2f %16.1f\n", WideToUtf8(format.name).c_str(), kbps, cpu * 1000 / kSeconds, mbHour);
    }
  }

  std::printf("\nOpus at 32 kbit/s by complexity\n%-10s %22s %18s\n", "complexity", "CPU ms per s of audio",
              "sides apart (dB)");
  for (int complexity : {0, 2, 4, 5, 6, 8, 10}) {
    const fs::path file = dir / "complexity.opus";
    OggOpusComments* comments = ope_comments_create();
    int err = 0;
    OggOpusEnc* enc = ope_encoder_create_file(file.string().c_str(), comments, kRate, 2, 0, &err);
    ope_comments_destroy(comments);
    if (enc == nullptr) return 1;
    ope_encoder_ctl(enc, OPUS_SET_BITRATE(32000));
    ope_encoder_ctl(enc, OPUS_SET_FORCE_CHANNELS(2));
    ope_encoder_ctl(enc, OPUS_SET_COMPLEXITY(complexity));
    const double start = CpuSeconds();
    ope_encoder_write(enc, call.data(), kRate * kSeconds);
    ope_encoder_drain(enc);
    const double cpu = CpuSeconds() - start;
    ope_encoder_destroy(enc);
    std::printf("%-10d %22.2f %18.1f\n", complexity, cpu * 1000 / kSeconds, Apart(DecodeOpus(file)));
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
