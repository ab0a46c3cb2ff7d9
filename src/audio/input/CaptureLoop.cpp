/*
 * Runs one capture stream's read loop against the ICaptureStream and IPacketSink ports. Run
 * alternates a full Drain with one Wait and maps a lost device, a failed stream, a stop or a
 * reopen to its CaptureEnd. Drain gets each waiting packet, puts silence before it for audio lost
 * since the last one, passes on its clock, then releases it. The expected next device position is
 * kept across Drain calls, so a gap can be measured between packets of different wakes.
 */
#include "audio/input/CaptureLoop.h"

#include <algorithm>

namespace tovik {

// A rate of zero or less falls back to 48000; the rate is used only to cap a gap.
CCaptureLoop::CCaptureLoop(int rate, unsigned periodUs, bool eventDriven) : m_rate(rate > 0 ? rate : 48000) {
  const unsigned period = std::max(periodUs, 1000u);
  // With a 10000 µs period an event-driven stream waits 40 ms and a polled one 5 ms; the 1000 µs
  // floor keeps a polled wait at 1 ms or more.
  m_waitMs = eventDriven ? 4 * period / 1000 : std::max(period / 2000, 1u);
}

CaptureEnd CCaptureLoop::Run(ICaptureStream& stream, IPacketSink& sink) {
  for (;;) {
    const StreamResult r = Drain(stream, sink);
    if (r == StreamResult::DeviceLost) return CaptureEnd::DeviceLost;
    if (r == StreamResult::Failed) return CaptureEnd::Failed;
    const WaitResult w = stream.Wait(m_waitMs);
    if (w == WaitResult::Stop) return CaptureEnd::Stopped;
    if (w == WaitResult::Reopen) return CaptureEnd::Reopen;
  }
}

StreamResult CCaptureLoop::Drain(ICaptureStream& stream, IPacketSink& sink) {
  for (;;) {
    std::uint32_t size = 0;
    StreamResult r = stream.NextPacketSize(size);
    // An error and an empty queue both end the drain; r is Ok when nothing is waiting.
    if (r != StreamResult::Ok || size == 0) return r;
    CapturedPacket packet;
    if ((r = stream.GetPacket(packet)) != StreamResult::Ok) return r;
    // Audio lost before this packet: its device position tells how much.
    const std::uint64_t gap = packet.discontinuity ? Gap(packet) : 0;
    if (gap > 0) {
      // The silence goes to the sink before the packet's own frames, so the sink sees them in time
      // order.
      sink.OnPacket(nullptr, static_cast<std::size_t>(gap), true);
      m_filled += gap;
    }
    if (packet.frames > 0) {
      // A capture time of 0 carries no clock and is not passed on.
      if (packet.hasPosition && packet.qpcPosition != 0) sink.OnPacketClock(packet.devicePosition, packet.qpcPosition);
      sink.OnPacket(packet.data, packet.frames, packet.silent || packet.data == nullptr);
    }
    // A packet without a position leaves the expected position as it was.
    if (packet.hasPosition) {
      m_havePosition = true;
      m_nextPosition = packet.devicePosition + packet.frames;
    }
    if ((r = stream.ReleasePacket(packet.frames)) != StreamResult::Ok) return r;
  }
}

std::uint64_t CCaptureLoop::Gap(const CapturedPacket& packet) const {
  if (!m_havePosition || !packet.hasPosition) return 0;
  // A position that goes backwards or repeats gives no gap.
  const std::uint64_t lost = packet.devicePosition > m_nextPosition ? packet.devicePosition - m_nextPosition : 0;
  // At 48000 Hz the cap is 28,800,000 frames.
  return std::min<std::uint64_t>(lost, kMaxGapSeconds * static_cast<unsigned>(m_rate));
}

}  // namespace tovik
