// The ducking opt-out against audio clients shaped as Windows documents them: the stream's
// ducking control is a service of the initialised client (GetService), never an interface
// of the client itself, and no service is had before Initialize. Windows 10 build 20348
// and later have the control; older Windows only the session's ducking preference.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>
#include <audioclient.h>
#include <audiopolicy.h>

#include <string>

#include "audio/input/win32/AudioApiAdditions.h"
#include "audio/input/win32/Ducking.h"

using namespace tovik;

namespace {

// Every QueryInterface here answers an unknown identifier through this, nulling the out pointer as
// COM requires on failure.
HRESULT NoInterface(void** out) {
  *out = nullptr;
  return E_NOINTERFACE;
}

// What the client was asked, and whether every reference it handed out came back.
struct Record {
  // One count shared by the client, its ducking control and its session: each AddRef adds one and
  // each Release takes one off, so zero after the client's block means every reference handed out
  // was released.
  long refs = 0;
  int initializes = 0;
  // GetService calls made while the client was not yet initialised; the test expects none.
  int servicesBeforeInitialize = 0;
  // Times the client itself was asked for the ducking control; the control must come only through
  // GetService, so the test expects none.
  int duckingByQueryInterface = 0;
  // -1 here and below means the setter was never called.
  int duckingOptions = -1;     // the last SetDuckingOptionsForCurrentStream
  int duckingPreference = -1;  // the last SetDuckingPreference
};

// Gives any interface AddRef and Release that move the shared Record's count instead of owning
// one; the models are plain members and locals and are never freed when the count reaches zero.
template <class I>
class Counted : public I {
 public:
  explicit Counted(Record& r) : m_record(r) {}
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++m_record.refs); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--m_record.refs); }

 protected:
  Record& m_record;
};

// Records the options it is given and returns the answer it was built with; an E_FAIL answer is
// what sends the code under test on to the session.
class ModelDuckingControl final : public Counted<IAudioClientDuckingControl> {
 public:
  ModelDuckingControl(Record& r, HRESULT answer) : Counted(r), m_answer(answer) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid != __uuidof(IUnknown) && riid != __uuidof(IAudioClientDuckingControl)) return NoInterface(out);
    // The reference added here must be released by whoever asked, or refs stays above zero.
    AddRef();
    *out = this;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetDuckingOptionsForCurrentStream(AUDIO_DUCKING_OPTIONS options) override {
    m_record.duckingOptions = options;
    return m_answer;
  }

 private:
  HRESULT m_answer;
};

