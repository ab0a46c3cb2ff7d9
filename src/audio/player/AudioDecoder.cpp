// The two decoders behind the player. Both read the file through callbacks over a FILE* we
// open ourselves, so a path outside the ANSI code page opens on Windows as anywhere.
#include "audio/player/AudioDecoder.h"

#include <mpg123.h>
#include <opusfile.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/FsPath.h"

namespace tovik {
namespace {

std::FILE* OpenForReading(const std::wstring& path) {
#ifdef _WIN32
  return _wfopen(path.c_str(), L"rb");
#else
  return std::fopen(PathFromWide(path).c_str(), "rb");
#endif
}

int SeekFile(std::FILE* f, std::int64_t offset, int whence) {
#ifdef _WIN32
  return _fseeki64(f, offset, whence);
#else
  return fseeko(f, static_cast<off_t>(offset), whence);
#endif
}

std::int64_t TellFile(std::FILE* f) {
#ifdef _WIN32
  return _ftelli64(f);
#else
  return static_cast<std::int64_t>(ftello(f));
#endif
}

// The frames a new decoder must give before it counts as decoding the file: a stray sync
// word in a file of something else can pass the first header checks, not a run of frames.
constexpr long kProbeFrames = 4096;

class CMp3Decoder final : public IAudioDecoder {
 public:
  ~CMp3Decoder() override {
    if (m_handle) {
      mpg123_close(m_handle);
      mpg123_delete(m_handle);
    }
    if (m_file) std::fclose(m_file);
  }

  bool Open(std::FILE* file) {
    m_file = file;
    static const int init = mpg123_init();  // needed before 1.27, harmless after
    (void)init;
    int error = MPG123_OK;
    m_handle = mpg123_new(nullptr, &error);
    if (!m_handle) return false;
    mpg123_param(m_handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // 16-bit output at whatever rate and channels the file has: every build offers it.
    mpg123_format_none(m_handle);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i) mpg123_format(m_handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_replace_reader_handle(m_handle, &ReadBytes, &SeekBytes, nullptr) != MPG123_OK ||
        mpg123_open_handle(m_handle, m_file) != MPG123_OK)
      return false;
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(m_handle, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels < 1) return false;
    // No further format changes: a file whose rate changes midway plays at its first.
    mpg123_format_none(m_handle);
    mpg123_format(m_handle, rate, channels, encoding);
    m_rate = static_cast<int>(rate);
    m_channels = channels;
    // The exact length needs a pass over the frames (recordings carry no length header).
    if (mpg123_scan(m_handle) != MPG123_OK) return false;
    m_length = mpg123_length(m_handle);
    return m_length > 0;
  }

  int Rate() const override { return m_rate; }
  int Channels() const override { return m_channels; }
  std::int64_t Length() const override { return m_length; }

  long Read(float* out, long frames) override {
    m_pcm.resize(static_cast<size_t>(frames) * m_channels);
    size_t done = 0;
    const int result = mpg123_read(m_handle, m_pcm.data(), m_pcm.size() * sizeof(short), &done);
    if (result != MPG123_OK && result != MPG123_DONE && result != MPG123_NEW_FORMAT) return -1;
    const size_t samples = done / sizeof(short);
    for (size_t i = 0; i < samples; ++i) out[i] = static_cast<float>(m_pcm[i]) / 32768.0f;
    return static_cast<long>(samples / m_channels);
  }

  bool Seek(std::int64_t frame) override {
    if (frame > m_length) frame = m_length;
    return mpg123_seek(m_handle, static_cast<off_t>(frame), SEEK_SET) >= 0;
  }

 private:
  static mpg123_ssize_t ReadBytes(void* handle, void* buffer, size_t bytes) {
    auto* f = static_cast<std::FILE*>(handle);
    const size_t got = std::fread(buffer, 1, bytes, f);
    if (got == 0 && std::ferror(f)) return -1;
    return static_cast<mpg123_ssize_t>(got);
  }
  static off_t SeekBytes(void* handle, off_t offset, int whence) {
    auto* f = static_cast<std::FILE*>(handle);
    if (SeekFile(f, offset, whence) != 0) return -1;
    return static_cast<off_t>(TellFile(f));
  }

