#pragma once
// The system's half of the device captures (ICaptureSystem) for tests of the program's own
// wiring: each side's endpoints give a stream of a tone in 10 ms packets (32000 Hz mono,
// 16-bit, with device positions and capture times) on a clock the test moves, and an open
// the test can hold until it lets it go, as a slow endpoint's does. The test's thread steps
// the clock and waits until every open stream has read what the step brought, so a run is
// repeatable; the captures' own threads run the program's sessions unchanged.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/input/DeviceCaptures.h"
#include "audio_signal_util.h"

namespace tovik_test {

class SteppedDevices final : public tovik::ICaptureSystem {
 public:
  static constexpr int kRate = 32000;
  static constexpr std::uint64_t kPacketMs = 10;
  static constexpr std::uint32_t kPacketFrames = kRate / 100;
  // A held open that nobody lets go of gives up after this long (real time), so a program
  // that waits for it fails its test instead of hanging.
  static constexpr auto kHoldLimit = std::chrono::seconds(10);

  struct Open {
    tovik::CaptureSideId side;
    std::wstring id;  // as asked: empty for the default
    std::uint64_t atMs;
  };

  // The tone each side's streams carry.
  double micHz = 440, speakerHz = 660;

  // Opens of `side` wait from now until Release (or the capture's stop).
  void Hold(tovik::CaptureSideId side) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_held[Index(side)] = true;
  }
  void Release(tovik::CaptureSideId side) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_held[Index(side)] = false;
    m_changed.notify_all();
  }
  // A held open gave up on its own: nobody released it in time.
  bool HoldExpired() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_holdExpired;
  }
  // Opens asked for so far, in order (a held one is counted when it is asked for).
  std::vector<Open> Opens() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_opens;
  }
  int OpenStreams() {
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<int>(m_streams.size());
  }
  // Waits until `done` holds (checked whenever a capture thread changes something), for a
  // few seconds at most.
  bool WaitUntil(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, std::chrono::seconds(10), [&] {
      hold.unlock();
      const bool d = done();
      hold.lock();
      return d;
    });
  }
  // Moves the clock by `ms`, a packet's time at once; after each step every open stream
  // has read its packet before the next one comes. False when a stream did not (a capture
  // thread stuck).
  bool Step(std::uint64_t ms) {
    for (std::uint64_t done = 0; done < ms; done += kPacketMs) {
      std::unique_lock<std::mutex> hold(m_lock);
      m_now += kPacketMs;
      m_ticks.store(m_now * 10000);
      m_changed.notify_all();
      const bool read = m_changed.wait_for(hold, std::chrono::seconds(10), [this] {
        for (const Stream* s : m_streams)
          if (s->read < s->Produced()) return false;
        return true;
      });
      if (!read) return false;
    }
    return true;
  }

  // The clock as the performance counter's 100 ns ticks: the recording's clock in the services.
  std::uint64_t Ticks() const { return m_ticks.load(); }

  std::unique_ptr<tovik::ISideRun> MakeRun(tovik::CaptureSideId side, const tovik::CallProcess&) override {
    return std::make_unique<Run>(*this, side);
  }

 private:
  static int Index(tovik::CaptureSideId side) { return side == tovik::CaptureSideId::Mic ? 0 : 1; }

  struct Stream final : tovik::ICaptureStream {
    Stream(SteppedDevices& d, double hz, const bool& stopped) : devices(d), tone(hz), stop(stopped), start(d.m_now) {
      devices.m_streams.push_back(this);
    }
    ~Stream() override {
      std::lock_guard<std::mutex> hold(devices.m_lock);
      std::erase(devices.m_streams, this);
      devices.m_changed.notify_all();
    }
    std::uint64_t Produced() const { return (devices.m_now - start) / kPacketMs; }
    tovik::StreamResult NextPacketSize(std::uint32_t& frames) override {
      std::lock_guard<std::mutex> hold(devices.m_lock);
      frames = read < Produced() ? kPacketFrames : 0;
      return tovik::StreamResult::Ok;
    }
    tovik::StreamResult GetPacket(tovik::CapturedPacket& packet) override {
      const long first = static_cast<long>(read * kPacketFrames);
      samples = Tone(tone, 8000, kRate, first, kPacketFrames);
      packet = tovik::CapturedPacket{};
      packet.data = samples.data();
      packet.frames = kPacketFrames;
      packet.hasPosition = true;
      packet.devicePosition = static_cast<std::uint64_t>(first);
      packet.qpcPosition = (start + read * kPacketMs) * 10000;
      return tovik::StreamResult::Ok;
    }
    tovik::StreamResult ReleasePacket(std::uint32_t) override {
      std::lock_guard<std::mutex> hold(devices.m_lock);
      ++read;
      devices.m_changed.notify_all();
      return tovik::StreamResult::Ok;
    }
    tovik::WaitResult Wait(unsigned) override {
      std::unique_lock<std::mutex> hold(devices.m_lock);
      devices.m_changed.wait(hold, [this] { return stop || read < Produced(); });
      return stop ? tovik::WaitResult::Stop : tovik::WaitResult::Ready;
    }

    SteppedDevices& devices;
    double tone;
    const bool& stop;  // the run's, under the devices' lock
    std::uint64_t start;
    std::uint64_t read = 0;
    std::vector<std::int16_t> samples;
  };

  class Run final : public tovik::ISideRun, public tovik::ICaptureEndpoints {
   public:
    Run(SteppedDevices& d, tovik::CaptureSideId side) : m_devices(d), m_side(side) {}
    tovik::ICaptureEndpoints& Endpoints() override { return *this; }
    void RequestStop() override {
      std::lock_guard<std::mutex> hold(m_devices.m_lock);
      m_stopped = true;
      m_devices.m_changed.notify_all();
    }
    bool Open(const std::wstring& id, tovik::OpenedStream& out) override {
      std::unique_lock<std::mutex> hold(m_devices.m_lock);
      m_devices.m_opens.push_back({m_side, id, m_devices.m_now});
      m_devices.m_changed.notify_all();
      const int i = Index(m_side);
      if (!m_devices.m_changed.wait_for(hold, kHoldLimit, [&] { return m_stopped || !m_devices.m_held[i]; }))
        m_devices.m_holdExpired = true;
      if (m_stopped) return false;
      const bool mic = m_side == tovik::CaptureSideId::Mic;
      out.stream = std::make_unique<Stream>(m_devices, mic ? m_devices.micHz : m_devices.speakerHz, m_stopped);
      out.format = {tovik::SampleKind::Int16, 1, kRate, 2, 16};
      out.periodUs = 10000;
      out.eventDriven = true;
      out.id = id.empty() ? (mic ? L"mic-default" : L"speaker-default") : id;
      out.name = L"Name of " + out.id;
      return true;
    }
    bool WaitForStop(unsigned ms) override {
      std::unique_lock<std::mutex> hold(m_devices.m_lock);
      const std::uint64_t until = m_devices.m_now + ms;
      m_devices.m_changed.wait(hold, [&] { return m_stopped || m_devices.m_now >= until; });
      return m_stopped;
    }
    std::uint64_t NowMs() override {
      std::lock_guard<std::mutex> hold(m_devices.m_lock);
      return m_devices.m_now;
    }

   private:
    SteppedDevices& m_devices;
    tovik::CaptureSideId m_side;
    bool m_stopped = false;  // under the devices' lock
  };

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::uint64_t m_now = 1000;
  std::atomic<std::uint64_t> m_ticks{1000 * 10000};
  bool m_held[2] = {false, false};
  bool m_holdExpired = false;
  std::vector<Open> m_opens;
  std::vector<Stream*> m_streams;  // the open ones
};

}  // namespace tovik_test
