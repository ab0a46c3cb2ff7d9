#pragma once
// A model of a WASAPI shared-mode capture stream, as Windows documents it, on a virtual
// clock: the engine fills a 1 s buffer by the device's own clock (its rate off by `ppm`),
// one device period per packet; a packet carries its device position and capture time;
// a buffer left unread past its length loses its oldest packets and the next packet says
// so (data discontinuity); a loopback delivers nothing while nothing plays, unless a
// stream of silence is kept playing on its endpoint (then silent packets); a removed
// device fails every call from then on; timed waits end on the next timer tick, and an
// event-driven stream is signalled as each packet completes. Packets hold 16-bit samples whose
// value follows the device position, so a reader can tell a lost or repeated frame.
// Beside that, what Windows documents of life on a laptop: a sleep (no stream runs, the
// interrupt time without the time asleep stands still, QPC goes on), timestamps that scatter
// and a crystal that wanders, packets flagged AUDCLNT_BUFFERFLAGS_TIMESTAMP_ERROR, a first
// packet flagged as a discontinuity, a format change (the stream fails with
// AUDCLNT_E_DEVICE_INVALIDATED and the endpoint opens again in the new format), another
// program holding the endpoint in exclusive mode (AUDCLNT_E_DEVICE_IN_USE), a stream that
// opens and fails at once or right after its first packet, a device that opens but delivers
// nothing for a while, a loopback whose event never comes (before Windows 10 1703), a
// keep-alive render stream that cannot be opened, and more than one channel; a source that
// gives only zeros for a while (muted), a faint but real one, and an endpoint Windows
// refuses (microphone access off).
#ifdef _WIN32
#include <windows.h>
#endif
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/input/CaptureLoop.h"
#include "audio/input/CaptureSession.h"
#include "audio/input/RemoteSource.h"
#include "model_events.h"

namespace tovik_test {

constexpr std::int64_t kMsNs = 1000000;
constexpr std::int64_t kSecondNs = 1000 * kMsNs;
constexpr std::int64_t kWindowsTickNs = 15625000;  // 1/64 s

// The sample at device position `pos`: never 0, so silence shows.
inline std::int16_t ModelSample(std::uint64_t pos) { return static_cast<std::int16_t>(pos % 32000 + 1); }

struct ModelDevice {
  std::wstring id;
  bool render = false;  // a render endpoint, captured through loopback
  int rate = 48000;
  double ppm = 0;  // the device clock against the machine's
  unsigned periodUs = 10000;
  std::int64_t removedAt = -1;  // from then on every call on its streams fails
  std::int64_t stallAt = -1;    // from then on its streams deliver nothing (a failing driver)
  std::int64_t startDelay = 0;  // a new stream's first frame comes this long after its start
  // A render endpoint plays only in these [from, to) stretches; empty: always.
  std::vector<std::pair<std::int64_t, std::int64_t>> playing;
  double wanderPpm = 0;  // the crystal's wander around `ppm`, a sine of this amplitude
  double wanderPeriodS = 3600;
  // Each timestamp late by up to this much: a stamp is taken when the engine gets to the
  // packet, never before its capture (Wine's come 0-10 ms late above a steady floor), so one
  // stamp can come earlier than the one before.
  std::int64_t jitterNs = 0;
  // A starting stream's stamps run ahead as if the device were this many ppm fast for
  // `stampWanderS` seconds, then come back as fast (Wine's, at the start of a stream).
  double stampWanderPpm = 0;
  double stampWanderS = 0;
  int timestampErrorEvery = 0;  // every Nth packet carries no position
  bool firstDiscontinuity = false;
  std::int64_t formatChangeAt = -1;  // streams fail then; later ones open at `newRate`
  int newRate = 0;
  std::int64_t exclusiveFrom = -1, exclusiveTo = -1;  // another program holds it in between
  bool failsAtOnce = false;   // every stream fails before its first packet
  bool failsAfterFirstPacket = false;  // every stream fails once its first packet is read
  std::int64_t silentUntil = -1;  // its streams open but deliver nothing before then (a device still waking)
  bool noEvents = false;      // an event-driven stream whose event never comes
  bool keepAliveFails = false;  // a render endpoint's keep-alive stream cannot be opened
  int channels = 1;
  unsigned voiceChannels = 1;  // which channels carry the samples (the others silence)
  // Muted at the source (a headset's switch, a muted PulseAudio source, microphone access
  // off): in these [from, to) stretches every sample is 0, flags as usual.
  std::vector<std::pair<std::int64_t, std::int64_t>> zeros;
  bool quiet = false;     // the samples are a faint noise of +-1 (a real, very low level)
  bool refused = false;   // Windows refuses it: opening fails with E_ACCESSDENIED
  // A process loopback that gives all-zero samples while its program plays (as the new
  // Teams' does), its session's meter showing the sound all the same.
  bool blind = false;
  // What it captures, as a function of the real time in seconds (none: the position pattern).
  std::function<std::int16_t(double)> signal;

