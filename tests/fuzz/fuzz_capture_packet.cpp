// Feeds arbitrary capture formats and packets to the conversion of one device packet into
// 16-bit mono: every sample format, any channel count, odd frame counts, short output
// buffers. Each packet sits in a buffer of exactly frames * blockAlign bytes, so a read past
// it is caught; the result never exceeds the output's capacity or the frame count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/input/CapturePacket.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tovik_fuzz::Input in(data, size);
  const std::uint8_t flags = in.Take<std::uint8_t>();
  // Mostly plausible formats; with the top flag any numbers at all.
  const bool wild = (flags & 0x80) != 0;
  const int channels = wild ? in.Take<std::int16_t>() : in.Take<std::uint8_t>() % 10;
  const int rate = wild ? in.Take<std::int32_t>() : static_cast<int>(in.Take<std::uint32_t>() % 400000);
  const int blockAlign = wild ? in.Take<std::int32_t>() : in.Take<std::uint8_t>() % 72;
  const int bits = wild ? in.Take<std::int32_t>() : in.Take<std::uint8_t>() % 72;
  const std::size_t capacity = in.Take<std::uint16_t>() % 2048;
  const tovik::CaptureFormat format =
      tovik::MakeCaptureFormat((flags & 1) != 0, (flags & 2) != 0, channels, rate, blockAlign, bits);

  if (format.Valid()) {
    if (format.blockAlign <= 0 || format.channels <= 0 || format.BytesPerSample() <= 0 ||
        format.BytesPerSample() * format.channels > format.blockAlign)
      std::abort();
  }
  const std::size_t frameBytes = blockAlign > 0 ? static_cast<std::size_t>(blockAlign) : 1;
  const std::size_t frames = in.Left() / frameBytes;
  std::vector<std::uint8_t> packet(in.Rest(), in.Rest() + frames * frameBytes);
  std::vector<std::int16_t> out(capacity + 1, 0x5A5A);
  const std::size_t written =
      tovik::ConvertFirstChannel(format, packet.empty() ? nullptr : packet.data(), frames, out.data(), capacity);
  if (written > capacity || written > frames || out[capacity] != 0x5A5A) std::abort();
  if (!format.Valid() && written != 0) std::abort();

  tovik::CDeviceLevelMeter meter;
  for (int i = 0; i < 20; ++i) {
    int level = -1;
    if (meter.Feed(out.data(), written, level) && (level < 0 || level > 512)) std::abort();
  }
  return 0;
}
