#pragma once
// Measures an MP3 stream by walking its frame headers, without decoding: how many whole
// frames it holds, how long they play and where the last whole frame ends. A file whose
// writer died mid-write may end in part of a frame; that piece is no audio and is cut off,
// as the writer itself does after a failed write.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>

namespace tovik {

struct Mp3Extent {
  std::uint64_t frames = 0;
  double seconds = 0;            // playing time of the whole frames
  std::uint64_t wholeBytes = 0;  // where the last whole frame ends (a leading tag included)
  std::uint64_t totalBytes = 0;  // the stream's length
  int sampleRate = 0;            // of the first frame; 0 when there is none
  // The bytes after the last whole frame are the start of a frame that never finished: a
  // frame header (or its first byte) whose frame the stream ends inside. Other trailing data
  // is not called torn.
  bool tornTail = false;

  // Whole seconds, rounded to the nearest.
  std::int32_t WholeSeconds() const;
};

// The largest MPEG audio Layer III frame: 320 kbit/s at 32000 Hz with padding.
constexpr std::uint64_t kLargestMp3Frame = 1441;

Mp3Extent MeasureMp3(std::istream& in);
Mp3Extent MeasureMp3(const std::uint8_t* data, std::size_t size);

// Measures the file and, when it ends in a torn frame behind whole ones, cuts it back to its
// last whole frame.
// Nothing when the file cannot be read.
std::optional<Mp3Extent> MeasureAndTrimMp3File(const std::filesystem::path& file);

}  // namespace tovik
