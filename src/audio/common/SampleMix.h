#pragma once
// Two sides of 16-bit samples made one: mixed to mono, or interleaved to stereo
// (microphone left, the other side right). Both audio paths use them.
#include <cstddef>
#include <cstdint>

namespace tovik {

// out[i] = a[i] + b[i], clamped to the 16-bit range (two loud voices clip, never wrap).
void MixSaturate(std::size_t count, const std::int16_t* a, const std::int16_t* b, std::int16_t* out);
// out[2k] = left[k], out[2k+1] = right[k] while 2k < count; count is the output sample count.
void Interleave(std::size_t count, const std::int16_t* left, const std::int16_t* right, std::int16_t* out);

}  // namespace tovik
