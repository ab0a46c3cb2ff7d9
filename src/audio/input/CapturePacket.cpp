/*
 * Sorts a shared-mode capture format by its container size and turns one packet's interleaved
 * frames into 16-bit mono, from the first channel or from all of them, then measures the result's
 * level. Integer samples are cut to their top 16 bits byte by byte, and float samples go through
 * FloatToPcm16. CDeviceLevelMeter keeps its level and its skip count from packet to packet, so
 * each stream needs its own meter.
 */
#include "audio/input/CapturePacket.h"

#include <cmath>
#include <cstring>

namespace tovik {

bool CaptureFormat::Valid() const {
  // A frame may be padded beyond channels × sample width but never shorter, so every channel's
  // bytes lie inside the frame.
  return kind != SampleKind::Unsupported && channels > 0 && rate > 0 && blockAlign >= channels * BytesPerSample();
}

int CaptureFormat::BytesPerSample() const {
  switch (kind) {
    case SampleKind::Float32: return 4;
    case SampleKind::Int16: return 2;
    case SampleKind::Int24: return 3;
    case SampleKind::Int32: return 4;
    default: return 0;
  }
}

CaptureFormat MakeCaptureFormat(bool isFloat, bool isPcm, int channels, int rate, int blockAlign, int bitsPerSample) {
  CaptureFormat f{SampleKind::Unsupported, channels, rate, blockAlign, bitsPerSample};
  // Stereo with blockAlign 8 gives a 4-byte container: Float32 when float, Int32 when PCM, even at
  // bitsPerSample 24.
  const int container = channels > 0 ? blockAlign / channels : 0;
  // A float format in any other container, or a tag that is neither float nor PCM, stays
  // Unsupported.
  if (isFloat && container == 4) {
    f.kind = SampleKind::Float32;
  } else if (isPcm) {
    switch (container) {
      case 2: f.kind = SampleKind::Int16; break;
      case 3: f.kind = SampleKind::Int24; break;
      case 4: f.kind = SampleKind::Int32; break;
      default: break;
    }
  }
  return f;
}

std::int16_t FloatToPcm16(float value) {
  if (std::isnan(value)) return 0;
  if (value > 1.0f) return 32767;
  if (value < -1.0f) return -32768;
  // Truncation is toward zero, and -1.0 gives -32767; only values below -1.0 give -32768.
  return static_cast<std::int16_t>(value * 32767.0f);
}

std::size_t ConvertFirstChannel(const CaptureFormat& format, const void* packet, std::size_t frames,
                                std::int16_t* out, std::size_t capacity) {
  if (!format.Valid() || packet == nullptr || out == nullptr) return 0;
  // Frames beyond `capacity` are dropped; the return value tells the caller how many were written.
  const std::size_t n = frames < capacity ? frames : capacity;
  const auto* bytes = static_cast<const unsigned char*>(packet);
  const std::size_t step = static_cast<std::size_t>(format.blockAlign);
  // Samples are little-endian and need not be aligned in the packet, so each is assembled
  // from its bytes.
  switch (format.kind) {
    case SampleKind::Float32:
      for (std::size_t i = 0; i < n; ++i) {
        float v;
        std::memcpy(&v, bytes + i * step, sizeof v);
        out[i] = FloatToPcm16(v);
      }
      break;
    case SampleKind::Int16:
      for (std::size_t i = 0; i < n; ++i) {
        const unsigned char* p = bytes + i * step;
        out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
      }
      break;
    case SampleKind::Int24:
      // The top 16 of the 24 bits.
      for (std::size_t i = 0; i < n; ++i) {
        const unsigned char* p = bytes + i * step;
        // Byte 0, the lowest of the three, is dropped.
        out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[1] | (p[2] << 8)));
      }
      break;
    case SampleKind::Int32:
      for (std::size_t i = 0; i < n; ++i) {
        const unsigned char* p = bytes + i * step;
        // The low two bytes are dropped.
        out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[2] | (p[3] << 8)));
      }
      break;
    // Valid already rejects Unsupported before this switch.
    default: return 0;
  }
  return n;
}

namespace {

// One integer sample's top 16 bits, as ConvertFirstChannel reads them.
int TopBits(SampleKind kind, const unsigned char* p) {
  switch (kind) {
    case SampleKind::Int16: return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
    case SampleKind::Int24: return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[1] | (p[2] << 8)));
    case SampleKind::Int32: return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[2] | (p[3] << 8)));
    default: return 0;
  }
}

}  // namespace

std::size_t ConvertDownmix(const CaptureFormat& format, const void* packet, std::size_t frames, std::int16_t* out,
                           std::size_t capacity) {
  // A mono format skips the halving, so its level is not cut in half.
  if (format.channels == 1) return ConvertFirstChannel(format, packet, frames, out, capacity);
  if (!format.Valid() || packet == nullptr || out == nullptr) return 0;
  const std::size_t n = frames < capacity ? frames : capacity;
  const auto* bytes = static_cast<const unsigned char*>(packet);
  const std::size_t step = static_cast<std::size_t>(format.blockAlign);
  const std::size_t width = static_cast<std::size_t>(format.BytesPerSample());
  const auto channels = static_cast<std::size_t>(format.channels);
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char* frame = bytes + i * step;
    if (format.kind == SampleKind::Float32) {
      float sum = 0;
      for (std::size_t c = 0; c < channels; ++c) {
        float v;
        std::memcpy(&v, frame + c * width, sizeof v);
        // A NaN channel is left out, and the other channels are still summed.
        if (!std::isnan(v)) sum += v;
      }
      // Stereo 0.6 and 0.6 gives 0.6; six channels at 1.0 give 3.0, which is clamped to 32767.
      out[i] = FloatToPcm16(sum * 0.5f);
    } else {
      int sum = 0;
      for (std::size_t c = 0; c < channels; ++c) sum += TopBits(format.kind, frame + c * width);
      // Integer division rounds toward zero; with more than two channels the halved sum can exceed
      // 16 bits (four at 32767 give 65534), hence the clamp.
      sum /= 2;
      out[i] = static_cast<std::int16_t>(sum > 32767 ? 32767 : (sum < -32768 ? -32768 : sum));
    }
  }
  return n;
}

bool CDeviceLevelMeter::Feed(const std::int16_t* samples, std::size_t count, int& level) {
  // Packets 1 to 15 only count up; the 16th is measured and resets the count.
  if (m_skipped < kSkippedPackets) {
    ++m_skipped;
    return false;
  }
  int peak = 0;
  for (std::size_t i = 0; i < count; i += kSampleStride) {
    // Every 10th sample is read, and the shift maps 0..32768 onto 0..512.
    const int v = std::abs(static_cast<int>(samples[i])) >> 6;
    // A sample above the stored value replaces it with three quarters of itself: 400 stores 300,
    // and a later 350 still stores 263.
    if (v > peak) peak = v - v / 4;
  }
  if (peak < m_level) {
    // A level of 100 with a new peak of 40 becomes 84; it stops at 0.
    peak = m_level - kFallPerMeasurement;
    if (peak < 0) peak = 0;
  }
  m_level = peak;
  m_skipped = 0;
  level = m_level;
  return true;
}

}  // namespace tovik
