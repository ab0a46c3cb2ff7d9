#pragma once
// Where the remote side of a recording comes from. The speakers' loopback holds every
// sound of the machine (notifications, music, other programs) and misses a call program
// that plays to another endpoint; when the call's program is known, its own audio is taken
// instead, through process loopback (its process tree, on whatever endpoint it plays to).
// Windows documents that from build 20348; it is known to work from 19041. One call
// program (the new Teams) is known to give only zeros that way while its session shows
// sound; and a tree that is not the one playing the call (a copy or helper the choice of
// process could not see) gives nothing while the endpoint plays the call. Either way the
// recording moves to the loopback of the endpoint the program plays to, once, in the same
// file, and the user is told.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio/input/CallProcess.h"
#include "audio/input/CaptureSession.h"

namespace tovik {

enum class RemoteSourceKind { EndpointLoopback, ProcessLoopback };

struct RemoteSource {
  RemoteSourceKind kind = RemoteSourceKind::EndpointLoopback;
  std::uint32_t processId = 0;  // ProcessLoopback: the tree's root
};

inline constexpr std::uint32_t kProcessLoopbackKnownBuild = 19041;       // Windows 10 2004
inline constexpr std::uint32_t kProcessLoopbackDocumentedBuild = 20348;  // Server 2022, 11 21H2

// The process loopback of the call's program when it is known, Windows is build 19041 or
// later and has the activation call (`canActivate`); the endpoint loopback otherwise.
RemoteSource ChooseRemoteSource(const CallProcess& program, std::uint32_t windowsBuild, bool canActivate);

// Whether a process loopback is blind: it has given only all-zero samples (or nothing) for
// `blindMs` since a meter first showed sound, and the meter showed sound for at least
// `soundMs` of that time (speech has pauses; a stretch of zero samples is never a real
// call's). Two meters are watched: the program's own sessions (a blind capture of the
// right tree), and the endpoint's whole output, for a tree whose sessions show nothing
// because it is not the one that plays; the endpoint also plays other programs' sound, so
// it is given longer. Fed on the capture thread with the clock of the session.
class CBlindLoopbackWatch {
 public:
  struct Limits {
    std::uint64_t blindMs;
    std::uint64_t soundMs;
  };
  static constexpr Limits kProgramMeter{2000, 1000};
  static constexpr Limits kEndpointMeter{10000, 3000};
  // A meter's peak above this (-60 dBFS) is sound; a blind loopback's program meter shows
  // what it plays, its loopback exactly 0.
  static constexpr float kSoundPeak = 0.001f;

  explicit CBlindLoopbackWatch(std::uint64_t startMs, Limits limits = kProgramMeter)
      : m_limits(limits), m_zeroSince(startMs), m_lastReport(startMs) {}
  void OnPacket(bool allZero, std::uint64_t nowMs);
  // What the meter showed at nowMs (held until the next report).
  void OnMeterPeak(float peak, std::uint64_t nowMs);
  bool Blind(std::uint64_t nowMs) const;
  // Zeros (or nothing) for a while: only then is the program's meter worth reading.
  bool Watching(std::uint64_t nowMs) const { return nowMs >= m_zeroSince + kWatchAfterMs; }
  static constexpr std::uint64_t kWatchAfterMs = 200;

 private:
  Limits m_limits;
  std::uint64_t m_zeroSince;
  std::uint64_t m_soundMs = 0;  // sound shown since m_zeroSince
  std::optional<std::uint64_t> m_soundSince;  // the first sound shown since m_zeroSince
  std::uint64_t m_lastReport;
  bool m_lastSounding = false;
};

// A process loopback of one program (ActivateAudioInterfaceAsync on Windows).
struct IProcessLoopback {
  virtual ~IProcessLoopback() = default;
  // Opens a capture of what process `processId` and its children play. The stream gives
  // no packets while they play nothing, and fails when the process ends.
  virtual bool Open(std::uint32_t processId, OpenedStream& out) = 0;
};

// What the system shows of a program's sound apart from its process loopback. Called on
// the capture thread; may take a few milliseconds, never blocks on another thread.
struct IProgramAudio {
  virtual ~IProgramAudio() = default;
  // The highest peak of the program's audio sessions (its tree's) now; nothing when the
  // sessions cannot be read.
  virtual std::optional<float> Peak(std::uint32_t processId) = 0;
  // The render endpoint the program plays to; empty when it cannot be told.
  virtual std::wstring EndpointOf(std::uint32_t processId) = 0;
  // The peak of everything render endpoint `endpointId` plays now (its own meter, whoever
  // plays); empty id: the default endpoint the speaker side takes. Nothing when it cannot
  // be read.
  virtual std::optional<float> EndpointPeak(const std::wstring& endpointId) = 0;
};

// The remote side's endpoints as its capture session asks for them: the program's process
// loopback when that was chosen, watched for blindness (against the program's sessions and
// against the endpoint it plays to); the endpoint loopback otherwise, after a switch, and
// when the process loopback cannot be opened. One per recording.
class CRemoteSideEndpoints final : public ICaptureEndpoints {
 public:
  static constexpr std::uint64_t kMeterPollMs = 100;
  using Tell = std::function<void(const std::wstring& text)>;

  CRemoteSideEndpoints(ICaptureEndpoints& endpointLoopback, IProcessLoopback* processLoopback, IProgramAudio* audio,
                       RemoteSource source, Tell tell);
  ~CRemoteSideEndpoints() override;

  bool Open(const std::wstring& id, OpenedStream& out) override;
  bool Refused() const override { return m_endpoints.Refused(); }
  bool WaitForStop(unsigned ms) override { return m_endpoints.WaitForStop(ms); }
  std::uint64_t NowMs() override { return m_endpoints.NowMs(); }

  bool OnProcessLoopback() const { return m_source.kind == RemoteSourceKind::ProcessLoopback && !m_switched; }

  // The session's notices, less the one that repeats a switch already told.
  CCaptureSession::Notify WrapNotify(CCaptureSession::Notify inner);

  // What the notifier says when a blind process loopback is left for `endpointName`.
  static std::wstring SwitchText(const std::wstring& endpointName);

 private:
  class Watched;
  void SwitchToEndpoint();
  // The endpoint whose meter stands for the program's when its tree's sessions show nothing:
  // where its sessions play, else the one the side was asked to open (empty: the default).
  std::wstring MeteredEndpoint(const std::wstring& asked) const;

  ICaptureEndpoints& m_endpoints;
  IProcessLoopback* m_processLoopback;
  IProgramAudio* m_audio;
  RemoteSource m_source;
  Tell m_tell;
  bool m_switched = false;
  std::wstring m_switchEndpoint;  // where the program plays, found at the switch
  bool m_tellSwitch = false;      // said when the endpoint's stream opens, with its name
  bool m_switchTold = false;      // the session's next "now using" is that same news
};

}  // namespace tovik