  int RateAt(std::int64_t t) const { return formatChangeAt >= 0 && t >= formatChangeAt && newRate > 0 ? newRate : rate; }
  bool HeldAt(std::int64_t t) const { return exclusiveFrom >= 0 && t >= exclusiveFrom && t < exclusiveTo; }

  bool ZeroAt(std::int64_t t) const {
    for (const auto& z : zeros)
      if (t >= z.first && t < z.second) return true;
    return false;
  }
  bool PlaysAt(std::int64_t t) const {
    if (playing.empty()) return true;
    for (const auto& p : playing)
      if (t >= p.first && t < p.second) return true;
    return false;
  }
};

// The machine: its clock, its timer tick, and when the capture thread is asked to stop.
struct ModelClock : ModelEvents {
  std::int64_t tickNs = kWindowsTickNs;  // 0: exact waits (as Wine)
  std::int64_t stopAt = INT64_MAX;
  long long wakes = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> sleeps;  // [from, to): the machine asleep
  // Set when several capture threads share the clock: a wait goes through it.
  std::function<void(std::int64_t)> waitHook;

  // The machine sleeps from `at` for `ns`: the clock jumps, and nothing runs meanwhile.
  void Sleep(std::int64_t at, std::int64_t ns) {
    sleeps.push_back({at, at + ns});
    At(at, [this, at, ns] { now = std::max(now, at + ns); });
  }
  // Time asleep within [from, to).
  std::int64_t AsleepBetween(std::int64_t from, std::int64_t to) const {
    std::int64_t out = 0;
    for (const auto& s : sleeps) out += std::max<std::int64_t>(0, std::min(to, s.second) - std::max(from, s.first));
    return out;
  }
  // QueryUnbiasedInterruptTime: without the time asleep.
  std::int64_t Unbiased() const { return now - AsleepBetween(0, now); }
  // A thread waits until `t`.
  void WaitTo(std::int64_t t) {
    if (waitHook) {
      waitHook(t);
    } else {
      AdvanceTo(t);
    }
  }


  // A timed wait of `ns` ends on the first tick at or after its end.
  std::int64_t TimedWaitEnd(std::int64_t ns) const {
    const std::int64_t end = now + std::max<std::int64_t>(ns, 1);
    return tickNs > 0 ? (end + tickNs - 1) / tickNs * tickNs : end;
  }
};

class ModelStream final : public tovik::ICaptureStream {
 public:
  // `device` must outlive the stream: a removal shows through it. `keepAlive`: silence is
  // played on a render endpoint while it is captured.
  ModelStream(ModelClock& clock, const ModelDevice& device, bool eventDriven, bool keepAlive = false,
              std::size_t bufferMs = 1000)
      : m_clock(clock), m_device(device), m_event(eventDriven && !device.noEvents), m_keepAlive(keepAlive),
        m_start(clock.now), m_rate(device.RateAt(clock.now)) {
    m_periodFrames = static_cast<std::uint64_t>(m_rate) * device.periodUs / 1000000;
    m_bufferPackets = static_cast<std::uint64_t>(m_rate) * bufferMs / 1000 / m_periodFrames;
    m_failAt = INT64_MAX;
    if (device.formatChangeAt > m_start) m_failAt = device.formatChangeAt;
    if (device.exclusiveFrom > m_start) m_failAt = std::min(m_failAt, device.exclusiveFrom);
  }
  int Rate() const { return m_rate; }

