#pragma once
// One capture side kept going while devices come and go. The side captures the endpoint
// chosen for it, or the default of its kind. A chosen endpoint whose stream ends (lost, a
// format change, a stall) is opened again first; the default stands in only while the
// chosen one cannot be opened (tried again every few seconds) or opens but delivers nothing
// (opened again beside the default now and then, and taken back once it delivers). A
// default endpoint is followed when the default changes, and while no endpoint can be
// opened the side gets silence and another try every second. A stream that fails, before
// or after its first packet, is reopened at once the first time and then less and less
// often; a new default or the chosen endpoint back is opened at once. Every change reaches the
// user once. The recording's time line never breaks: the time between two streams, and
// the time without any, is given as silence, measured on a clock that does not run while
// the machine sleeps and never longer than the loop's longest gap.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "audio/input/CaptureLoop.h"
#include "audio/input/CapturePacket.h"
#include "base/Log.h"
#include "base/ThreadCheck.h"

namespace tovik {

// Where a side's audio goes: its format first, then its packets.
struct ICaptureSink : IPacketSink {
  // False for a format that cannot be read.
  virtual bool SetFormat(const CaptureFormat& format) = 0;
  // Whether an endpoint is open: the silence given meanwhile stands for no audio at all.
  virtual void SetPresent(bool present) = 0;
  // Silence for time without a stream, at the format's nominal rate on the machine's clock
  // (not the device's frames).
  virtual void OnClockSilence(std::size_t frames) { OnPacket(nullptr, frames, true); }
};

struct OpenedStream {
  std::unique_ptr<ICaptureStream> stream;
  CaptureFormat format;
  unsigned periodUs = 10000;
  bool eventDriven = false;
  std::wstring id;
  std::wstring name;  // as the user knows it
  // No packets while the source plays nothing (a process loopback): a pause is no stall,
  // and the side's time line is kept on the clock meanwhile.
  bool quietGaps = false;
};

// The endpoints as a capture thread asks for them (the WASAPI adapter implements it).
struct ICaptureEndpoints {
  virtual ~ICaptureEndpoints() = default;
  // Opens endpoint `id`, or with an empty id the default of this side's kind; false when it
  // cannot be opened.
  virtual bool Open(const std::wstring& id, OpenedStream& out) = 0;
  // The last Open failed because Windows refused access (E_ACCESSDENIED: microphone access
  // is off for desktop programs).
  virtual bool Refused() const { return false; }
  // Waits up to `ms` for a stop request; true when one came.
  virtual bool WaitForStop(unsigned ms) = 0;
  // A steady clock that stands still while the machine sleeps: no stream runs then, and
  // the time is no part of the call.
  virtual std::uint64_t NowMs() = 0;
};

// What the user is told about a side.
struct CaptureChange {
  // Refused: Windows denied the side its endpoint (privacy settings); it stays silent.
  // Remark: news of the side's source told in its own words (`name`), such as a blind
  // process loopback left for the endpoint's.
  enum class Kind { MovedTo, Lost, Refused, Remark };
  Kind kind = Kind::Lost;
  std::wstring name;  // the endpoint now captured (MovedTo); the words (Remark)
};

// What the user is told, in the notifier: which side moved to which endpoint, that it has
// none (and records silence meanwhile), or that Windows refused it and where to allow it.
std::wstring CaptureChangeText(bool microphone, const CaptureChange& change);

class CCaptureSession {
 public:
  static constexpr unsigned kRetryMs = 1000;
  // Without an endpoint the side still gets its silence in steps about as long as a few
  // packets: the mixer pairs it with the other side as it comes, and a whole second at
  // once would not fit its queue.
  static constexpr unsigned kSilenceStepMs = 50;
  // A stream without a packet this long is given up and reopened; a new one may take
  // longer to start (Wine's take up to about 2 s on a busy machine).
  static constexpr unsigned kStallMs = 1000;
  static constexpr unsigned kStartMs = 5000;
  // While the default stands in for a chosen endpoint that cannot be opened (another
  // program holds it in exclusive mode, say), the chosen one is tried this often.
  static constexpr unsigned kChosenRetryMs = 3000;
  // Streams that fail one after another are opened again after 0 s, 1 s, 2 s, 4 s, then
  // every 8 s. A stream that ran this long shows the endpoint works: its failure starts
  // the count afresh (a format change, a Bluetooth profile switch, a default change).
  static constexpr unsigned kBackOffMaxMs = 8000;
  static constexpr unsigned kRanWellMs = 10000;
  // A chosen endpoint that opened and gave nothing is opened beside the default after this
  // long, then after twice as long each time, up to kQuietRetryMaxMs; each try waits
  // kStartMs for a packet.
  static constexpr unsigned kQuietRetryMs = 30000;
  static constexpr unsigned kQuietRetryMaxMs = 120000;
  // A side never opened before gets its silence in this format.
  static CaptureFormat SilenceFormat() { return {SampleKind::Float32, 1, 32000, 4, 32}; }
  using Notify = std::function<void(const CaptureChange&)>;

