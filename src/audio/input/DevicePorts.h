#pragma once
// What the device-capture path asks of the rest of the program. The recording controller
// owns the recording state, the settings profile holds the side and channel mode; these
// ports keep the capture threads from reaching either directly.
#include <atomic>
#include <cstdint>

#include "audio/input/CallProcess.h"
#include "audio/input/EndpointList.h"

namespace tovik {

// Read by the capture threads on every packet, written by the main thread. No call blocks.
struct IRecordingState {
  virtual ~IRecordingState() = default;
  // 0 while no recording runs; otherwise a number that differs for every recording, so a
  // stop and a new start between two packets are still seen as a new recording.
  virtual std::uint32_t RecordingId() const = 0;
  // The running recording is paused: its stretch is left out of the file.
  virtual bool Paused() const = 0;
};

// The recording flag the main window raises for a recording and clears at its end, and the
// pause state beside it. Plain atomics: the capture threads read them without a lock.
class CChannelControl final : public IRecordingState {
 public:
  void SetRecording(bool recording) {
    if (recording) {
      std::uint32_t next = m_serial.fetch_add(1) + 1;
      if (next == 0) next = m_serial.fetch_add(1) + 1;
      m_paused.store(false);
      m_id.store(next);
    } else {
      m_id.store(0);
      m_paused.store(false);
    }
  }
  void SetPaused(bool paused) { m_paused.store(paused); }
  bool IsRecording() const { return m_id.load() != 0; }

  std::uint32_t RecordingId() const override { return m_id.load(); }
  bool Paused() const override { return m_paused.load(); }

 private:
  std::atomic<std::uint32_t> m_id{0};
  std::atomic<std::uint32_t> m_serial{0};
  std::atomic<bool> m_paused{false};
};

// The settings the capture path takes once when a recording starts. Called on a capture
// thread; the implementation must not block on the main thread.
struct IDeviceSettings {
  virtual ~IDeviceSettings() = default;
  virtual int RecordSide() const = 0;   // "recside": 0 both, 1 my side, 2 remote side
  virtual int ChannelMode() const = 0;  // "amode": 0 mono, 1 stereo, 2 joint stereo
};

// The microphone and speaker-loopback captures, each on a thread of its own (WASAPI in the
// Windows build). A side that was stopped is made again by the next StartCapture. Main
// thread; no call waits for a device to open.
struct IDeviceCaptures {
  virtual ~IDeviceCaptures() = default;
  // Starts the sides that do not run, both at once; each opens on its own thread. `program`:
  // the call's program, for the speaker side (nothing known: the endpoint's whole mix).
  virtual bool StartCapture(const CallProcess& program) = 0;
  virtual void StopLoopbackCapture() = 0;
  virtual void StopMicCapture() = 0;
  // The endpoint chosen for the side of `flow` changed: that side, if it runs, moves to it
  // without stopping; the other side is left alone.
  virtual void ChosenChanged(EndpointFlow flow) = 0;
};

// The named mutex and the status mapping an outside component may have created. The
// Win32 adapter opens kernel objects; the order of the steps is the core's.
struct IStatusMapping {
  virtual ~IStatusMapping() = default;
  virtual bool OpenMutex() = 0;                 // create or open
  virtual bool WaitMutex(unsigned timeoutMs) = 0;  // true when the mutex is now held
  virtual void ReleaseMutex() = 0;
  virtual void CloseMutex() = 0;
  virtual bool OpenView() = 0;                  // the mapping, when it exists, mapped whole
  virtual void WriteFirstByte(std::uint8_t value) = 0;
};

// Tells the outside component that the recorder runs: 1 into the first byte of its mapping,
// under its mutex. Returns false when the mapping does not exist (nothing is written).
bool WriteStatusMapping(IStatusMapping& mapping);

}  // namespace tovik