  ~ModelStream() override {
    if (m_registry != nullptr && *m_registry == this) *m_registry = nullptr;
    if (m_lostTotal != nullptr) *m_lostTotal += LostFrames();
  }
  // `*slot` points here until the stream goes, which adds what it lost to `*lost`.
  void Register(ModelStream** slot, std::uint64_t* lost) {
    m_registry = slot;
    m_lostTotal = lost;
    *slot = this;
  }

  std::uint64_t PeriodFrames() const { return m_periodFrames; }
  // Frames the device has captured by `t`.
  std::uint64_t FramesAt(std::int64_t t) const {
    if (m_device.stallAt >= 0) t = std::min(t, m_device.stallAt);
    const std::int64_t first = First();
    if (t <= first) return 0;
    return static_cast<std::uint64_t>(std::floor(DeviceFrames(t)));
  }
  // The device's own count at `t`: its time awake, on its crystal.
  double DeviceFrames(std::int64_t t) const {
    const std::int64_t first = First();
    const double awake = static_cast<double>(t - first - m_clock.AsleepBetween(first, t)) / 1e9;
    double seconds = awake * (1.0 + m_device.ppm * 1e-6);
    if (m_device.wanderPpm != 0) {
      const double w = 2 * 3.14159265358979 / m_device.wanderPeriodS;
      seconds += m_device.wanderPpm * 1e-6 * (1 - std::cos(w * awake)) / w;
    }
    return seconds * m_rate;
  }
  std::uint64_t FramesNow() const { return FramesAt(m_clock.now); }
  std::uint64_t LostFrames() const { return m_lostPackets * m_periodFrames; }
  std::uint64_t SkippedFrames() const { return m_skippedPackets * m_periodFrames; }
  std::uint64_t SilentFrames() const { return m_silentPackets * m_periodFrames; }
  // The end of the last packet read, in device frames.
  std::uint64_t ReadEnd() const { return m_read * m_periodFrames; }
  // When the last frame read was captured: the side's place in real time.
  std::int64_t ReadEndTime() const { return TimeOfFrame(ReadEnd()); }
  long long Calls() const { return m_calls; }

  tovik::StreamResult NextPacketSize(std::uint32_t& frames) override {
    frames = 0;
    if (Gone()) return tovik::StreamResult::DeviceLost;
    Update();
    if (m_read < Completed()) frames = static_cast<std::uint32_t>(m_periodFrames);
    return tovik::StreamResult::Ok;
  }

  tovik::StreamResult GetPacket(tovik::CapturedPacket& packet) override {
    if (Gone()) return tovik::StreamResult::DeviceLost;
    Update();
    if (m_read >= Completed()) return tovik::StreamResult::Failed;  // AUDCLNT_S_BUFFER_EMPTY asked as data
    const std::uint64_t pos = m_read * m_periodFrames;
    const auto channels = static_cast<std::uint64_t>(m_device.channels);
    m_data.assign(m_periodFrames * channels, 0);
    const bool zeroed = m_device.blind || m_device.ZeroAt(TimeOfFrame(pos));
    // A signal of real time: frame i was captured i device periods after the packet's first.
    const double first = m_device.signal ? static_cast<double>(TimeOfFrame(pos)) / 1e9 : 0;
    const double step = 1.0 / (m_rate * (1.0 + m_device.ppm * 1e-6));
    for (std::uint64_t i = 0; i < m_periodFrames && !zeroed; ++i) {
      const std::int16_t v = m_device.signal ? m_device.signal(first + static_cast<double>(i) * step)
                             : m_device.quiet ? static_cast<std::int16_t>((pos + i) % 2 ? 1 : -1)
                                              : ModelSample(pos + i);
      for (std::uint64_t c = 0; c < channels; ++c)
        if (m_device.voiceChannels & (1u << c)) m_data[i * channels + c] = v;
    }
    packet = {};
    packet.data = m_data.data();
    packet.frames = static_cast<std::uint32_t>(m_periodFrames);
    packet.discontinuity = m_discontinuity || (m_read == 0 && m_device.firstDiscontinuity);
    packet.silent = m_device.render && !m_device.PlaysAt(TimeOfFrame(pos));
    if (packet.silent) ++m_silentPackets;
    ++m_packets;
    packet.hasPosition = m_device.timestampErrorEvery <= 0 || m_packets % m_device.timestampErrorEvery != 0;
    if (packet.hasPosition) {
      packet.devicePosition = pos;
      std::int64_t stamp = TimeOfFrame(pos);
      if (m_device.stampWanderPpm != 0) {
        const double t = static_cast<double>(stamp - m_start) / 1e9;
        const double w = m_device.stampWanderS;
        const double ahead = t < w ? t : std::max(0.0, 2 * w - t);
        stamp += static_cast<std::int64_t>(m_device.stampWanderPpm * 1e-6 * ahead * 1e9);
      }
      if (m_device.jitterNs > 0) {
        m_jitter = m_jitter * 6364136223846793005ull + 1442695040888963407ull;
        stamp += static_cast<std::int64_t>((m_jitter >> 33) % static_cast<std::uint64_t>(m_device.jitterNs + 1));
      }
      packet.qpcPosition = static_cast<std::uint64_t>(std::max<std::int64_t>(stamp, 100) / 100);
    }
    m_discontinuity = false;
    m_held = true;
    return tovik::StreamResult::Ok;
  }

