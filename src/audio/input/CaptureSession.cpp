#include "audio/input/CaptureSession.h"

#include <algorithm>
#include <utility>

namespace tovik {

// The stream's packets on their way to the sink, keeping the side's time line: a stream
// that takes a while to deliver its first packet (an endpoint starting up) gets silence
// for the wait, and the time the side holds is known when the stream ends or stalls.
class CCaptureSession::Timed final : public IPacketSink {
 public:
  Timed(CCaptureSession& session, int rate)
      : m_session(session), m_rate(rate), m_openedAt(session.m_endpoints.NowMs()) {}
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
  // A stream that has delivered nothing for kStallMs since its last packet (kStartMs
  // since it was opened) is as good as lost: some drivers go quiet instead of failing.
  bool Stalled() const {
    const std::uint64_t now = m_session.m_endpoints.NowMs();
    return m_started ? now > m_lastAt + kStallMs : now > m_openedAt + kStartMs;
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
  bool m_started = false;
  double m_end = 0;
  std::uint64_t m_openedAt;
  std::uint64_t m_lastAt = 0;
};

// The open stream as the loop sees it: a wait ends early with Reopen once the endpoint is
// no longer the one to capture.
class CCaptureSession::Watched final : public ICaptureStream {
 public:
  Watched(CCaptureSession& session, ICaptureStream& stream, const Timed& timed)
      : m_session(session), m_stream(stream), m_timed(timed) {}
  bool Stalled() const { return m_stalled; }
  StreamResult NextPacketSize(std::uint32_t& frames) override { return m_stream.NextPacketSize(frames); }
  StreamResult GetPacket(CapturedPacket& packet) override { return m_stream.GetPacket(packet); }
  StreamResult ReleasePacket(std::uint32_t frames) override { return m_stream.ReleasePacket(frames); }
  WaitResult Wait(unsigned timeoutMs) override {
    if (m_session.m_currentGone.load()) return WaitResult::Reopen;
    const WaitResult r = m_stream.Wait(timeoutMs);
    if (r == WaitResult::Stop) return r;
    if (m_session.m_currentGone.load()) return WaitResult::Reopen;
    if (m_timed.Stalled()) {
      m_stalled = true;
      return WaitResult::Reopen;
    }
    if (m_session.m_onDefault && m_session.m_defaultChanged.load()) return WaitResult::Reopen;
    return r;
  }

 private:
  CCaptureSession& m_session;
  ICaptureStream& m_stream;
  const Timed& m_timed;
  bool m_stalled = false;
};

std::wstring CaptureChangeText(bool microphone, const CaptureChange& change) {
  const std::wstring side = microphone ? L"Microphone" : L"Speaker";
  // Said at start-up too, when no recording runs: the text holds either way.
  if (change.kind == CaptureChange::Kind::Lost)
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

std::wstring CCaptureSession::CurrentId() const {
  std::lock_guard<std::mutex> guard(m_currentLock);
  return m_current;
}

bool CCaptureSession::OpenNext(OpenedStream& s) {
  m_defaultChanged.store(false);
  m_currentGone.store(false);
  m_onChosen = m_onDefault = false;
  ++m_opens;
  // The chosen endpoint while it lasts; once lost, the default of its kind for the rest
  // of the run.
  if (!m_chosen.empty()) {
    if (m_endpoints.Open(m_chosen, s) && s.stream) {
      m_onChosen = true;
    } else {
      m_chosen.clear();
    }
  }
  if (!m_onChosen) {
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

void CCaptureSession::GiveSilence(std::uint64_t now) {
  if (m_format.Valid() && now > m_silenceFrom) {
    const std::uint64_t scaled =
        (now - m_silenceFrom) * static_cast<std::uint64_t>(m_format.rate) + m_silenceRemainder;
    const std::uint64_t frames = scaled / 1000;
    m_silenceRemainder = scaled % 1000;
    if (frames > 0) m_sink.OnPacket(nullptr, static_cast<std::size_t>(frames), true);
  }
  m_silenceFrom = now;
}

bool CCaptureSession::WaitBeforeRetry() {
  const std::uint64_t until = m_endpoints.NowMs() + kRetryMs;
  for (;;) {
    const std::uint64_t now = m_endpoints.NowMs();
    if (now >= until) return false;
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

void CCaptureSession::Run() {
  m_silenceFrom = m_endpoints.NowMs();
  for (;;) {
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
      Tell(CaptureChange::Kind::Lost, std::wstring());
      m_sink.SetPresent(false);
      if (!m_format.Valid() && m_sink.SetFormat(SilenceFormat())) m_format = SilenceFormat();
      if (WaitBeforeRetry()) return;
      continue;
    }
    // What passed since the last stream ended is silence at the new stream's rate, given
    // when its first packet comes.
    m_silenceRemainder = 0;
    Tell(CaptureChange::Kind::MovedTo, s.name);
    m_sink.SetPresent(true);
    CCaptureLoop loop(s.format.rate, s.periodUs, s.eventDriven);
    Timed timed(*this, s.format.rate);
    Watched watched(*this, *s.stream, timed);
    const CaptureEnd end = loop.Run(watched, timed);
    s.stream.reset();
    // A stream that stalled before it failed held less than the time it was open.
    m_silenceFrom = timed.End();
    if (end == CaptureEnd::Stopped) return;
    if ((end != CaptureEnd::Reopen || watched.Stalled()) && m_onChosen) m_chosen.clear();
  }
}

}  // namespace tovik
