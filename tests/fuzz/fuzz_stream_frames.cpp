// Feeds one connection's bytes to the frame reassembly and the stream level meter in reads
// of fuzzer-chosen sizes, as TCP may hand them over. Every byte must come out in order in
// whole 320-byte frames, the remainder must wait, and the level must stay in 0..512.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/input/FrameAssembler.h"
#include "audio/input/StreamLevelMeter.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tovik_fuzz::Input in(data, size);
  // The first bytes choose the read sizes; the rest is the stream.
  const std::size_t cuts = in.Take<std::uint8_t>() % 32 + 1;
  std::vector<std::size_t> reads;
  bool moves = false;
  for (std::size_t i = 0; i < cuts; ++i) {
    reads.push_back(in.Take<std::uint16_t>() % 2000);  // empty reads included
    moves = moves || reads.back() > 0;
  }
  if (!moves) reads.push_back(1);
  const std::uint8_t* stream = in.Rest();
  const std::size_t length = in.Left();

  tovik::CFrameAssembler assembler;
  tovik::CStreamLevelMeter meter;
  std::vector<std::uint8_t> out;
  std::size_t at = 0;
  for (std::size_t i = 0; at < length; ++i) {
    const std::size_t want = reads[i % reads.size()];
    const std::size_t n = want < length - at ? want : length - at;
    // Each read in a buffer of its own size, so reading past it is caught.
    std::vector<std::uint8_t> chunk(stream + at, stream + at + n);
    int level = -1;
    if (meter.Feed(chunk.data(), chunk.size(), level) && (level < 0 || level > 512)) std::abort();
    assembler.Append(chunk.data(), chunk.size(), [&](const std::uint8_t* frame) {
      out.insert(out.end(), frame, frame + tovik::kStreamFrameBytes);
    });
    at += n;
  }
  const std::size_t whole = at - at % tovik::kStreamFrameBytes;
  if (out.size() != whole || assembler.Pending() != at % tovik::kStreamFrameBytes) std::abort();
  if (whole > 0 && std::memcmp(out.data(), stream, whole) != 0) std::abort();
  if (meter.Level() < 0 || meter.Level() > 512) std::abort();
  return 0;
}