  tovik::StreamResult ReleasePacket(std::uint32_t frames) override {
    if (Gone()) return tovik::StreamResult::DeviceLost;
    if (!m_held || frames != m_periodFrames) return tovik::StreamResult::Failed;  // AUDCLNT_E_INVALID_SIZE
    m_held = false;
    ++m_read;
    return tovik::StreamResult::Ok;
  }

  tovik::WaitResult Wait(unsigned timeoutMs) override {
    if (m_clock.now >= m_clock.stopAt) return tovik::WaitResult::Stop;
    std::int64_t wake = m_clock.TimedWaitEnd(static_cast<std::int64_t>(timeoutMs) * kMsNs);
    bool signalled = false;
    if (m_event) {
      const std::int64_t next = TimeOfFrame((Completed() + 1) * m_periodFrames);
      if (next <= wake) {
        wake = std::max(next, m_clock.now);
        signalled = true;
      }
    }
    if (wake >= m_clock.stopAt) {
      m_clock.AdvanceTo(m_clock.stopAt);
      return tovik::WaitResult::Stop;
    }
    m_clock.WaitTo(wake);
    ++m_clock.wakes;
    return signalled ? tovik::WaitResult::Ready : tovik::WaitResult::TimedOut;
  }

 private:
  std::uint64_t Completed() const { return FramesNow() / m_periodFrames; }
  // The first time the device has captured `frame` frames.
  std::int64_t TimeOfFrame(std::uint64_t frame) const {
    const std::int64_t first = First();
    if (frame == 0) return first;
    if (m_device.stallAt >= 0 && FramesAt(m_device.stallAt) < frame) return INT64_MAX / 2;  // never
    const double speed = m_rate * (1.0 + m_device.ppm * 1e-6) / 1e9;  // frames per ns, about
    auto guess = first + static_cast<std::int64_t>(std::ceil(static_cast<double>(frame) / speed));
    for (int i = 0; i < 4; ++i) {
      const double off = static_cast<double>(frame) - DeviceFrames(guess);
      if (std::fabs(off) < 0.5) break;
      guess += static_cast<std::int64_t>(off / speed);
    }
    // Bracketed from the guess, then halved: a sleep makes the count flat for a while.
    std::int64_t hi = std::max(guess, first + 1), step = 1;
    while (FramesAt(hi) < frame) {
      hi += step;
      step *= 2;
    }
    std::int64_t lo = hi - 1;
    step = 1;
    while (lo > first && FramesAt(lo) >= frame) {
      hi = lo;
      lo = std::max(first, lo - step);
      step *= 2;
    }
    while (hi - lo > 1) {
      const std::int64_t mid = lo + (hi - lo) / 2;
      (FramesAt(mid) >= frame ? hi : lo) = mid;
    }
    return hi;
  }
  // When the stream's first frame is captured.
  std::int64_t First() const { return std::max(m_start + m_device.startDelay, m_device.silentUntil); }
  bool Gone() {
    ++m_calls;
    if (m_device.failsAtOnce || m_clock.now >= m_failAt) return true;
    if (m_device.failsAfterFirstPacket && m_read > 0) return true;
    return m_device.removedAt >= 0 && m_clock.now >= m_device.removedAt;
  }
  // The engine's side: what the buffer no longer holds is lost; a silent render endpoint's
  // packets never reach it.
  void Update() {
    if (m_held) return;
    const std::uint64_t completed = Completed();
    if (completed - m_read > m_bufferPackets) {
      const std::uint64_t first = completed - m_bufferPackets;
      m_lostPackets += first - m_read;
      m_read = first;
      m_discontinuity = true;
    }
    while (m_device.render && !m_keepAlive && m_read < completed &&
           !m_device.PlaysAt(TimeOfFrame(m_read * m_periodFrames))) {
      ++m_read;
      ++m_skippedPackets;
    }
  }

