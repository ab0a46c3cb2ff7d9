#pragma once
// The player's port to a shared-mode render stream (WASAPI's IAudioClient with its render
// client, event-driven), apart from Windows: the Win32 adapter implements it, the tests a
// model of it.
#include <cstdint>
#include <memory>

namespace tovik {

enum class RenderResult { Ok, DeviceLost, Failed };
enum class RenderWait { Ready, TimedOut, Woken };
enum class RenderSampleKind { Float32, Int16 };

struct RenderFormat {
  int rate = 48000;
  int channels = 2;
  RenderSampleKind kind = RenderSampleKind::Float32;
};

struct IRenderStream {
  virtual ~IRenderStream() = default;
  virtual std::uint32_t BufferFrames() const = 0;
  // Frames queued and not yet played.
  virtual RenderResult Padding(std::uint32_t& frames) = 0;
  virtual RenderResult GetBuffer(std::uint32_t frames, void*& data) = 0;
  virtual RenderResult ReleaseBuffer(std::uint32_t frames) = 0;
  virtual RenderResult Start() = 0;
  // Stops playing; what is queued stays for a Start.
  virtual RenderResult Stop() = 0;
  // Drops what is queued (a stopped stream only).
  virtual RenderResult Reset() = 0;
  // Until the stream wants more, `timeoutMs` has passed, or the endpoints' Wake came.
  virtual RenderWait Wait(unsigned timeoutMs) = 0;
};

struct OpenedRender {
  std::unique_ptr<IRenderStream> stream;
  RenderFormat format;
};

struct IRenderEndpoints {
  virtual ~IRenderEndpoints() = default;
  // A stream on the default render endpoint, stopped and empty.
  virtual bool OpenDefault(OpenedRender& out) = 0;
  // True once after the default render endpoint changed (the next open takes the new one).
  virtual bool DefaultChanged() = 0;
  // With no stream open: until `timeoutMs` has passed or a Wake came.
  virtual void WaitWithoutStream(unsigned timeoutMs) = 0;
  // From any thread: the stream's or this wait ends now (a command came).
  virtual void Wake() = 0;
};

}  // namespace tovik
