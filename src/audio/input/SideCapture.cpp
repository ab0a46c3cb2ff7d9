/*
 * Wraps one capture side so that each call a capture session makes on it goes through a sink.
 * LockedSink forwards format changes, packets, clock silence and packet-clock readings to the
 * CCaptureSide while holding the shared mutex. It forwards SetPresent without taking the mutex.
 * Begin makes the session over the given endpoints with that sink and names its log after the
 * side.
 */
#include "audio/input/SideCapture.h"

#include <utility>

namespace tovik {

// Everything the session hands the side, clock readings included: drift correction lives
// on them.
class CSideCapture::LockedSink final : public ICaptureSink {
 public:
  LockedSink(CCaptureSide& side, std::mutex& lock) : m_side(side), m_lock(lock) {}
  bool SetFormat(const CaptureFormat& format) override {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_side.SetFormat(format);
  }
  void OnPacket(const void* data, std::size_t frames, bool silent) override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_side.ProcessPacket(data, frames, silent);
  }
  void OnClockSilence(std::size_t frames) override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_side.OnClockSilence(frames);
  }
  void OnPacketClock(std::uint64_t devicePosition, std::uint64_t qpcPosition) override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_side.OnPacketClock(devicePosition, qpcPosition);
  }
  void SetPresent(bool present) override { m_side.SetPresent(present); }

 private:
  CCaptureSide& m_side;
  std::mutex& m_lock;
};

// m_lock and m_side are declared before m_sink, and m_session after it. So the sink is built over
// members that already exist, and each session is destroyed before the sink it calls.
CSideCapture::CSideCapture(CaptureSideId id, CCaptureController& controller, int converterType)
    : m_id(id), m_controller(controller), m_side(id, controller, converterType), m_sink(std::make_unique<LockedSink>(m_side, m_lock)) {}

CSideCapture::~CSideCapture() = default;

CCaptureSession& CSideCapture::Begin(ICaptureEndpoints& endpoints, std::wstring chosenId,
                                     CCaptureSession::Notify notify) {
  m_session = std::make_unique<CCaptureSession>(endpoints, *m_sink, std::move(chosenId), std::move(notify));
  m_session->SetLog(m_controller.Log(), m_id == CaptureSideId::Mic ? L"microphone" : L"speaker");
  return *m_session;
}

}  // namespace tovik