  ModelClock& m_clock;
  const ModelDevice& m_device;
  bool m_event;
  bool m_keepAlive;
  std::int64_t m_start;
  ModelStream** m_registry = nullptr;
  std::uint64_t* m_lostTotal = nullptr;
  int m_rate;
  std::int64_t m_failAt;
  std::uint64_t m_packets = 0;
  std::uint64_t m_jitter = 88172645463325252ull;
  std::uint64_t m_periodFrames = 0;
  std::uint64_t m_bufferPackets = 0;
  std::uint64_t m_read = 0;  // packets read or lost
  std::uint64_t m_lostPackets = 0;
  std::uint64_t m_skippedPackets = 0;
  std::uint64_t m_silentPackets = 0;
  bool m_discontinuity = false;
  bool m_held = false;
  long long m_calls = 0;
  std::vector<std::int16_t> m_data;
};

// The machine's endpoints of one kind: which exist, which is the default, and the
// notifications Windows sends when that changes (to `onDefaultChanged` / `onGone`, as the
// notification client would hand them on).
class ModelEndpoints final : public tovik::ICaptureEndpoints {
 public:
  explicit ModelEndpoints(ModelClock& clock, bool eventDriven = true) : m_clock(clock), m_event(eventDriven) {}

  ModelDevice& Add(ModelDevice d) {
    devices.push_back(std::move(d));
    return devices.back();
  }
  // Active again (plugged back, released): Windows says so.
  void Activate(const std::wstring& id) {
    for (auto& d : devices)
      if (d.id == id) d.removedAt = -1;
    if (onActive) onActive(id);
  }
  void SetDefault(const std::wstring& id) {
    defaultId = id;
    if (onDefaultChanged) onDefaultChanged(id);
  }
  // Unplugged: its streams fail from now on, and it is no longer the default.
  void Remove(const std::wstring& id) {
    for (auto& d : devices)
      if (d.id == id) d.removedAt = m_clock.now;
    if (onGone) onGone(id);
    if (defaultId == id) SetDefault(std::wstring());
  }

  bool Refused() const override { return refused; }
  bool Open(const std::wstring& id, tovik::OpenedStream& out) override {
    refused = false;
    const std::wstring& want = id.empty() ? defaultId : id;
    opens.push_back({m_clock.now, want});
    for (auto& d : devices) {
      if (want.empty() || d.id != want) continue;
      if (d.removedAt >= 0 && m_clock.now >= d.removedAt) return false;
      if (d.HeldAt(m_clock.now)) return false;
      if (d.refused) {
        refused = true;
        return false;
      }
      auto stream = std::make_unique<ModelStream>(m_clock, d, m_event, d.render && !d.keepAliveFails);
      stream->Register(&last, &lostFrames);
      out.stream = std::move(stream);
      out.format = {tovik::SampleKind::Int16, d.channels, d.RateAt(m_clock.now), 2 * d.channels, 16};
      out.periodUs = d.periodUs;
      out.eventDriven = m_event;
      out.id = d.id;
      out.name = L"Name of " + d.id;
      return true;
    }
    return false;
  }
  bool WaitForStop(unsigned ms) override {
    const std::int64_t wake = m_clock.TimedWaitEnd(static_cast<std::int64_t>(ms) * kMsNs);
    if (wake >= m_clock.stopAt) {
      m_clock.WaitTo(m_clock.stopAt);
      return true;
    }
    m_clock.WaitTo(wake);
    return false;
  }
  std::uint64_t NowMs() override { return static_cast<std::uint64_t>(m_clock.Unbiased() / kMsNs); }