  // `chosenId`: the endpoint chosen for this side, empty for the default.
  CCaptureSession(ICaptureEndpoints& endpoints, ICaptureSink& sink, std::wstring chosenId, Notify notify);

  // From the endpoint-notification thread: they only raise flags, which the capture thread
  // acts on at its next wake.
  // `newId`: the new default of this side's kind and role (empty: there is none now).
  void OnDefaultChanged(const std::wstring& newId);
  void OnEndpointGone(const std::wstring& id);
  // An endpoint became active (plugged in again, enabled): the chosen one is taken back.
  void OnEndpointActive(const std::wstring& id);
  // From the UI thread: another endpoint was chosen for this side (empty: the default of its
  // kind). The capture thread reopens on it at its next wake; the side's time line goes on,
  // the time between the two streams given as silence. The same choice again changes nothing.
  void ChangeChosen(const std::wstring& id);

  // The program's log: each stream opened (endpoint, format), each end (why), a side
  // without an endpoint, and the audio lost counted per minute, not per packet. `side`
  // names the side in its lines. Set before Run.
  void SetLog(ILog* log, std::wstring side) {
    m_log = log;
    m_logSide = std::move(side);
  }

  // Called once, on the capture thread, after the first try to open an endpoint.
  void SetOpenedHook(std::function<void()> hook) { m_opened = std::move(hook); }

  // The capture thread's body; returns when a stop is asked for.
  void Run();

  std::wstring CurrentId() const;  // tests
  int Opens() const { return m_opens.load(); }

 private:
  class Watched;
  class Timed;
  // How the chosen endpoint stands: tried first; tried every kChosenRetryMs while it cannot
  // be opened; opened beside the default now and then (and taken back once that stream
  // delivers, or Windows reports it active), after it opened and gave nothing.
  enum class Chosen { Try, Unopenable, Quiet };
  static constexpr unsigned QuietRetryMs(unsigned tries) {
    return tries >= 2 ? kQuietRetryMaxMs : std::min(kQuietRetryMs << tries, kQuietRetryMaxMs);
  }

  bool OpenNext(OpenedStream& s);
  // On the default with a chosen endpoint that could not be opened, or that gave nothing:
  // true when it opens now, or its stream opened beside the default delivers (held for the
  // next OpenNext).
  bool ChosenBack();
  void GiveSilence(std::uint64_t until);
  // Silence for `ms`, cut short by a new default or the endpoint gone or back; true: a stop
  // came.
  bool WaitBeforeRetry(unsigned ms = kRetryMs);
  void Tell(CaptureChange::Kind kind, const std::wstring& name);
  void Log(const std::wstring& text) { LogLine(m_log, L"capture " + m_logSide + L": " + text); }
  // A packet after lost audio; the count is written once a minute has passed since the
  // first loss of the minute (and when the stream ends).
  static constexpr std::uint64_t kLossMinuteMs = 60000;
  void CountLoss();
  void LogLossesWhenDue();
  void LogLosses();

  ICaptureEndpoints& m_endpoints;
  ICaptureSink& m_sink;
  std::wstring m_chosen;  // the capture thread's; written under m_currentLock, read there by the others
  std::wstring m_newChosen;  // ChangeChosen's, under m_currentLock, taken by OpenNext
  std::atomic<bool> m_chosenChanged{false};
  Notify m_notify;
  std::function<void()> m_opened;
  bool m_onChosen = false;
  bool m_onDefault = false;
  Chosen m_chosenState = Chosen::Try;  // the capture thread's
  CThreadCheck m_captureThread;       // bound as Run begins
  std::atomic<bool> m_chosenActive{false};  // reported active while not captured
  std::uint64_t m_nextChosenTry = 0;
  unsigned m_quietTries = 0;      // tries since the chosen endpoint last delivered
  std::uint64_t m_probeUntil = 0;  // while Quiet: when the stream opened beside the default is let go
  // Opened by ChosenBack, taken by OpenNext; while Quiet, the stream opened beside the
  // default to see whether it delivers.
  OpenedStream m_chosenStream;
  mutable std::mutex m_currentLock;  // the notification thread compares against it
  std::wstring m_current;  // the endpoint the stream is open on, while one is
  std::atomic<bool> m_defaultChanged{false};
  std::atomic<bool> m_currentGone{false};
  std::atomic<int> m_opens{0};
  CaptureFormat m_format;  // what the sink was last given
  std::uint64_t m_silenceFrom = 0;  // since when the side has had nothing
  std::uint64_t m_silenceRemainder = 0;  // ms x rate not yet a whole frame
  bool m_told = false;
  CaptureChange::Kind m_lastKind = CaptureChange::Kind::Lost;
  std::wstring m_lastName;
  ILog* m_log = nullptr;
  std::wstring m_logSide;
  std::uint64_t m_lossesFrom = 0;  // when the first loss of the counted minute came
  unsigned m_losses = 0;
};

}  // namespace tovik
