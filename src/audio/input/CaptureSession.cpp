#include "audio/input/CaptureSession.h"

#include <algorithm>
#include <utility>

#include "audio/input/SilentSide.h"

namespace tovik {

// The stream's packets on their way to the sink, keeping the side's time line: a stream
// that takes a while to deliver its first packet (an endpoint starting up) gets silence
// for the wait, and the time the side holds is known when the stream ends or stalls.
class CCaptureSession::Timed final : public IPacketSink {
 public:
  Timed(CCaptureSession& session, int rate, bool quietGaps)
      : m_session(session), m_rate(rate), m_quietGaps(quietGaps), m_openedAt(session.m_endpoints.NowMs()) {}
  void OnPacket(const void* data, std::size_t frames, bool silent) override {
    const double ms = 1000.0 * static_cast<double>(frames) / m_rate;
    if (!m_started) {
      m_started = true;
      const double now = static_cast<double>(m_session.m_endpoints.NowMs());
      m_end = std::max(now - ms, static_cast<double>(m_session.m_silenceFrom));
      m_session.GiveSilence(static_cast<std::uint64_t>(m_end));
    }
    m_session.m_sink.OnPacket(data, frames, silent);
    m_end += ms;
    m_lastAt = m_session.m_endpoints.NowMs();
  }
  void OnPacketClock(std::uint64_t devicePosition, std::uint64_t qpcPosition) override {
    m_session.m_sink.OnPacketClock(devicePosition, qpcPosition);
  }
  bool Started() const { return m_started; }
  // A stream that has delivered nothing for kStallMs since its last packet (kStartMs
  // since it was opened) is as good as lost: some drivers go quiet instead of failing.
  bool Stalled() const {
    if (m_quietGaps) return false;
    const std::uint64_t now = m_session.m_endpoints.NowMs();
    return m_started ? now > m_lastAt + kStallMs : now > m_openedAt + kStartMs;
  }
  // A source quiet since its last packet: the side gets silence up to `until` meanwhile.
  void FillQuiet(std::uint64_t until) {
    if (!m_quietGaps || !m_started || static_cast<double>(until) <= m_end) return;
    m_session.m_silenceFrom = static_cast<std::uint64_t>(m_end);
    m_session.GiveSilence(until);
    m_end = static_cast<double>(until);
  }
  // Where the side's audio ends, in the endpoints' clock: no later than now.
  std::uint64_t End() const {
    const std::uint64_t now = m_session.m_endpoints.NowMs();
    if (!m_started) return m_session.m_silenceFrom;
    return std::min(now, static_cast<std::uint64_t>(m_end));
  }

 private:
  CCaptureSession& m_session;
  int m_rate;
  bool m_quietGaps;
  bool m_started = false;
  double m_end = 0;
  std::uint64_t m_openedAt;
  std::uint64_t m_lastAt = 0;
};

// The open stream as the loop sees it: a wait ends early with Reopen once the endpoint is
// no longer the one to capture.
class CCaptureSession::Watched final : public ICaptureStream {
 public:
  Watched(CCaptureSession& session, ICaptureStream& stream, Timed& timed, unsigned periodUs)
      : m_session(session), m_stream(stream), m_timed(timed), m_periodMs(std::max(periodUs / 1000, 1u)) {}
  bool Stalled() const { return m_stalled; }
  StreamResult NextPacketSize(std::uint32_t& frames) override { return m_stream.NextPacketSize(frames); }
  StreamResult GetPacket(CapturedPacket& packet) override {
    const StreamResult r = m_stream.GetPacket(packet);
    if (r == StreamResult::Ok && packet.discontinuity) m_session.CountLoss();
    return r;
  }
  StreamResult ReleasePacket(std::uint32_t frames) override { return m_stream.ReleasePacket(frames); }
  // The loop waits right after draining: a stream is called stalled only when nothing was
  // waiting for it then, so a wait that lasted long (a thread held up) is not a stall.
  WaitResult Wait(unsigned timeoutMs) override {
    if (m_session.m_currentGone.load() || m_session.m_chosenChanged.load()) return WaitResult::Reopen;
    if (m_timed.Stalled()) {
      m_stalled = true;
      return WaitResult::Reopen;
    }
    m_session.LogLossesWhenDue();
    // Until the first packet the side keeps pace in silence, short of the packet that may
    // be about to come: the other side is paired with it meanwhile (a loopback with nothing
    // playing may not deliver for seconds).
    const std::uint64_t now = m_session.m_endpoints.NowMs();
    if (!m_timed.Started() && now > m_session.m_silenceFrom + m_periodMs) m_session.GiveSilence(now - m_periodMs);
    if (now > m_periodMs) m_timed.FillQuiet(now - m_periodMs);
    if (m_session.m_onDefault && m_session.ChosenBack()) return WaitResult::Reopen;
    const WaitResult r = m_stream.Wait(timeoutMs);
    if (r == WaitResult::Stop) return r;
    if (m_session.m_currentGone.load()) return WaitResult::Reopen;
    if (m_session.m_onDefault && m_session.m_defaultChanged.load()) return WaitResult::Reopen;
    if (m_session.m_chosenChanged.load()) return WaitResult::Reopen;
    return r;
  }