  struct OpenCall {
    std::int64_t at;
    std::wstring id;  // empty: no default existed
  };
  std::deque<ModelDevice> devices;  // a deque: open streams keep references into it
  std::wstring defaultId;
  std::vector<OpenCall> opens;
  ModelStream* last = nullptr;  // the stream opened last, while the side holds it
  bool refused = false;  // the last Open was refused
  std::uint64_t lostFrames = 0;  // by the streams that have gone
  std::function<void(const std::wstring&)> onDefaultChanged;
  std::function<void(const std::wstring&)> onGone;
  std::function<void(const std::wstring&)> onActive;

 private:
  ModelClock& m_clock;
  bool m_event;
};

// Process loopback as Windows documents it (ActivateAudioInterfaceAsync with
// AUDIOCLIENT_ACTIVATION_TYPE_PROCESS_LOOPBACK): a stream of what one process tree plays,
// whichever endpoint it plays to, in the format asked for; no packets while the program
// plays nothing (no keep-alive can be had for it); it fails once the process has ended.
// Beside it, the program's audio sessions: their meter (IAudioMeterInformation, sound
// whenever the program plays, blind loopback or not) and the endpoint they play on; and
// each render endpoint's own meter (sound whenever it plays, whoever plays it).
class ModelProcessLoopback final : public tovik::IProcessLoopback, public tovik::IProgramAudio {
 public:
  explicit ModelProcessLoopback(ModelClock& clock) : m_clock(clock) {}
  // What process `pid` plays (a render device: its `playing` stretches), on `endpointId`.
  ModelDevice& Add(std::uint32_t pid, ModelDevice program, std::wstring endpointId) {
    program.render = true;
    programs.push_back({pid, std::move(program), std::move(endpointId)});
    return programs.back().device;
  }
  bool Open(std::uint32_t pid, tovik::OpenedStream& out) override {
    ++opens;
    for (auto& p : programs) {
      if (p.pid != pid || (p.device.removedAt >= 0 && m_clock.now >= p.device.removedAt)) continue;
      auto stream = std::make_unique<ModelStream>(m_clock, p.device, true, false);
      stream->Register(&last, &lostFrames);
      out.stream = std::move(stream);
      out.format = {tovik::SampleKind::Int16, p.device.channels, p.device.rate, 2 * p.device.channels, 16};
      out.periodUs = p.device.periodUs;
      out.eventDriven = true;
      out.id = L"process " + std::to_wstring(pid);
      out.name = L"the call program";
      return true;
    }
    return false;
  }
  std::optional<float> Peak(std::uint32_t pid) override {
    ++peaks;
    for (auto& p : programs)
      if (p.pid == pid) return p.device.PlaysAt(m_clock.now) ? 0.4f : 0.0f;
    return std::nullopt;
  }
  std::wstring EndpointOf(std::uint32_t pid) override {
    for (auto& p : programs)
      if (p.pid == pid) return p.endpoint;
    return std::wstring();
  }
  std::optional<float> EndpointPeak(const std::wstring& id) override {
    ++endpointPeaks;
    if (!endpoints) return std::nullopt;
    const std::wstring& want = id.empty() ? endpoints->defaultId : id;
    for (const ModelDevice& d : endpoints->devices)
      if (d.id == want && (d.removedAt < 0 || m_clock.now < d.removedAt)) return d.PlaysAt(m_clock.now) ? 0.4f : 0.0f;
    return std::nullopt;
  }

