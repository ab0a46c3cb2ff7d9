// The capture client's calls as the portable capture loop wants them.
#include "audio/input/win32/CaptureClient.h"

namespace tovik {

// Any success code, AUDCLNT_S_BUFFER_EMPTY included, counts as Ok; only the three invalidation
// codes mean the stream is over, every other failure is Failed.
StreamResult StreamResultOf(HRESULT hr) {
  if (SUCCEEDED(hr)) return StreamResult::Ok;
  if (hr == AUDCLNT_E_DEVICE_INVALIDATED || hr == AUDCLNT_E_SERVICE_NOT_RUNNING || hr == AUDCLNT_E_RESOURCES_INVALIDATED)
    return StreamResult::DeviceLost;
  return StreamResult::Failed;
}

StreamResult NextCapturedFrames(IAudioCaptureClient* capture, std::uint32_t& frames) {
  UINT32 size = 0;
  const HRESULT hr = capture->GetNextPacketSize(&size);
  // A failed query leaves frames at 0, so the caller never acts on an unset size.
  frames = SUCCEEDED(hr) ? size : 0;
  return StreamResultOf(hr);
}

StreamResult ReadCapturedPacket(IAudioCaptureClient* capture, bool positioned, CapturedPacket& packet) {
  BYTE* data = nullptr;
  UINT32 frames = 0;
  DWORD flags = 0;
  UINT64 position = 0;
  UINT64 qpc = 0;
  const HRESULT hr = capture->GetBuffer(&data, &frames, &flags, &position, &qpc);
  // Cleared before the result is checked, so an empty buffer or a failure hands back zero frames
  // and null data, never the previous packet's fields.
  packet = CapturedPacket{};
  if (hr == AUDCLNT_S_BUFFER_EMPTY) return StreamResult::Ok;
  if (FAILED(hr)) return StreamResultOf(hr);
  packet.data = data;
  packet.frames = frames;
  packet.silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0;
  packet.discontinuity = (flags & AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY) != 0;
  if (positioned) {
    // A timestamp error leaves hasPosition false, though the raw positions are still copied.
    packet.hasPosition = (flags & AUDCLNT_BUFFERFLAGS_TIMESTAMP_ERROR) == 0;
    packet.devicePosition = position;
    packet.qpcPosition = qpc;
  }
  return StreamResult::Ok;
}

WaitResult WaitForPacketOrStop(HANDLE stop, HANDLE packetEvent, unsigned timeoutMs) {
  const HANDLE handles[2] = {stop, packetEvent};
  // Without a packet event only the stop handle is waited on, so a polled stream gets Stop or
  // TimedOut, never Ready.
  const DWORD r = WaitForMultipleObjects(packetEvent ? 2 : 1, handles, FALSE, timeoutMs);
  if (r == WAIT_OBJECT_0) return WaitResult::Stop;
  return r == WAIT_OBJECT_0 + 1 ? WaitResult::Ready : WaitResult::TimedOut;
}

}  // namespace tovik
