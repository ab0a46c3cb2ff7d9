#pragma once
// One side's capture as its thread runs it: the side's packet path behind the lock a
// packet and a format change take, and the session that keeps the side's endpoint open.
// The Windows adapter gives it a thread and WASAPI's endpoints; tests give it a model's.
#include <memory>
#include <mutex>
#include <string>

#include "audio/input/CaptureSession.h"
#include "audio/input/CaptureSide.h"

namespace tovik {

class CSideCapture {
 public:
  CSideCapture(CaptureSideId id, CCaptureController& controller, int converterType);
  ~CSideCapture();
  CSideCapture(const CSideCapture&) = delete;
  CSideCapture& operator=(const CSideCapture&) = delete;

  // A new session over `endpoints`, replacing one that has ended; its Run is the thread's.
  CCaptureSession& Begin(ICaptureEndpoints& endpoints, std::wstring chosenId, CCaptureSession::Notify notify);
  CCaptureSession* Session() { return m_session.get(); }
  CCaptureSide& Side() { return m_side; }

 private:
  class LockedSink;
  std::mutex m_lock;
  CaptureSideId m_id;
  CCaptureController& m_controller;  // its log reaches each session
  CCaptureSide m_side;
  std::unique_ptr<LockedSink> m_sink;
  std::unique_ptr<CCaptureSession> m_session;
};

}  // namespace tovik
