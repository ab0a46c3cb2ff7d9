/*
 * RenderModelEndpoints hands the player RenderModelStream objects wrapped in Stepping, and every
 * stream shares the one RenderClock and the endpoints' wake flag. Only the player's Wait calls and
 * WaitWithoutStream move the virtual clock forward, and after each such step the test's `done`
 * check runs. Samples go from GetBuffer (zeroed bytes) to the caller's writes, then to
 * ReleaseBuffer, which decodes them into a float queue, and then to PlayPeriod, which drains one
 * period each time a Wait reaches a period boundary. The test owns each RenderDevice, reads what
 * was played from its fields after the run, and removes devices or changes the default between
 * steps.
 */
#pragma once
// A model of WASAPI shared-mode render on a virtual clock, for the player: an endpoint with
// its rate, channels and sample format plays one device period of the queued frames each
// period while its stream runs (silence where the queue ran dry, counted), signals the stream's
// event as each period completes, and keeps what it played. A removed device fails every
// call on its streams; the default endpoint can change at any time.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "audio/player/RenderPort.h"
#include "model_events.h"

namespace tovik_test {

using RenderClock = ModelEvents;

struct RenderDevice {
  int rate = 48000;
  int channels = 2;
  tovik::RenderSampleKind kind = tovik::RenderSampleKind::Float32;
  // Nanoseconds, so the default 10000000 is a 10 ms period.
  std::int64_t periodNs = 10000000;
  std::uint32_t bufferMs = 200;
  bool removed = false;
  // What it played, interleaved, as floats; and when each period's frames were played.
  std::vector<float> played;
  // One entry is appended per played period, holding the clock time and the cumulative frame count
  // including silence.
  std::vector<std::pair<std::int64_t, std::size_t>> playedBy;  // (time, frames played by then)
  std::size_t dryFrames = 0;  // silence played because the queue ran dry
  int streamsOpened = 0;

  std::size_t Frames() const { return played.size() / static_cast<std::size_t>(channels); }
  // At the defaults, 48000 * 10000000 / 1000000000 gives 480 frames per period.
  std::uint32_t PeriodFrames() const { return static_cast<std::uint32_t>(rate * periodNs / 1000000000); }
  // Takes every `channels`-th sample starting at c, so with 2 channels Channel(1) yields samples
  // 1, 3, 5 and so on.
  std::vector<float> Channel(int c) const {
    std::vector<float> out;
    for (std::size_t i = static_cast<std::size_t>(c); i < played.size(); i += static_cast<std::size_t>(channels))
      out.push_back(played[i]);
    return out;
  }
};

class RenderModelStream final : public tovik::IRenderStream {
 public:
  RenderModelStream(RenderClock& clock, RenderDevice& device, bool& woken)
      : m_clock(clock), m_device(device), m_woken(woken) {}

