#pragma once
// Signals for the audio engine tests: tones in 320-byte frames, tone level by Goertzel, and
// MP3 decoding with an independent decoder (libmpg123) where it is available.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#ifdef TOVIK_HAVE_MPG123
#include <mpg123.h>
#endif
#include <opusfile.h>

namespace tovik_test {

constexpr double kPi = 3.14159265358979323846;

// Sample n of a tone, continuous across frames.
inline std::int16_t ToneSample(double frequency, double amplitude, int rate, long n) {
  return static_cast<std::int16_t>(std::lround(amplitude * std::sin(2.0 * kPi * frequency * n / rate)));
}

inline std::vector<std::int16_t> Tone(double frequency, double amplitude, int rate, long first, long count) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(count));
  for (long i = 0; i < count; ++i) out[static_cast<std::size_t>(i)] = ToneSample(frequency, amplitude, rate, first + i);
  return out;
}

// Amplitude of the `frequency` component of x[first, first+count) (one channel of `stride`).
inline double ToneAmplitude(const std::vector<std::int16_t>& x, std::size_t stride, std::size_t channel,
                            double frequency, int rate, std::size_t first, std::size_t count) {
  double re = 0, im = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double v = x[(first + i) * stride + channel];
    const double w = 2.0 * kPi * frequency * static_cast<double>(i) / rate;
    re += v * std::cos(w);
    im -= v * std::sin(w);
  }
  return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(count);
}

// Signal-to-noise of a tone in x[first, first+count) (mono): the tone fitted at `frequency`,
// everything else (aliases, images, distortion, noise) counted against it. `count` must hold
// whole cycles of the tone.
inline double ToneSnrDb(const std::vector<std::int16_t>& x, double frequency, int rate, std::size_t first,
                        std::size_t count) {
  double re = 0, im = 0, total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double v = x[first + i];
    const double w = 2.0 * kPi * frequency * static_cast<double>(i) / rate;
    re += v * std::cos(w);
    im += v * std::sin(w);
    total += v * v;
  }
  const double signal = 2.0 * (re * re + im * im) / static_cast<double>(count);
  return 10.0 * std::log10(signal / std::max(total - signal, 1e-9));
}

inline double Db(double measured, double expected) { return 20.0 * std::log10(measured / expected); }

inline double Peak(const std::vector<std::int16_t>& x, std::size_t stride, std::size_t channel) {
  double peak = 0;
  for (std::size_t i = channel; i < x.size(); i += stride) peak = std::max(peak, std::fabs(double(x[i])));
  return peak;
}

inline std::vector<unsigned char> ReadAll(const std::filesystem::path& path) {
  std::vector<unsigned char> bytes;
  if (std::FILE* f = std::fopen(path.string().c_str(), "rb")) {
    unsigned char buf[8192];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
  }
  return bytes;
}

