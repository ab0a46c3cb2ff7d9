#pragma once
// Opus in Ogg: the writer (libopusenc) and the measure of a file by its Ogg pages.
//
// Opus codes at 48 kHz. The recording's 32000 or 16000 Hz PCM goes to libopusenc at its own
// rate, and libopusenc resamples it to 48 kHz with the Speex resampler it carries (quality
// 5, the same one opus-tools' encoder uses); the file's header keeps the original rate for
// decoders that want it back.
//
// A file of ours is one Ogg stream, or several chained one after another when the device
// path took over a recording mid-call (each goes on in a new link). Its playing time is,
// link by link, the last whole page's granule position less the link's pre-skip, so a file
// cut by a crash is as long as its last whole page says.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/format/RecordingFormat.h"
#include "audio/format/UnitFile.h"

struct OggOpusEnc;

namespace tovik {

class COpusFile final : public IRecordingWriter {
 public:
  // The kbit/s the options offer; at 16 kbit/s and below Opus would fold stereo to mono.
  static constexpr int kBitrates[] = {24, 32, 48, 64};
  static constexpr int kDefaultBitrateIndex = 1;
  // Pages go out at least once a second, so a crash loses about as much as MP3's chunk.
  static constexpr int kMaxPageDelay = 48000;

  COpusFile() = default;
  ~COpusFile() override;
  COpusFile(const COpusFile&) = delete;
  COpusFile& operator=(const COpusFile&) = delete;

  bool Open(const std::wstring& path, const RecordingSettings& settings, int inputRate,
            WriterOpenMode mode = WriterOpenMode::Create) override;
  bool Write(const CBuffer& block) override;
  bool Close() override;
  std::uint32_t WriteFailure() const override { return m_file.WriteFailure(); }
  std::uint32_t OpenError() const override { return m_openError; }
  void SetOpenFailureShown(bool shown) override { m_showOpenFailure = shown; }
  bool IsOpen() const override { return m_encoder != nullptr; }
  int Channels() const override { return m_channels; }

  // The encoder's complexity (0-10); see the source for how it was chosen.
  static int Complexity();

 private:
  bool PutPages(bool flush);
  void Release();

  CUnitFile m_file;
  OggOpusEnc* m_encoder = nullptr;
  std::vector<std::int16_t> m_aligned;
  int m_channels = 2;
  std::uint32_t m_openError = 0;
  bool m_showOpenFailure = true;
};

// What the Ogg pages of an Opus file say.
struct OggOpusExtent {
  std::uint64_t pages = 0;       // whole pages, headers included
  std::uint64_t audioPages = 0;  // whole pages that end a packet of audio
  std::uint64_t samples48k = 0;  // playing time at 48 kHz, every link together
  std::uint64_t wholeBytes = 0;  // where the last whole page ends
  std::uint64_t totalBytes = 0;
  std::uint32_t lastSerial = 0;  // of the last link
  int links = 0;
  int channels = 0;     // of the first link
  int inputRate = 0;    // of the first link, as its header tells
  // The bytes after the last whole page are a page that never finished (its start, or all
  // of it with another checksum); other trailing data is not called torn.
  bool tornTail = false;

  RecordingExtent Extent() const;
};

OggOpusExtent MeasureOggOpus(const std::uint8_t* data, std::size_t size);
std::optional<OggOpusExtent> MeasureOggOpusFile(const std::filesystem::path& file);
// Measures, and cuts a torn page behind the last whole one off.
std::optional<OggOpusExtent> MeasureAndTrimOggOpusFile(const std::filesystem::path& file);

}  // namespace tovik
