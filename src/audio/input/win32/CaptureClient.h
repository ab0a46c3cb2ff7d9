#pragma once
// What an endpoint's stream and a program's process-loopback stream read alike from their
// IAudioCaptureClient: the next packet's size, the packet with its flags, its release, and
// what a failed call means to the capture loop.
#include <windows.h>

#include <audioclient.h>

#include <cstdint>

#include "audio/input/CaptureLoop.h"

namespace tovik {

// The device is gone, or the audio service or engine restarted: the stream is over
// (a process loopback's program has ended, for one). Anything else failed.
StreamResult StreamResultOf(HRESULT hr);

StreamResult NextCapturedFrames(IAudioCaptureClient* capture, std::uint32_t& frames);

// GetBuffer into the loop's packet (an empty packet when none waits). `positioned`: the
// packet's device position counts the stream's own time line; a process loopback's counts
// only what the program played, so its time line is the session clock instead.
StreamResult ReadCapturedPacket(IAudioCaptureClient* capture, bool positioned, CapturedPacket& packet);

// Waits for the stop event or, when there is one (an event-driven stream), the packet event.
WaitResult WaitForPacketOrStop(HANDLE stop, HANDLE packetEvent, unsigned timeoutMs);

}  // namespace tovik