  // At the defaults, 48000 * 200 / 1000 gives a buffer of 9600 frames.
  std::uint32_t BufferFrames() const override { return static_cast<std::uint32_t>(m_device.rate) * m_device.bufferMs / 1000; }
  tovik::RenderResult Padding(std::uint32_t& frames) override {
    if (m_device.removed) return tovik::RenderResult::DeviceLost;
    // Padding is the number of frames queued but not yet played; the queue holds interleaved
    // samples, so its size is divided by the channel count.
    frames = static_cast<std::uint32_t>(m_queue.size() / static_cast<std::size_t>(m_device.channels));
    return tovik::RenderResult::Ok;
  }
  tovik::RenderResult GetBuffer(std::uint32_t frames, void*& data) override {
    std::uint32_t padding = 0;
    if (Padding(padding) != tovik::RenderResult::Ok) return tovik::RenderResult::DeviceLost;
    // AUDCLNT_E_BUFFER_TOO_LARGE, and a second GetBuffer before ReleaseBuffer is an error too.
    if (frames > BufferFrames() - padding || m_pending) return tovik::RenderResult::Failed;
    // The scratch buffer has 4 bytes per sample whatever the format, which is enough for both
    // formats, and it is zero-filled so bytes the caller leaves unwritten decode as silence.
    m_scratch.assign(static_cast<std::size_t>(frames) * m_device.channels * 4, 0);
    m_pending = frames;
    data = m_scratch.data();
    return tovik::RenderResult::Ok;
  }
  tovik::RenderResult ReleaseBuffer(std::uint32_t frames) override {
    if (m_device.removed) return tovik::RenderResult::DeviceLost;
    // Releasing fewer frames than were obtained queues only those frames, and ReleaseBuffer(0)
    // queues nothing; either way m_pending is cleared, so the next GetBuffer is allowed.
    if (frames > m_pending) return tovik::RenderResult::Failed;
    const std::size_t n = static_cast<std::size_t>(frames) * m_device.channels;
    for (std::size_t i = 0; i < n; ++i) {
      if (m_device.kind == tovik::RenderSampleKind::Float32) {
        float v;
        std::memcpy(&v, m_scratch.data() + i * 4, 4);
        m_queue.push_back(v);
      } else {
        std::int16_t v;
        std::memcpy(&v, m_scratch.data() + i * 2, 2);
        // Divides by 32768, so 16384 becomes 0.5 and -32768 becomes -1.0.
        m_queue.push_back(static_cast<float>(v) / 32768.0f);
      }
    }
    m_pending = 0;
    return tovik::RenderResult::Ok;
  }
  tovik::RenderResult Start() override {
    if (m_device.removed) return tovik::RenderResult::DeviceLost;
    if (m_started) return tovik::RenderResult::Failed;  // AUDCLNT_E_NOT_STOPPED
    m_started = true;
    // The first period completes one full period after Start, not at Start.
    m_nextPeriod = m_clock.now + m_device.periodNs;
    return tovik::RenderResult::Ok;
  }
  tovik::RenderResult Stop() override {
    // Stop clears m_started even on a removed device and keeps the queue, so a later Start plays
    // what was already queued; only Reset empties it.
    m_started = false;
    return m_device.removed ? tovik::RenderResult::DeviceLost : tovik::RenderResult::Ok;
  }
  tovik::RenderResult Reset() override {
    if (m_device.removed) return tovik::RenderResult::DeviceLost;
    if (m_started) return tovik::RenderResult::Failed;  // AUDCLNT_E_NOT_STOPPED
    m_queue.clear();
    return tovik::RenderResult::Ok;
  }
  tovik::RenderWait Wait(unsigned timeoutMs) override {
    // If a wake is already pending, Wait returns at once and the clock does not move.
    if (m_woken) {
      m_woken = false;
      return tovik::RenderWait::Woken;
    }
    const std::int64_t until = m_clock.now + static_cast<std::int64_t>(timeoutMs) * 1000000;
    // When the stream is stopped or its device is removed, the clock runs through the whole
    // timeout and nothing plays. The wake flag is checked again afterwards, so a wake set during
    // the advance still comes back as Woken.
    if (!m_started || m_device.removed) {
      Advance(until);
      return m_woken ? (m_woken = false, tovik::RenderWait::Woken) : tovik::RenderWait::TimedOut;
    }
    // The clock moves to whichever comes first, the timeout or the next period boundary. For
    // example, with a 100 ms timeout and a boundary 10 ms away, it advances 10 ms, plays a period
    // and returns Ready. If the timeout comes first, no period is played but the result is still
    // Ready.
    const std::int64_t t = std::min(until, m_nextPeriod);
    Advance(t);
    if (t == m_nextPeriod) {
      PlayPeriod();
      // The next boundary is counted from the previous boundary, not from the current time, so the
      // periods do not drift.
      m_nextPeriod += m_device.periodNs;
    }
    if (m_woken) {
      m_woken = false;
      return tovik::RenderWait::Woken;
    }
    return tovik::RenderWait::Ready;
  }