 private:
  CCaptureSession& m_session;
  ICaptureStream& m_stream;
  Timed& m_timed;
  unsigned m_periodMs;
  bool m_stalled = false;
};

std::wstring CaptureChangeText(bool microphone, const CaptureChange& change) {
  const std::wstring side = microphone ? L"Microphone" : L"Speaker";
  if (change.kind == CaptureChange::Kind::Refused && microphone) return kMicrophoneRefusedText;
  if (change.kind == CaptureChange::Kind::Remark) return change.name;
  // Said while the options show the devices too, when no recording runs: the text holds
  // either way.
  if (change.kind != CaptureChange::Kind::MovedTo)
    return microphone ? L"No microphone to record from: your side stays silent until one is back"
                      : L"No speaker to record from: the remote side stays silent until one is back";
  return side + L": now using " + (change.name.empty() ? std::wstring(L"the default device") : change.name);
}

CCaptureSession::CCaptureSession(ICaptureEndpoints& endpoints, ICaptureSink& sink, std::wstring chosenId, Notify notify)
    : m_endpoints(endpoints), m_sink(sink), m_chosen(std::move(chosenId)), m_notify(std::move(notify)) {}

void CCaptureSession::OnDefaultChanged(const std::wstring& newId) {
  // Windows reports the same default again for each role; an unchanged one is no reason
  // to reopen.
  std::lock_guard<std::mutex> guard(m_currentLock);
  if (m_current.empty() || newId != m_current) m_defaultChanged.store(true);
}

void CCaptureSession::OnEndpointGone(const std::wstring& id) {
  std::lock_guard<std::mutex> guard(m_currentLock);
  if (!m_current.empty() && id == m_current) m_currentGone.store(true);
}

void CCaptureSession::OnEndpointActive(const std::wstring& id) {
  std::lock_guard<std::mutex> guard(m_currentLock);
  if (!m_chosen.empty() && id == m_chosen) m_chosenActive.store(true);
}

void CCaptureSession::ChangeChosen(const std::wstring& id) {
  std::lock_guard<std::mutex> guard(m_currentLock);
  // Put back before the thread took it (a choice undone): nothing to reopen.
  if (id == m_chosen) {
    m_chosenChanged.store(false);
    return;
  }
  m_newChosen = id;
  m_chosenChanged.store(true);
}

std::wstring CCaptureSession::CurrentId() const {
  std::lock_guard<std::mutex> guard(m_currentLock);
  return m_current;
}

bool CCaptureSession::OpenNext(OpenedStream& s) {
  m_captureThread.Check("CCaptureSession::OpenNext: capture thread only");
  m_defaultChanged.store(false);
  m_currentGone.store(false);
  m_onChosen = m_onDefault = false;
  ++m_opens;
  if (m_chosenActive.exchange(false)) m_chosenState = Chosen::Try;
  bool chosenAnew = false;
  {
    // Under the lock: a choice undone meanwhile clears the flag with it.
    std::lock_guard<std::mutex> guard(m_currentLock);
    if (m_chosenChanged.exchange(false)) {
      m_chosen = m_newChosen;
      chosenAnew = true;
    }
  }
  if (chosenAnew) {
    // The user's own choice: tried first whatever the last one did, and no news to tell.
    m_chosenState = Chosen::Try;
    m_chosenStream = OpenedStream{};
    m_told = false;
  }
  // A quiet chosen endpoint's stream that has not delivered yet is no stream to record.
  if (m_chosenStream.stream && m_chosenState == Chosen::Quiet) m_chosenStream = OpenedStream{};
  if (m_chosenStream.stream) {
    s = std::move(m_chosenStream);
    m_chosenStream = OpenedStream{};
    m_onChosen = true;
  } else if (!m_chosen.empty() && (m_chosenState != Chosen::Quiet || m_endpoints.NowMs() >= m_nextChosenTry)) {
    if (m_endpoints.Open(m_chosen, s) && s.stream) {
      m_onChosen = true;
    } else {
      s = OpenedStream{};
      m_chosenState = Chosen::Unopenable;
      m_nextChosenTry = m_endpoints.NowMs() + kChosenRetryMs;
    }
  }
  if (m_onChosen) {
    m_chosenState = Chosen::Try;
  } else {
    if (!m_endpoints.Open(std::wstring(), s) || !s.stream) return false;
    m_onDefault = true;
  }
  if (!m_sink.SetFormat(s.format)) {
    s.stream.reset();
    if (m_format.Valid()) m_sink.SetFormat(m_format);  // the silence goes on as it was
    return false;
  }
  m_format = s.format;
  std::lock_guard<std::mutex> guard(m_currentLock);
  m_current = s.id;
  return true;
}

bool CCaptureSession::ChosenBack() {
  if (m_chosen.empty()) return false;
  if (m_chosenActive.load()) return true;  // OpenNext tries it first
  if (m_chosenState == Chosen::Quiet) {
    // It opened and gave nothing, and Windows says nothing of a device that stays active:
    // it is opened again beside the default now and then, and taken back once that stream
    // delivers; the default records meanwhile.
    const std::uint64_t now = m_endpoints.NowMs();
    if (m_chosenStream.stream) {
      std::uint32_t frames = 0;
      const StreamResult r = m_chosenStream.stream->NextPacketSize(frames);
      if (r == StreamResult::Ok && frames > 0) {
        m_chosenState = Chosen::Try;
        return true;
      }
      if (r != StreamResult::Ok || now >= m_probeUntil) {
        Log(L"\"" + m_chosenStream.name + L"\" (chosen) still gives nothing; tried again in " +
            std::to_wstring((m_nextChosenTry - now + 999) / 1000) + L" s");
        m_chosenStream = OpenedStream{};
      }
      return false;
    }
    if (now < m_nextChosenTry) return false;
    OpenedStream s;
    if (m_endpoints.Open(m_chosen, s) && s.stream) m_chosenStream = std::move(s);
    m_probeUntil = now + kStartMs;
    m_nextChosenTry = m_probeUntil + QuietRetryMs(m_quietTries++);
    return false;
  }
  if (m_chosenState != Chosen::Unopenable || m_endpoints.NowMs() < m_nextChosenTry) return false;
  OpenedStream s;
  if (m_endpoints.Open(m_chosen, s) && s.stream) {
    m_chosenStream = std::move(s);
    return true;
  }
  m_nextChosenTry = m_endpoints.NowMs() + kChosenRetryMs;
  return false;
}

void CCaptureSession::GiveSilence(std::uint64_t now) {
  if (m_format.Valid() && now > m_silenceFrom) {
    // Capped as the loop caps a loss: more is a clock gone wrong, not a call.
    const std::uint64_t ms = std::min<std::uint64_t>(now - m_silenceFrom, CCaptureLoop::kMaxGapSeconds * 1000);
    const std::uint64_t scaled = ms * static_cast<std::uint64_t>(m_format.rate) + m_silenceRemainder;
    const std::uint64_t frames = scaled / 1000;
    m_silenceRemainder = scaled % 1000;
    if (frames > 0) m_sink.OnClockSilence(static_cast<std::size_t>(frames));
  }
  m_silenceFrom = now;
}

bool CCaptureSession::WaitBeforeRetry(unsigned ms) {
  const std::uint64_t until = m_endpoints.NowMs() + ms;
  for (;;) {
    const std::uint64_t now = m_endpoints.NowMs();
    if (now >= until) return false;
    // A new default, the chosen endpoint back or this one gone: the next open may work.
    if (m_defaultChanged.load() || m_chosenActive.load() || m_currentGone.load()) return false;
    const bool stop = m_endpoints.WaitForStop(static_cast<unsigned>(std::min<std::uint64_t>(kSilenceStepMs, until - now)));
    GiveSilence(m_endpoints.NowMs());
    if (stop) return true;
  }
}

void CCaptureSession::Tell(CaptureChange::Kind kind, const std::wstring& name) {
  // Once per change: a stream reopened on the same endpoint is no news.
  if (m_told && kind == m_lastKind && name == m_lastName) return;
  const bool first = !m_told;
  m_told = true;
  m_lastKind = kind;
  m_lastName = name;
  // The first endpoint of the run is what the user expects; only a lost side is news then.
  if (first && kind == CaptureChange::Kind::MovedTo) return;
  if (m_notify) m_notify(CaptureChange{kind, name});
}

void CCaptureSession::CountLoss() {
  if (!m_log) return;
  LogLossesWhenDue();
  if (m_losses == 0) m_lossesFrom = m_endpoints.NowMs();
  ++m_losses;
}

void CCaptureSession::LogLossesWhenDue() {
  if (m_losses > 0 && m_endpoints.NowMs() >= m_lossesFrom + kLossMinuteMs) LogLosses();
}

void CCaptureSession::LogLosses() {
  if (m_losses == 0) return;
  const std::uint64_t ms = std::min<std::uint64_t>(m_endpoints.NowMs() - m_lossesFrom, kLossMinuteMs);
  Log(std::to_wstring(m_losses) + L" discontinuities (audio lost) in " + std::to_wstring((ms + 999) / 1000) + L" s");
  m_losses = 0;
}

namespace {
std::wstring FormatText(const CaptureFormat& f) {
  const wchar_t* kind = f.kind == SampleKind::Float32 ? L"float" : f.kind == SampleKind::Unsupported ? L"unsupported" : L"integer";
  return std::to_wstring(f.rate) + L" Hz, " + std::to_wstring(f.channels) + L" ch, " +
         std::to_wstring(f.bitsPerSample) + L"-bit " + kind;
}

const wchar_t* EndText(CaptureEnd end, bool stalled) {
  switch (end) {
    case CaptureEnd::Stopped: return L"stopped";
    case CaptureEnd::DeviceLost: return L"lost (device invalidated)";
    case CaptureEnd::Failed: return L"lost (stream failed)";
    case CaptureEnd::Reopen: return stalled ? L"stalled (no packets), reopening" : L"moving (endpoint changed)";
  }
  return L"ended";
}
}  // namespace

void CCaptureSession::Run() {
  m_captureThread.Bind();
  m_silenceFrom = m_endpoints.NowMs();
  // Streams that failed one after another, none running well in between.
  unsigned failures = 0;
  unsigned retryMs = 0;
  for (;;) {
    // A failing stream is not opened again and again at once: an endpoint that fails on
    // each open, or right after its first packet, would keep this time-critical thread busy
    // (and fill the log).
    if (retryMs > 0 && m_format.Valid() && WaitBeforeRetry(retryMs)) return;
    retryMs = 0;
    OpenedStream s;
    const bool opened = OpenNext(s);
    if (m_opened) {
      m_opened();
      m_opened = nullptr;
    }
    if (!opened) {
      {
        std::lock_guard<std::mutex> guard(m_currentLock);
        m_current.clear();
      }
      const CaptureChange::Kind kind = m_endpoints.Refused() ? CaptureChange::Kind::Refused : CaptureChange::Kind::Lost;
      if (!m_told || m_lastKind != kind)
        Log(kind == CaptureChange::Kind::Refused ? L"Windows refused the endpoint (access denied); silent, retrying"
                                                 : L"no endpoint could be opened; silent, retrying");
      Tell(kind, std::wstring());
      m_sink.SetPresent(false);
      if (!m_format.Valid() && m_sink.SetFormat(SilenceFormat())) m_format = SilenceFormat();
      if (WaitBeforeRetry()) return;
      continue;
    }
    // What passed since the last stream ended is silence at the new stream's rate, given
    // when its first packet comes.
    m_silenceRemainder = 0;
    Log(std::wstring(m_opens.load() > 1 ? L"reopened \"" : L"opened \"") + s.name + L"\" (" +
        (m_onChosen ? L"chosen" : L"default") + L"), " + FormatText(s.format));
    Tell(CaptureChange::Kind::MovedTo, s.name);
    m_sink.SetPresent(true);
    CCaptureLoop loop(s.format.rate, s.periodUs, s.eventDriven);
    Timed timed(*this, s.format.rate, s.quietGaps);
    Watched watched(*this, *s.stream, timed, s.periodUs);
    const std::uint64_t openedAt = m_endpoints.NowMs();
    const CaptureEnd end = loop.Run(watched, timed);
    s.stream.reset();
    LogLosses();
    Log(std::wstring(L"\"") + s.name + L"\" " + EndText(end, watched.Stalled()));
    // A stream that stalled before it failed held less than the time it was open.
    m_silenceFrom = timed.End();
    if (end == CaptureEnd::Stopped) return;
    if (m_onChosen && timed.Started()) m_quietTries = 0;
    // Moved (a new default, the chosen endpoint back, this one gone): opened again at once.
    const bool failed = end != CaptureEnd::Reopen || watched.Stalled();
    if (!failed) {
      failures = 0;
      continue;
    }
    if (m_onChosen && !timed.Started()) {
      // It opens but gives nothing: the default stands in at once, and the chosen one is
      // tried again beside it after a while.
      m_chosenState = Chosen::Quiet;
      m_nextChosenTry = m_endpoints.NowMs() + QuietRetryMs(m_quietTries++);
      failures = 0;
      continue;
    }
    if (timed.Started() && m_endpoints.NowMs() >= openedAt + kRanWellMs) failures = 0;
    // 0 the first time: one failure is usually an endpoint changing under the stream.
    retryMs = failures == 0 ? 0 : failures >= 4 ? kBackOffMaxMs : std::min(1000u << (failures - 1), kBackOffMaxMs);
    ++failures;
  }
}

}  // namespace tovik
