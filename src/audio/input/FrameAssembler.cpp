/*
 * Tops up the held partial frame, taking no more than the room left, so m_pending never passes
 * kStreamFrameBytes.
 */
#include "audio/input/FrameAssembler.h"

#include <algorithm>
#include <cstring>

namespace tovik {

std::size_t CFrameAssembler::Fill(const std::uint8_t* data, std::size_t size) {
  const std::size_t take = std::min(size, kStreamFrameBytes - m_pending);
  if (take > 0) std::memcpy(m_partial.data() + m_pending, data, take);
  m_pending += take;
  return take;
}

}  // namespace tovik
