#pragma once
// What a capture endpoint delivers, and how one packet becomes 16-bit mono. Devices in
// shared mode almost always deliver 32-bit float, but integer formats exist; each sample
// format is read by its own rule so a 24-bit device is neither misread nor over-read.
#include <cstddef>
#include <cstdint>

namespace tovik {

enum class SampleKind { Float32, Int16, Int24, Int32, Unsupported };

struct CaptureFormat {
  SampleKind kind = SampleKind::Unsupported;
  int channels = 0;
  int rate = 0;
  int blockAlign = 0;  // bytes per frame, all channels
  int bitsPerSample = 0;

  bool Valid() const;
  int BytesPerSample() const;
};

// The sample kind of a shared-mode format: `isFloat` / `isPcm` from its tag or sub-format;
// the container size is blockAlign / channels (24-bit audio in 32-bit containers is read as
// 32-bit, whose top bits carry it).
CaptureFormat MakeCaptureFormat(bool isFloat, bool isPcm, int channels, int rate, int blockAlign, int bitsPerSample);

// One float sample in 16 bits: above 1.0 gives 32767, below -1.0 gives -32768, else the
// value times 32767, truncated. NaN gives 0.
std::int16_t FloatToPcm16(float value);

// Writes the first channel of `frames` frames from `packet` as 16-bit samples into `out`
// (at most `capacity`); returns how many were written. Never reads past frames * blockAlign.
std::size_t ConvertFirstChannel(const CaptureFormat& format, const void* packet, std::size_t frames,
                                std::int16_t* out, std::size_t capacity);

// Every channel of `frames` frames, summed and halved, as 16-bit samples: a stereo pair is
// averaged (the same sound on both keeps its level), and a voice a spatial mix places on
// a few of many channels is kept instead of lost with the first channel. A mono format is
// read as ConvertFirstChannel reads it.
std::size_t ConvertDownmix(const CaptureFormat& format, const void* packet, std::size_t frames, std::int16_t* out,
                           std::size_t capacity);

// The level of one side's device stream, 0..512. Only every 16th packet is measured, so
// the main window is not flooded; a falling level drops by 16 per measurement.
class CDeviceLevelMeter {
 public:
  static constexpr int kSkippedPackets = 15;
  static constexpr int kFallPerMeasurement = 16;
  static constexpr std::size_t kSampleStride = 10;

  // Feeds one packet's converted samples; true when it was measured (`level` is then set).
  bool Feed(const std::int16_t* samples, std::size_t count, int& level);
  int Level() const { return m_level; }

 private:
  int m_level = 0;
  int m_skipped = 0;
};

}  // namespace tovik