// Where each whole MPEG audio Layer III frame at the start of `bytes` ends, as long as they
// follow one another from the first byte; `whole` says whether they fill `bytes` exactly.
inline std::vector<std::size_t> Mp3FrameEnds(const std::vector<unsigned char>& bytes, bool* whole = nullptr) {
  static const int kMpeg1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static const int kMpeg2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
  static const int kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
  std::vector<std::size_t> ends;
  std::size_t at = 0;
  auto done = [&](bool ok) {
    if (whole) *whole = ok;
    return ends;
  };
  while (at < bytes.size()) {
    if (bytes.size() - at < 4 || bytes[at] != 0xFF || (bytes[at + 1] & 0xE0) != 0xE0) return done(false);
    const int version = (bytes[at + 1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int layer = (bytes[at + 1] >> 1) & 3;    // 1 = Layer III
    const int bitrateIndex = bytes[at + 2] >> 4;
    const int rateIndex = (bytes[at + 2] >> 2) & 3;
    const int padding = (bytes[at + 2] >> 1) & 1;
    if (version == 1 || layer != 1 || rateIndex == 3) return done(false);
    const bool mpeg1 = version == 3;
    const int kbps = (mpeg1 ? kMpeg1 : kMpeg2)[bitrateIndex];
    const int rate = kRates[mpeg1 ? 0 : (version == 2 ? 1 : 2)][rateIndex];
    if (kbps == 0) return done(false);
    at += static_cast<std::size_t>((mpeg1 ? 144000 : 72000) * kbps / rate + padding);
    if (at > bytes.size()) return done(false);
    ends.push_back(at);
  }
  return done(true);
}

// True when `bytes` is a run of whole MPEG audio Layer III frames, nothing before, between or
// after them.
inline bool WholeMp3Frames(const std::vector<unsigned char>& bytes) {
  bool whole = false;
  Mp3FrameEnds(bytes, &whole);
  return whole;
}

// Where each Ogg page ends, read from the page headers alone (capture pattern, header
// length, lacing values); stops at the first place that is no page header.
inline std::vector<std::size_t> OggPageEnds(const std::vector<unsigned char>& bytes) {
  std::vector<std::size_t> ends;
  std::size_t at = 0;
  while (at + 27 <= bytes.size() && bytes[at] == 'O' && bytes[at + 1] == 'g' && bytes[at + 2] == 'g' &&
         bytes[at + 3] == 'S') {
    const std::size_t segments = bytes[at + 26];
    if (at + 27 + segments > bytes.size()) break;
    std::size_t body = 0;
    for (std::size_t i = 0; i < segments; ++i) body += bytes[at + 27 + i];
    at += 27 + segments + body;
    if (at > bytes.size()) break;
    ends.push_back(at);
  }
  return ends;
}

struct Decoded {
  bool ok = false;
  long rate = 0;
  int channels = 0;
  int bitrateKbps = 0;
  int mpegVersion = -1;  // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
  bool original = false;
  bool crc = false;
  bool vbr = false;
  std::vector<std::int16_t> pcm;  // interleaved
  std::size_t Frames() const { return channels == 0 ? 0 : pcm.size() / static_cast<std::size_t>(channels); }
};

// Opus in Ogg decoded with opusfile at 48 kHz, every link of a chained file in turn.
inline Decoded DecodeOpus(const std::filesystem::path& path) {
  Decoded d;
  const std::vector<unsigned char> bytes = ReadAll(path);
  int err = 0;
  OggOpusFile* f = op_open_memory(bytes.data(), bytes.size(), &err);
  if (f == nullptr) return d;
  d.rate = 48000;
  d.channels = op_channel_count(f, -1);
  std::vector<opus_int16> buf(5760 * 2);
  d.ok = true;
  for (;;) {
    int link = 0;
    const int n = op_read(f, buf.data(), static_cast<int>(buf.size()), &link);
    if (n < 0) {
      d.ok = false;
      break;
    }
    if (n == 0) break;
    const int ch = op_channel_count(f, link);
    if (ch != d.channels) d.ok = false;
    d.pcm.insert(d.pcm.end(), buf.begin(), buf.begin() + n * ch);
  }
  op_free(f);
  return d;
}

#ifdef TOVIK_HAVE_MPG123
inline Decoded DecodeMp3(const std::filesystem::path& path) {
  Decoded d;
  const std::vector<unsigned char> bytes = ReadAll(path);
  if (bytes.empty()) return d;
  mpg123_init();
  int err = 0;
  mpg123_handle* h = mpg123_new(nullptr, &err);
  if (h == nullptr) return d;
  mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  mpg123_format_none(h);
  for (long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
    mpg123_format(h, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  if (mpg123_open_feed(h) != MPG123_OK) {
    mpg123_delete(h);
    return d;
  }
  std::vector<unsigned char> out(1 << 16);
  std::size_t done = 0;
  int ret = mpg123_decode(h, bytes.data(), bytes.size(), out.data(), out.size(), &done);
  bool info = false;
  for (;;) {
    if (ret == MPG123_NEW_FORMAT) {
      int enc = 0;
      mpg123_getformat(h, &d.rate, &d.channels, &enc);
    }
    if (!info && d.channels > 0) {
      mpg123_frameinfo fi{};
      if (mpg123_info(h, &fi) == MPG123_OK) {
        d.bitrateKbps = fi.bitrate;
        d.mpegVersion = static_cast<int>(fi.version);
        d.original = (fi.flags & MPG123_ORIGINAL) != 0;
        d.crc = (fi.flags & MPG123_CRC) != 0;
        d.vbr = fi.vbr != MPG123_CBR;
        info = true;
      }
    }
    const auto* s = reinterpret_cast<const std::int16_t*>(out.data());
    d.pcm.insert(d.pcm.end(), s, s + done / 2);
    if (ret == MPG123_ERR || ret == MPG123_NEED_MORE) break;
    ret = mpg123_decode(h, nullptr, 0, out.data(), out.size(), &done);
  }
  mpg123_delete(h);
  d.ok = d.channels > 0 && !d.pcm.empty();
  return d;
}
#endif

}  // namespace tovik_test