 private:
  void Advance(std::int64_t t) { m_clock.AdvanceTo(t); }
  void PlayPeriod() {
    // For example, 480 frames in stereo wants 960 samples; with 600 queued, 600 are moved, 360
    // zeros are appended, and dryFrames grows by 180.
    const std::size_t want = static_cast<std::size_t>(m_device.PeriodFrames()) * m_device.channels;
    const std::size_t have = std::min(want, m_queue.size());
    m_device.played.insert(m_device.played.end(), m_queue.begin(), m_queue.begin() + static_cast<long>(have));
    m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<long>(have));
    m_device.played.insert(m_device.played.end(), want - have, 0.0f);
    m_device.dryFrames += (want - have) / static_cast<std::size_t>(m_device.channels);
    m_device.playedBy.push_back({m_clock.now, m_device.Frames()});
  }

  RenderClock& m_clock;
  RenderDevice& m_device;
  bool& m_woken;
  std::deque<float> m_queue;
  std::vector<unsigned char> m_scratch;
  std::uint32_t m_pending = 0;
  bool m_started = false;
  std::int64_t m_nextPeriod = 0;
};

class RenderModelEndpoints final : public tovik::IRenderEndpoints {
 public:
  explicit RenderModelEndpoints(RenderClock& clock) : m_clock(clock) {}
  std::vector<RenderDevice*> devices;
  std::size_t defaultIndex = 0;
  // Checked after each step of the clock; true ends the run (through `quit`).
  std::function<bool()> done;
  std::function<void()> quit;

  void SetDefault(std::size_t i) {
    defaultIndex = i;
    m_changed = true;
  }

  bool OpenDefault(tovik::OpenedRender& out) override {
    // at() throws if defaultIndex is past the end of the list; a removed default device yields no
    // stream and leaves streamsOpened unchanged.
    RenderDevice* d = devices.at(defaultIndex);
    if (d->removed) return false;
    ++d->streamsOpened;
    out.stream = std::make_unique<Stepping>(*this, *d);
    out.format = tovik::RenderFormat{d->rate, d->channels, d->kind};
    return true;
  }
  // Returns the flag and clears it in one step, so each SetDefault is reported exactly once.
  bool DefaultChanged() override { return std::exchange(m_changed, false); }
  // With no stream, the clock moves by the full timeout, the `done` check runs, and any pending
  // wake is dropped.
  void WaitWithoutStream(unsigned timeoutMs) override {
    m_clock.AdvanceTo(m_clock.now + static_cast<std::int64_t>(timeoutMs) * 1000000);
    AfterStep();
    m_woken = false;
  }
  void Wake() override { m_woken = true; }

 private:
  // The stream, with the end check after each of its waits.
  class Stepping final : public tovik::IRenderStream {
   public:
    // The inner stream is given the owner's clock and the owner's wake flag, so Wake on the
    // endpoints interrupts whichever stream is currently waiting.
    Stepping(RenderModelEndpoints& owner, RenderDevice& device) : m_owner(owner), m_inner(owner.m_clock, device, owner.m_woken) {}
    std::uint32_t BufferFrames() const override { return m_inner.BufferFrames(); }
    tovik::RenderResult Padding(std::uint32_t& f) override { return m_inner.Padding(f); }
    tovik::RenderResult GetBuffer(std::uint32_t f, void*& d) override { return m_inner.GetBuffer(f, d); }
    tovik::RenderResult ReleaseBuffer(std::uint32_t f) override { return m_inner.ReleaseBuffer(f); }
    tovik::RenderResult Start() override { return m_inner.Start(); }
    tovik::RenderResult Stop() override { return m_inner.Stop(); }
    tovik::RenderResult Reset() override { return m_inner.Reset(); }
    tovik::RenderWait Wait(unsigned ms) override {
      const tovik::RenderWait r = m_inner.Wait(ms);
      m_owner.AfterStep();
      return r;
    }

   private:
    RenderModelEndpoints& m_owner;
    RenderModelStream m_inner;
  };

  void AfterStep() {
    // m_quitting makes sure quit runs at most once, even though the check repeats after every
    // later step; an empty `done` never ends the run.
    if (!m_quitting && done && done()) {
      m_quitting = true;
      quit();
    }
  }

  RenderClock& m_clock;
  bool m_changed = false;
  bool m_woken = false;
  bool m_quitting = false;
};

}  // namespace tovik_test
