#pragma once
// The capture thread's loop, apart from WASAPI: wait for data (the endpoint's event, or a
// wait of about half the device period when there is none), then drain every packet that
// is waiting. A wake per packet starves on machines whose waits last a whole timer tick
// (15.6 ms), so pacing never decides how much is read. A packet flagged as following lost
// audio is preceded by silence of the lost length (from its device position), so the
// side's time line stays true.
#include <cstddef>
#include <cstdint>

namespace tovik {

enum class StreamResult { Ok, DeviceLost, Failed };
// Reopen: the endpoint the stream is on is no longer the one to capture (a new default).
enum class WaitResult { Ready, TimedOut, Stop, Reopen };

// One packet as the endpoint hands it out.
struct CapturedPacket {
  const void* data = nullptr;
  std::uint32_t frames = 0;
  bool silent = false;
  bool discontinuity = false;  // audio was lost before this packet
  bool hasPosition = false;
  std::uint64_t devicePosition = 0;  // the packet's first frame in the stream, in frames
  std::uint64_t qpcPosition = 0;     // when that frame was captured, in 100 ns units
};

// One open capture stream (the port the WASAPI adapter implements).
struct ICaptureStream {
  virtual ~ICaptureStream() = default;
  // Frames in the next packet; 0 when none is waiting.
  virtual StreamResult NextPacketSize(std::uint32_t& frames) = 0;
  virtual StreamResult GetPacket(CapturedPacket& packet) = 0;
  virtual StreamResult ReleasePacket(std::uint32_t frames) = 0;
  // Until the stream signals data, `timeoutMs` has passed, or a stop is asked for.
  virtual WaitResult Wait(unsigned timeoutMs) = 0;
};

// Where the packets go (the capture side): `data` is null for `silent` stretches.
struct IPacketSink {
  virtual ~IPacketSink() = default;
  virtual void OnPacket(const void* data, std::size_t frames, bool silent) = 0;
  // Just before a packet that carries them: its first frame's device position and capture
  // time (100 ns units), which put the side on the common clock.
  virtual void OnPacketClock(std::uint64_t devicePosition, std::uint64_t qpcPosition) {}
};

enum class CaptureEnd { Stopped, DeviceLost, Failed, Reopen };

class CCaptureLoop {
 public:
  // The longest silence put in for one loss: more is a position gone wrong.
  static constexpr std::uint64_t kMaxGapSeconds = 600;

  // `periodUs`: the device period; `eventDriven`: the stream signals each packet.
  CCaptureLoop(int rate, unsigned periodUs, bool eventDriven);

  // An event-driven stream still wakes every few periods (a loopback whose event does not
  // come, for one); otherwise about half the device period. Draining makes a longer wait
  // than asked (a timer tick) cost nothing.
  unsigned WaitMs() const { return m_waitMs; }

  // Runs until a stop, or until the stream fails or its device is lost.
  CaptureEnd Run(ICaptureStream& stream, IPacketSink& sink);
  // Reads every waiting packet once.
  StreamResult Drain(ICaptureStream& stream, IPacketSink& sink);

  std::uint64_t FramesFilled() const { return m_filled; }

 private:
  std::uint64_t Gap(const CapturedPacket& packet) const;

  int m_rate;
  unsigned m_waitMs;
  bool m_havePosition = false;
  std::uint64_t m_nextPosition = 0;  // where the next packet should start
  std::uint64_t m_filled = 0;  // silence put in for lost audio
};

}  // namespace tovik
