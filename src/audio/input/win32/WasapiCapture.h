#pragma once
// One endpoint captured through WASAPI in shared mode on a time-critical thread of its
// own: the microphone directly, the speaker through loopback. Each packet goes through
// the portable capture side. Stop signals the thread, joins it, and only then releases the
// COM objects, once.
#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "audio/input/CaptureSide.h"
#include "audio/input/win32/ComHolder.h"

struct IMMDeviceEnumerator;
struct IMMDevice;
struct IAudioClient;
struct IAudioCaptureClient;

namespace tovik {

class CWasapiCapture {
 public:
  enum class Kind { Mic, Loopback };
  // The endpoint ID to open; false selects the console default.
  using IdSource = std::function<bool(std::wstring& id)>;

  CWasapiCapture(Kind kind, CCaptureController& controller, IdSource id, int converterType);
  virtual ~CWasapiCapture();
  CWasapiCapture(const CWasapiCapture&) = delete;
  CWasapiCapture& operator=(const CWasapiCapture&) = delete;

  // S_OK, or the result code of the step that failed (nothing is left open then).
  HRESULT Start();
  void Stop();
  // Not capturing: never started, stopped, or its thread ended on an error.
  bool IsStopped() const { return m_stopped.load() || !m_running.load(); }

 private:
  static DWORD WINAPI ThreadMain(void* self);
  void Loop();
  HRESULT Step();
  void Release();

  Kind m_kind;
  CCaptureController& m_controller;
  IdSource m_id;
  CCaptureSide m_side;
  CComHolder<IMMDeviceEnumerator> m_enumerator;
  CComHolder<IMMDevice> m_device;
  CComHolder<IAudioClient> m_client;
  CComHolder<IAudioCaptureClient> m_capture;
  std::atomic<bool> m_stopped{true};
  std::atomic<bool> m_running{false};
  HANDLE m_semaphore = nullptr;
  HANDLE m_thread = nullptr;
  std::mutex m_packetLock;  // the loopback's packet, against a stop from the main thread
};

class CMicCapture final : public CWasapiCapture {
 public:
  CMicCapture(CCaptureController& controller, IdSource id, int converterType)
      : CWasapiCapture(Kind::Mic, controller, std::move(id), converterType) {}
};

class CLoopbackCapture final : public CWasapiCapture {
 public:
  CLoopbackCapture(CCaptureController& controller, IdSource id, int converterType)
      : CWasapiCapture(Kind::Loopback, controller, std::move(id), converterType) {}
};

}  // namespace tovik