// Handed out by GetService only as IAudioSessionControl; reaching SetDuckingPreference takes a
// QueryInterface to IAudioSessionControl2, whose added reference must be released too.
class ModelSession final : public Counted<IAudioSessionControl2> {
 public:
  using Counted::Counted;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid != __uuidof(IUnknown) && riid != __uuidof(IAudioSessionControl) && riid != __uuidof(IAudioSessionControl2))
      return NoInterface(out);
    AddRef();
    *out = static_cast<IAudioSessionControl2*>(this);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetDuckingPreference(BOOL optOut) override {
    m_record.duckingPreference = optOut ? 1 : 0;
    return S_OK;
  }
  // Methods below are not used by the test and only refuse.
  HRESULT STDMETHODCALLTYPE GetState(AudioSessionState*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDisplayName(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDisplayName(LPCWSTR, LPCGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIconPath(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetIconPath(LPCWSTR, LPCGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetGroupingParam(GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetGroupingParam(LPCGUID, LPCGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RegisterAudioSessionNotification(IAudioSessionEvents*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnregisterAudioSessionNotification(IAudioSessionEvents*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSessionIdentifier(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSessionInstanceIdentifier(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetProcessId(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsSystemSoundsSession() override { return S_FALSE; }
};

// A shared-mode client: services only once initialised; the ducking control among them
// only on Windows that has it.
class ModelClient final : public Counted<IAudioClient> {
 public:
  ModelClient(Record& r, bool duckingService, HRESULT duckingAnswer, HRESULT initializeAnswer)
      : Counted(r), m_duckingService(duckingService), m_initializeAnswer(initializeAnswer),
        m_ducking(r, duckingAnswer), m_session(r) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    // Counted before refusing, so asking the client itself for the control shows up in the record.
    if (riid == __uuidof(IAudioClientDuckingControl)) ++m_record.duckingByQueryInterface;
    if (riid != __uuidof(IUnknown) && riid != __uuidof(IAudioClient)) return NoInterface(out);
    AddRef();
    *out = this;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE mode, DWORD, REFERENCE_TIME, REFERENCE_TIME,
                                       const WAVEFORMATEX* format, LPCGUID) override {
    ++m_record.initializes;
    // A second Initialize is refused, and the test expects exactly one call, so the code under
    // test must not retry.
    if (m_initialized) return AUDCLNT_E_ALREADY_INITIALIZED;
    if (mode != AUDCLNT_SHAREMODE_SHARED || format == nullptr) return E_INVALIDARG;
    // The client counts as initialised only when its configured answer succeeds; with
    // AUDCLNT_E_UNSUPPORTED_FORMAT any later GetService would be counted as too early.
    m_initialized = SUCCEEDED(m_initializeAnswer);
    return m_initializeAnswer;
  }
  HRESULT STDMETHODCALLTYPE GetService(REFIID riid, void** out) override {
    *out = nullptr;
    if (!m_initialized) {
      ++m_record.servicesBeforeInitialize;
      return AUDCLNT_E_NOT_INITIALIZED;
    }
    // Without the service (older Windows) this falls through to E_NOINTERFACE.
    if (riid == __uuidof(IAudioClientDuckingControl) && m_duckingService) {
      m_ducking.AddRef();
      *out = static_cast<IAudioClientDuckingControl*>(&m_ducking);
      return S_OK;
    }
    // Only the IAudioSessionControl identifier is answered, not IAudioSessionControl2.
    if (riid == __uuidof(IAudioSessionControl)) {
      m_session.AddRef();
      *out = static_cast<IAudioSessionControl*>(&m_session);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX*, WAVEFORMATEX**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Start() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reset() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE) override { return E_NOTIMPL; }

 private:
  bool m_duckingService;
  HRESULT m_initializeAnswer;
  bool m_initialized = false;
  ModelDuckingControl m_ducking;
  ModelSession m_session;
};

TEST(AudioDucking, PerStreamThroughTheInitialisedClientElseTheSession) {
  struct Case {
    const char* what;
    bool duckingService;
    HRESULT duckingAnswer;
    HRESULT initializeAnswer;
    DuckingOptOut optOut;
    int duckingOptions, duckingPreference;
  };
  // The last two numbers are the expected last options and preference. In the third case the
  // control is asked and refuses, so both are set.
  const Case cases[] = {
      {"Windows 10 build 20348 and later: the stream lowers nothing", true, S_OK, S_OK, DuckingOptOut::PerStream,
       AUDIO_DUCKING_OPTIONS_DO_NOT_DUCK_OTHER_STREAMS, -1},
      {"older Windows: only the session is kept from being lowered", false, S_OK, S_OK, DuckingOptOut::Session, -1, 1},
      {"a control that refuses: the session after all", true, E_FAIL, S_OK, DuckingOptOut::Session,
       AUDIO_DUCKING_OPTIONS_DO_NOT_DUCK_OTHER_STREAMS, 1},
      {"a client that does not initialise: its failure, nothing asked", true, S_OK, AUDCLNT_E_UNSUPPORTED_FORMAT,
       DuckingOptOut::None, -1, -1},
  };
  // 16-bit stereo at 48000 Hz: block align 2 channels × 2 bytes = 4, and 48000 × 4 = 192000 bytes
  // a second.
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = 48000;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = 192000;
  for (const Case& c : cases) {
    Record record;
    {
      // The client and its members live only in this block; the checks after it read only the
      // record.
      ModelClient client(record, c.duckingService, c.duckingAnswer, c.initializeAnswer);
      // Starts at PerStream, so the cases expecting None or Session show that the call writes its
      // result.
      DuckingOptOut optOut = DuckingOptOut::PerStream;
      EXPECT_EQ(InitializeWithoutDucking(&client, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 10000000, &format, &optOut),
                c.initializeAnswer)
          << c.what;
      EXPECT_EQ(optOut, c.optOut) << c.what;
    }
    EXPECT_EQ(record.initializes, 1) << c.what;
    EXPECT_EQ(record.servicesBeforeInitialize, 0) << c.what;
    EXPECT_EQ(record.duckingByQueryInterface, 0) << c.what;
    EXPECT_EQ(record.duckingOptions, c.duckingOptions) << c.what;
    EXPECT_EQ(record.duckingPreference, c.duckingPreference) << c.what;
    // Reached only once the client is gone; a reference taken by the code under test and not
    // released leaves refs above zero.
    EXPECT_EQ(record.refs, 0) << c.what << ": every service handed out is released";
  }
  // The identifier the SDK gives the control.
  wchar_t text[40] = {};
  // StringFromGUID2 returns the characters written including the terminator; the braced form takes
  // 38, so 40 fits.
  ASSERT_GT(StringFromGUID2(__uuidof(IAudioClientDuckingControl), text, 40), 0);
  EXPECT_EQ(std::wstring(text), L"{C789D381-A28C-4168-B28F-D3A837924DC3}");
}

}  // namespace
#endif
