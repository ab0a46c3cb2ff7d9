#include "audio/input/RemoteSource.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tovik {

RemoteSource ChooseRemoteSource(const CallProcess& program, std::uint32_t windowsBuild, bool canActivate) {
  RemoteSource out;
  if (program.Known() && canActivate && windowsBuild >= kProcessLoopbackKnownBuild) {
    out.kind = RemoteSourceKind::ProcessLoopback;
    out.processId = program.processId;
  }
  return out;
}

void CBlindLoopbackWatch::OnPacket(bool allZero, std::uint64_t nowMs) {
  if (allZero) return;
  m_zeroSince = nowMs;
  m_soundMs = 0;
  m_soundSince.reset();
}

void CBlindLoopbackWatch::OnMeterPeak(float peak, std::uint64_t nowMs) {
  // The meter's last answer holds until this one: sound shown in between, counted from
  // the start of the zeros at the earliest.
  const std::uint64_t from = std::max(m_lastReport, m_zeroSince);
  if (m_lastSounding && nowMs > from) m_soundMs += nowMs - from;
  m_lastSounding = peak > kSoundPeak;
  if (m_lastSounding && !m_soundSince) m_soundSince = nowMs;
  m_lastReport = nowMs;
}

bool CBlindLoopbackWatch::Blind(std::uint64_t nowMs) const {
  return m_soundSince && nowMs >= *m_soundSince + m_limits.blindMs && m_soundMs >= m_limits.soundMs;
}

namespace {

bool AllZero(const CapturedPacket& p, int blockAlign) {
  if (p.silent || p.data == nullptr) return true;
  // +0.0 and integer 0 are all-zero bytes; a real signal never is, for a whole packet.
  const auto* bytes = static_cast<const unsigned char*>(p.data);
  const std::size_t n = static_cast<std::size_t>(p.frames) * static_cast<std::size_t>(blockAlign);
  for (std::size_t i = 0; i < n; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

}  // namespace

// The process loopback's stream as the session sees it: each packet is looked at for
// zeros, and while there are only zeros the program's meter and its endpoint's are read; a
// blind stream asks to be reopened, which the endpoints answer with the endpoint loopback.
class CRemoteSideEndpoints::Watched final : public ICaptureStream {
 public:
  Watched(CRemoteSideEndpoints& owner, std::unique_ptr<ICaptureStream> inner, int blockAlign, std::wstring endpoint)
      : m_owner(owner), m_inner(std::move(inner)), m_blockAlign(blockAlign), m_endpoint(std::move(endpoint)),
        m_program(owner.NowMs(), CBlindLoopbackWatch::kProgramMeter),
        m_endpointWatch(owner.NowMs(), CBlindLoopbackWatch::kEndpointMeter), m_nextPoll(owner.NowMs()) {}
  StreamResult NextPacketSize(std::uint32_t& frames) override { return m_inner->NextPacketSize(frames); }
  StreamResult GetPacket(CapturedPacket& packet) override {
    const StreamResult r = m_inner->GetPacket(packet);
    if (r == StreamResult::Ok) {
      const bool zero = AllZero(packet, m_blockAlign);
      const std::uint64_t now = m_owner.NowMs();
      m_program.OnPacket(zero, now);
      m_endpointWatch.OnPacket(zero, now);
    }
    return r;
  }
  StreamResult ReleasePacket(std::uint32_t frames) override { return m_inner->ReleasePacket(frames); }
  WaitResult Wait(unsigned timeoutMs) override {
    const std::uint64_t now = m_owner.NowMs();
    IProgramAudio* audio = m_owner.m_audio;
    if (audio && m_program.Watching(now) && now >= m_nextPoll) {
      m_nextPoll = now + kMeterPollMs;
      if (const std::optional<float> peak = audio->Peak(m_owner.m_source.processId)) m_program.OnMeterPeak(*peak, now);
      if (const std::optional<float> peak = audio->EndpointPeak(m_endpoint)) m_endpointWatch.OnMeterPeak(*peak, now);
      if (m_program.Blind(now) || m_endpointWatch.Blind(now)) {
        m_owner.SwitchToEndpoint();
        return WaitResult::Reopen;
      }
    }
    return m_inner->Wait(timeoutMs);
  }

 private:
  CRemoteSideEndpoints& m_owner;
  std::unique_ptr<ICaptureStream> m_inner;
  int m_blockAlign;
  std::wstring m_endpoint;  // whose meter stands for the program's sound
  CBlindLoopbackWatch m_program;
  CBlindLoopbackWatch m_endpointWatch;
  std::uint64_t m_nextPoll;
};

CRemoteSideEndpoints::CRemoteSideEndpoints(ICaptureEndpoints& endpointLoopback, IProcessLoopback* processLoopback,
                                           IProgramAudio* audio, RemoteSource source, Tell tell)
    : m_endpoints(endpointLoopback), m_processLoopback(processLoopback), m_audio(audio), m_source(source),
      m_tell(std::move(tell)) {
  if (!m_processLoopback) m_source.kind = RemoteSourceKind::EndpointLoopback;
}

CRemoteSideEndpoints::~CRemoteSideEndpoints() = default;

CCaptureSession::Notify CRemoteSideEndpoints::WrapNotify(CCaptureSession::Notify inner) {
  return [this, inner = std::move(inner)](const CaptureChange& change) {
    // The switch was told in its own words; the session's "now using" would say it twice.
    if (change.kind == CaptureChange::Kind::MovedTo && m_switchTold) {
      m_switchTold = false;
      return;
    }
    if (inner) inner(change);
  };
}

std::wstring CRemoteSideEndpoints::SwitchText(const std::wstring& endpointName) {
  return L"The call program's own sound came through silent: the remote side is now recorded from " +
         (endpointName.empty() ? std::wstring(L"the speakers") : endpointName);
}

std::wstring CRemoteSideEndpoints::MeteredEndpoint(const std::wstring& asked) const {
  const std::wstring playsTo = m_audio ? m_audio->EndpointOf(m_source.processId) : std::wstring();
  return playsTo.empty() ? asked : playsTo;
}

void CRemoteSideEndpoints::SwitchToEndpoint() {
  if (m_switched) return;
  m_switched = true;
  m_tellSwitch = true;
  if (m_audio) m_switchEndpoint = m_audio->EndpointOf(m_source.processId);
}

bool CRemoteSideEndpoints::Open(const std::wstring& id, OpenedStream& out) {
  if (OnProcessLoopback()) {
    // Whatever endpoint is chosen for the speakers: the program's audio is on its own.
    if (m_processLoopback->Open(m_source.processId, out) && out.stream) {
      out.stream = std::make_unique<Watched>(*this, std::move(out.stream), out.format.blockAlign, MeteredEndpoint(id));
      out.quietGaps = true;
      return true;
    }
    // Gone with its process, or refused: the endpoint loopback as without a program.
    out = OpenedStream{};
    m_switched = true;
  }
  // After a switch, the endpoint the program plays to (as the session asks, when that
  // is unknown or cannot be opened).
  const bool opened = (m_switched && !m_switchEndpoint.empty() && m_endpoints.Open(m_switchEndpoint, out)) ||
                      (out = OpenedStream{}, m_endpoints.Open(id, out));
  if (!opened) return false;
  if (m_tellSwitch) {
    m_tellSwitch = false;
    m_switchTold = true;
    if (m_tell) m_tell(SwitchText(out.name));
  }
  return true;
}

}  // namespace tovik
