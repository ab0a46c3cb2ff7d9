#include "audio/engine/Mp3Frames.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace tovik {
namespace {

struct FrameHeader {
  std::uint32_t bytes = 0;
  std::uint32_t samples = 0;
  int rate = 0;
};

// Layer III only: the only layer this program writes. Free-format frames have no length in
// their header and are not accepted.
std::optional<FrameHeader> ParseHeader(const unsigned char h[4]) {
  static constexpr int kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
  static constexpr int kKbpsV1[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static constexpr int kKbpsV2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return std::nullopt;
  const int version = (h[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5, 1 reserved
  const int layer = (h[1] >> 1) & 3;    // 1 Layer III
  const int bitrateIndex = (h[2] >> 4) & 15;
  const int rateIndex = (h[2] >> 2) & 3;
  const int padding = (h[2] >> 1) & 1;
  if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return std::nullopt;
  const bool v1 = version == 3;
  FrameHeader f;
  f.rate = kRates[v1 ? 0 : (version == 2 ? 1 : 2)][rateIndex];
  const int kbps = (v1 ? kKbpsV1 : kKbpsV2)[bitrateIndex];
  f.samples = v1 ? 1152 : 576;
  f.bytes = static_cast<std::uint32_t>((v1 ? 144000 : 72000) * kbps / f.rate + padding);
  return f;
}

// A leading ID3v2 tag's whole length, 0 when there is none.
std::uint64_t Id3v2Length(const unsigned char h[10]) {
  if (h[0] != 'I' || h[1] != 'D' || h[2] != '3') return 0;
  if ((h[6] | h[7] | h[8] | h[9]) & 0x80) return 0;
  const std::uint64_t size = (std::uint64_t{h[6]} << 21) | (std::uint64_t{h[7]} << 14) | (std::uint64_t{h[8]} << 7) | h[9];
  return 10 + size + ((h[5] & 0x10) ? 10 : 0);
}

}  // namespace

std::int32_t Mp3Extent::WholeSeconds() const {
  return seconds >= 2147483647.0 ? 2147483647 : static_cast<std::int32_t>(std::llround(seconds));
}

Mp3Extent MeasureMp3(std::istream& in) {
  Mp3Extent e;
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  if (end <= 0) return e;
  e.totalBytes = static_cast<std::uint64_t>(end);
  in.seekg(0);

  std::uint64_t pos = 0;
  unsigned char head[10] = {};
  if (e.totalBytes >= 10 && in.read(reinterpret_cast<char*>(head), 10)) {
    const std::uint64_t tag = Id3v2Length(head);
    if (tag <= e.totalBytes) pos = tag;
  }
  e.wholeBytes = pos;
  bool begunFrame = false;  // what follows the last whole frame starts like a frame
  while (pos < e.totalBytes) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(pos));
    if (pos + 4 > e.totalBytes) {
      // Too short for a header: a frame was begun when its first byte is the sync's.
      begunFrame = in.read(reinterpret_cast<char*>(head), 1) && head[0] == 0xFF;
      break;
    }
    if (!in.read(reinterpret_cast<char*>(head), 4)) break;
    const auto frame = ParseHeader(head);
    if (!frame) break;
    if (pos + frame->bytes > e.totalBytes) {
      begunFrame = true;
      break;
    }
    if (e.sampleRate == 0) e.sampleRate = frame->rate;
    e.seconds += static_cast<double>(frame->samples) / frame->rate;
    ++e.frames;
    pos += frame->bytes;
    e.wholeBytes = pos;
  }
  const std::uint64_t rest = e.totalBytes - e.wholeBytes;
  e.tornTail = begunFrame && rest < kLargestMp3Frame;
  return e;
}

Mp3Extent MeasureMp3(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
  return MeasureMp3(in);
}

std::optional<Mp3Extent> MeasureAndTrimMp3File(const std::filesystem::path& file) {
  Mp3Extent e;
  {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    e = MeasureMp3(in);
  }
  // Only behind whole frames: a file without any is no recording of ours to cut.
  if (e.tornTail && e.frames > 0) {
    std::error_code ec;
    std::filesystem::resize_file(file, e.wholeBytes, ec);
    if (!ec) {
      e.totalBytes = e.wholeBytes;
      e.tornTail = false;
    }
  }
  return e;
}

}  // namespace tovik