  std::FILE* m_file = nullptr;
  mpg123_handle* m_handle = nullptr;
  int m_rate = 0, m_channels = 0;
  std::int64_t m_length = 0;
  std::vector<short> m_pcm;
};

class COpusDecoder final : public IAudioDecoder {
 public:
  ~COpusDecoder() override {
    if (m_opus) op_free(m_opus);
    if (m_file) std::fclose(m_file);
  }

  bool Open(std::FILE* file) {
    m_file = file;
    const OpusFileCallbacks callbacks{&ReadBytes, &SeekBytes, &TellBytes, nullptr};
    int error = 0;
    m_opus = op_open_callbacks(m_file, &callbacks, nullptr, 0, &error);
    if (!m_opus) return false;
    m_length = op_pcm_total(m_opus, -1);
    return m_length > 0;
  }

  // Opus decodes at 48 kHz whatever rate it was made from; two channels, a mono file
  // given on both.
  int Rate() const override { return 48000; }
  int Channels() const override { return 2; }
  std::int64_t Length() const override { return m_length; }

  long Read(float* out, long frames) override {
    for (;;) {
      const int got = op_read_float_stereo(m_opus, out, static_cast<int>(frames * 2));
      // A hole (pages lost in the middle) is skipped, as the decoder goes on after it.
      if (got == OP_HOLE) continue;
      return got < 0 ? -1 : got;
    }
  }

  bool Seek(std::int64_t frame) override {
    if (frame > m_length) frame = m_length;
    return op_pcm_seek(m_opus, frame) == 0;
  }

 private:
  static int ReadBytes(void* stream, unsigned char* buffer, int bytes) {
    auto* f = static_cast<std::FILE*>(stream);
    const size_t got = std::fread(buffer, 1, static_cast<size_t>(bytes), f);
    if (got == 0 && std::ferror(f)) return -1;
    return static_cast<int>(got);
  }
  static int SeekBytes(void* stream, opus_int64 offset, int whence) {
    return SeekFile(static_cast<std::FILE*>(stream), offset, whence);
  }
  static opus_int64 TellBytes(void* stream) { return TellFile(static_cast<std::FILE*>(stream)); }

  std::FILE* m_file = nullptr;
  OggOpusFile* m_opus = nullptr;
  std::int64_t m_length = 0;
};

// The first frames decode: then the file counts as one the player can play.
bool DecodesAtStart(IAudioDecoder& decoder) {
  std::vector<float> probe(static_cast<size_t>(kProbeFrames) * decoder.Channels());
  long total = 0;
  while (total < kProbeFrames) {
    const long got = decoder.Read(probe.data(), kProbeFrames - total);
    if (got < 0) return false;
    if (got == 0) break;
    total += got;
  }
  return total > 0 && decoder.Seek(0);
}

}  // namespace

OpenedDecoder OpenAudioDecoder(const std::wstring& path) {
  OpenedDecoder out;
  std::FILE* file = path.empty() ? nullptr : OpenForReading(path);
  if (!file) {
    std::error_code ec;
    out.error = !path.empty() && !std::filesystem::exists(PathFromWide(path), ec) && !ec
                    ? L"The file is not there."
                    : L"The file could not be opened for reading.";
    return out;
  }
  unsigned char magic[4] = {};
  const bool ogg = std::fread(magic, 1, 4, file) == 4 && std::memcmp(magic, "OggS", 4) == 0;
  std::fseek(file, 0, SEEK_SET);
  if (ogg) {
    auto opus = std::make_unique<COpusDecoder>();
    if (opus->Open(file) && DecodesAtStart(*opus)) out.decoder = std::move(opus);
    else out.error = L"The file is an Ogg file without Opus sound that can be decoded.";
  } else {
    auto mp3 = std::make_unique<CMp3Decoder>();
    if (mp3->Open(file) && DecodesAtStart(*mp3)) out.decoder = std::move(mp3);
    else out.error = L"The file holds no MP3 or Opus sound that can be decoded.";
  }
  return out;
}

}  // namespace tovik
