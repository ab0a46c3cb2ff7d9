#pragma once
// A model of a WASAPI shared-mode capture stream, as Windows documents it, on a virtual
// clock: the engine fills a 1 s buffer by the device's own clock (its rate off by `ppm`),
// one device period per packet; a packet carries its device position and capture time;
// a buffer left unread past its length loses its oldest packets and the next packet says
// so (data discontinuity); a loopback delivers nothing while nothing plays, unless a
// stream of silence is kept playing on its endpoint (then silent packets); a removed
// device fails every call from then on; timed waits end on the next timer tick, and an
// event-driven stream is signalled as each packet completes. Packets hold 16-bit mono whose
// value follows the device position, so a reader can tell a lost or repeated frame.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/input/CaptureLoop.h"
#include "audio/input/CaptureSession.h"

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

  bool PlaysAt(std::int64_t t) const {
    if (playing.empty()) return true;
    for (const auto& p : playing)
      if (t >= p.first && t < p.second) return true;
    return false;
  }
};

// The machine: its clock, its timer tick, and when the capture thread is asked to stop.
struct ModelClock {
  std::int64_t now = 0;
  std::int64_t tickNs = kWindowsTickNs;  // 0: exact waits (as Wine)
  std::int64_t stopAt = INT64_MAX;
  long long wakes = 0;

  // Things that happen at a time (a default change, a device unplugged), in time order.
  std::vector<std::pair<std::int64_t, std::function<void()>>> events;
  void At(std::int64_t t, std::function<void()> f) {
    auto it = events.begin();
    while (it != events.end() && it->first <= t) ++it;
    events.insert(it, {t, std::move(f)});
  }
  void AdvanceTo(std::int64_t t) {
    while (!events.empty() && events.front().first <= t) {
      auto f = std::move(events.front().second);
      now = std::max(now, events.front().first);
      events.erase(events.begin());
      f();
    }
    now = std::max(now, t);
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
      : m_clock(clock), m_device(device), m_event(eventDriven), m_keepAlive(keepAlive), m_start(clock.now) {
    m_periodFrames = static_cast<std::uint64_t>(device.rate) * device.periodUs / 1000000;
    m_bufferPackets = static_cast<std::uint64_t>(device.rate) * bufferMs / 1000 / m_periodFrames;
  }

  std::uint64_t PeriodFrames() const { return m_periodFrames; }
  // Frames the device has captured by `t`.
  std::uint64_t FramesAt(std::int64_t t) const {
    if (m_device.stallAt >= 0) t = std::min(t, m_device.stallAt);
    const std::int64_t first = m_start + m_device.startDelay;
    if (t <= first) return 0;
    return static_cast<std::uint64_t>(std::floor(static_cast<double>(t - first) * Rate() / 1e9));
  }
  std::uint64_t FramesNow() const { return FramesAt(m_clock.now); }
  std::uint64_t LostFrames() const { return m_lostPackets * m_periodFrames; }
  std::uint64_t SkippedFrames() const { return m_skippedPackets * m_periodFrames; }
  std::uint64_t SilentFrames() const { return m_silentPackets * m_periodFrames; }
  // The end of the last packet read, in device frames.
  std::uint64_t ReadEnd() const { return m_read * m_periodFrames; }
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
    m_data.resize(m_periodFrames);
    for (std::uint64_t i = 0; i < m_periodFrames; ++i) m_data[i] = ModelSample(pos + i);
    packet = {};
    packet.data = m_data.data();
    packet.frames = static_cast<std::uint32_t>(m_periodFrames);
    packet.discontinuity = m_discontinuity;
    packet.silent = m_device.render && !m_device.PlaysAt(TimeOfFrame(pos));
    if (packet.silent) ++m_silentPackets;
    packet.hasPosition = true;
    packet.devicePosition = pos;
    packet.qpcPosition = static_cast<std::uint64_t>(TimeOfFrame(pos) / 100);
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
    m_clock.AdvanceTo(wake);
    ++m_clock.wakes;
    return signalled ? tovik::WaitResult::Ready : tovik::WaitResult::TimedOut;
  }

 private:
  double Rate() const { return m_device.rate * (1.0 + m_device.ppm * 1e-6); }
  std::uint64_t Completed() const { return FramesNow() / m_periodFrames; }
  std::int64_t TimeOfFrame(std::uint64_t frame) const {
    auto t = m_start + m_device.startDelay + static_cast<std::int64_t>(std::ceil(static_cast<double>(frame) * 1e9 / Rate()));
    if (m_device.stallAt >= 0 && t > m_device.stallAt) return INT64_MAX / 2;  // never
    while (FramesAt(t) < frame) ++t;
    return t;
  }
  bool Gone() {
    ++m_calls;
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

  bool Open(const std::wstring& id, tovik::OpenedStream& out) override {
    const std::wstring& want = id.empty() ? defaultId : id;
    opens.push_back({m_clock.now, want});
    for (auto& d : devices) {
      if (want.empty() || d.id != want) continue;
      if (d.removedAt >= 0 && m_clock.now >= d.removedAt) return false;
      out.stream = std::make_unique<ModelStream>(m_clock, d, m_event, d.render);
      out.format = {tovik::SampleKind::Int16, 1, d.rate, 2, 16};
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
      m_clock.AdvanceTo(m_clock.stopAt);
      return true;
    }
    m_clock.AdvanceTo(wake);
    return false;
  }
  std::uint64_t NowMs() override { return static_cast<std::uint64_t>(m_clock.now / kMsNs); }

  struct OpenCall {
    std::int64_t at;
    std::wstring id;  // empty: no default existed
  };
  std::deque<ModelDevice> devices;  // a deque: open streams keep references into it
  std::wstring defaultId;
  std::vector<OpenCall> opens;
  std::function<void(const std::wstring&)> onDefaultChanged;
  std::function<void(const std::wstring&)> onGone;

 private:
  ModelClock& m_clock;
  bool m_event;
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

}  // namespace tovik_test