  struct Program {
    std::uint32_t pid;
    ModelDevice device;
    std::wstring endpoint;
  };
  std::deque<Program> programs;
  ModelStream* last = nullptr;  // the stream opened last, while the side holds it
  std::uint64_t lostFrames = 0;
  const ModelEndpoints* endpoints = nullptr;  // the render endpoints whose meters are read
  int opens = 0;
  int peaks = 0;
  int endpointPeaks = 0;

 private:
  ModelClock& m_clock;
};

// Checks what a capture loop hands on against the model's pattern: each frame either
// silence or the sample of its own place in the device's time line.
struct TimelineSink : tovik::IPacketSink {
  void OnPacket(const void* data, std::size_t frames, bool silent) override {
    const auto* s = static_cast<const std::int16_t*>(data);
    for (std::size_t i = 0; i < frames; ++i, ++total) {
      if (silent) {
        ++silence;
      } else if (s[i] != ModelSample(total)) {
        ++misplaced;
      }
    }
    if (onPacket) onPacket(*this);
  }
  std::uint64_t total = 0;
  std::uint64_t silence = 0;
  std::uint64_t misplaced = 0;
  std::function<void(TimelineSink&)> onPacket;
};

// The lock and the wake-up Lockstep hands over with. Under Wine, std::condition_variable
// (winpthreads) goes through the wineserver on every wait and wake, which made an hour of two
// threads in lockstep take three minutes; Windows' own SRW lock and condition variable wait
// in the process there.
#ifdef _WIN32
class LockstepSync {
 public:
  void Lock() { AcquireSRWLockExclusive(&m_lock); }
  void Unlock() { ReleaseSRWLockExclusive(&m_lock); }
  void Sleep() { SleepConditionVariableSRW(&m_cv, &m_lock, INFINITE, 0); }
  void WakeAll() { WakeAllConditionVariable(&m_cv); }

 private:
  SRWLOCK m_lock = SRWLOCK_INIT;
  CONDITION_VARIABLE m_cv = CONDITION_VARIABLE_INIT;
};
#else
class LockstepSync {
 public:
  void Lock() { m_mutex.lock(); }
  void Unlock() { m_mutex.unlock(); }
  void Sleep() {
    std::unique_lock<std::mutex> lock(m_mutex, std::adopt_lock);
    m_cv.wait(lock);
    lock.release();
  }
  void WakeAll() { m_cv.notify_all(); }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
};
#endif

// Several capture threads on one virtual clock, as their sessions run them in the program:
// a thread that waits blocks until every thread waits, then the one with the earliest wake
// goes on (the clock moved to it). One thread runs at a time, so a run is repeatable.
class Lockstep {
 public:
  Lockstep(ModelClock& clock, int threads) : m_clock(clock), m_running(threads) {
    clock.waitHook = [this](std::int64_t t) { Wait(t); };
  }
  ~Lockstep() { m_clock.waitHook = nullptr; }

  // The thread's first step: it starts in turn.
  void Enter() { Wait(m_clock.now); }
  void Wait(std::int64_t t) {
    m_sync.Lock();
    const std::uint64_t me = ++m_serial;
    m_waiting.push_back({t, me});
    --m_running;
    ReleaseNext();
    while (m_released != me) m_sync.Sleep();
    m_released = 0;
    m_sync.Unlock();
  }
  // The thread's body has returned.
  void Leave() {
    m_sync.Lock();
    --m_running;
    ReleaseNext();
    m_sync.Unlock();
  }

 private:
  struct Waiter {
    std::int64_t wake;
    std::uint64_t serial;
  };
  void ReleaseNext() {
    if (m_running > 0 || m_waiting.empty()) return;
    auto next = std::min_element(m_waiting.begin(), m_waiting.end(), [](const Waiter& a, const Waiter& b) {
      return a.wake != b.wake ? a.wake < b.wake : a.serial < b.serial;
    });
    m_clock.AdvanceTo(next->wake);
    m_released = next->serial;
    m_waiting.erase(next);
    ++m_running;
    m_sync.WakeAll();
  }

  ModelClock& m_clock;
  LockstepSync m_sync;
  int m_running;
  std::uint64_t m_serial = 0;
  std::uint64_t m_released = 0;
  std::vector<Waiter> m_waiting;
};

}  // namespace tovik_test
