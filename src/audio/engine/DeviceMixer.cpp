/*
 * Lines up microphone and speaker samples by their sample index on the mixer's clock and writes
 * them to the recorder a step at a time. Dispatch places a side's block in that side's ring at its
 * index, then Pump decides how far the file may advance: to the kept side's end, or, for both
 * sides, to where both have arrived, but never past the clock and never more than a set lag behind
 * the side ahead. WriteUntil cuts that advance at step boundaries, and each WriteStep takes the
 * slot out of both rings and zeroes it for reuse. One mutex guards the state; the private methods
 * are called only with it held.
 */
#include "audio/engine/DeviceMixer.h"

#include <algorithm>
#include <cstring>

#include "audio/common/SampleMix.h"
#include "base/Clock.h"

namespace tovik {
namespace {
constexpr std::size_t kRing = static_cast<std::size_t>(CDeviceMixer::kRingSamples);
constexpr std::size_t kStep = static_cast<std::size_t>(CDeviceMixer::kStepSamples);
constexpr std::size_t kSteps = kRing / kStep;
static_assert(kRing % kStep == 0, "the ring holds whole steps");

// Indices are absolute sample counts, so a ring slot or step flag is reused every kRingSamples
// samples.
std::size_t RingAt(std::int64_t index) { return static_cast<std::size_t>(index % CDeviceMixer::kRingSamples); }
std::size_t StepAt(std::int64_t index) { return static_cast<std::size_t>(index / CDeviceMixer::kStepSamples) % kSteps; }
}  // namespace

CDeviceMixer::CDeviceMixer(CDeviceRecorder& output, const EchoTuning& tuning, Ticks ticks)
    : m_output(output),
      m_ticks(ticks ? std::move(ticks) : Ticks(PerformanceTicks)),
      m_echo(tuning),
      m_mic(kStep),
      m_speaker(kStep),
      m_out(2 * kStep) {
  for (auto& ring : m_rings) {
    ring.samples.assign(kRing, 0);
    ring.realSteps.assign(kSteps, false);
  }
}

bool CDeviceMixer::Stereo() const {
  const int channels = m_output.Channels();
  // A started output's channel count decides; before it reports one (0), the flag BeginRecording
  // stored does.
  return channels == 0 ? m_stereo.load() : channels == 2;
}

void CDeviceMixer::Begin(std::int64_t at) {
  // On a step's boundary, so the canceller's frames and the rings' steps line up.
  m_written = at - at % kStepSamples;
  m_begun = true;
  for (auto& ring : m_rings) {
    std::fill(ring.samples.begin(), ring.samples.end(), std::int16_t{0});
    std::fill(ring.realSteps.begin(), ring.realSteps.end(), false);
    ring.end = m_written;
    ring.any = false;
    ring.real = false;
    ring.late = 0;
  }
  m_oneSided = 0;
}

void CDeviceMixer::BeginRecording(bool stereo) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_stereo.store(stereo);
  // An already begun time is kept, so a running output's position is not moved.
  if (!m_begun) Begin(NowIndex());
}

void CDeviceMixer::Resume() {
  std::lock_guard<std::mutex> guard(m_lock);
  // Starts over at the clock's present, dropping whatever the rings held.
  Begin(NowIndex());
}

void CDeviceMixer::ResetQueues() {
  std::lock_guard<std::mutex> guard(m_lock);
  // An output already started is a recording about to run: its time has begun.
  if (!m_output.IsStarted()) m_begun = false;
}

void CDeviceMixer::FlushQueues() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_begun) return;
  // Writes out what the furthest side delivered, but never beyond the present.
  WriteUntil(std::min(std::max(m_rings[0].end, m_rings[1].end), NowIndex()));
}

bool CDeviceMixer::StartOutput(const std::wstring& path, const RecordingSettings& settings,
                               CDeviceRecorder::OpenMode openMode) {
  std::lock_guard<std::mutex> guard(m_lock);
  // Cleared before Start, so a failed start leaves Dispatch dropping blocks.
  m_begun = false;
  if (!m_output.Start(path, settings, openMode)) return false;
  Begin(NowIndex());
  return true;
}

bool CDeviceMixer::StartOutput(IWriteToFile& writer, int channels) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_begun = false;
  if (!m_output.Start(writer, channels)) return false;
  Begin(NowIndex());
  return true;
}

void CDeviceMixer::StopOutput() {
  // Under the lock: no step writes between the last flush and the close.
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_output.IsStarted()) return;
  if (m_begun) WriteUntil(std::min(std::max(m_rings[0].end, m_rings[1].end), NowIndex()));
  m_begun = false;
  m_output.Stop();
}

std::int32_t CDeviceMixer::QueuedBytes(MixSide side) const {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_begun) return 0;
  const Ring& ring = m_rings[side == MixSide::Mic ? 0 : 1];
  // Two bytes per sample of this side not yet written to the file.
  return static_cast<std::int32_t>(2 * std::max<std::int64_t>(0, ring.end - m_written));
}

std::int64_t CDeviceMixer::Written() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_written;
}

std::int64_t CDeviceMixer::OneSidedSamples() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_oneSided;
}

std::int64_t CDeviceMixer::LateSamples(MixSide side) const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_rings[side == MixSide::Mic ? 0 : 1].late;
}

void CDeviceMixer::Dispatch(MixSide side, std::int64_t index, const CBuffer& block, DeviceMode mode, bool real) {
  if (block.Empty() || mode == DeviceMode::Idle) return;
  // A side the recording does not keep has nothing to add (the other one paces the file).
  if ((mode == DeviceMode::Mine && side == MixSide::Speaker) || (mode == DeviceMode::Remote && side == MixSide::Mic)) return;
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_begun) return;  // no recording's time has begun: nothing to keep
  m_mode = mode;
  Ring& ring = m_rings[side == MixSide::Mic ? 0 : 1];
  const auto* samples = reinterpret_cast<const std::int16_t*>(block.Data());
  std::size_t count = static_cast<std::size_t>(block.Size()) / 2;
  if (index < m_written) {
    // Time already written: too late, dropped rather than shifted.
    const auto late = static_cast<std::size_t>(std::min<std::int64_t>(m_written - index, static_cast<std::int64_t>(count)));
    ring.late += static_cast<std::int64_t>(late);
    samples += late;
    count -= late;
    index += static_cast<std::int64_t>(late);
  }
  while (count > 0) {
    // What does not fit behind the file's place yet moves it on, whatever the other side has.
    const std::int64_t room = m_written + kRingSamples - index;
    if (room <= 0) {
      // The block lies a whole ring or more ahead: the file is forced on until up to half a ring
      // (or the whole remaining block) fits, and the loop retries.
      WriteUntil(index - kRingSamples + static_cast<std::int64_t>(std::min(count, kRing / 2)));
      continue;
    }
    const std::size_t n = std::min(count, static_cast<std::size_t>(room));
    Put(ring, index, samples, n, real);
    samples += n;
    count -= n;
    index += static_cast<std::int64_t>(n);
  }
  Pump(mode);
}

void CDeviceMixer::Put(Ring& ring, std::int64_t index, const std::int16_t* samples, std::size_t count, bool real) {
  // A side that jumps ahead leaves what lies between as it was: silence.
  for (std::size_t done = 0; done < count;) {
    const std::size_t at = RingAt(index + static_cast<std::int64_t>(done));
    const std::size_t n = std::min(count - done, kRing - at);
    std::memcpy(ring.samples.data() + at, samples + done, n * sizeof(std::int16_t));
    done += n;
  }
  // Marks every step the block touches as real; e.g. with 160-sample steps, index 150 and count 20
  // mark steps 0 and 1.
  if (real)
    for (std::int64_t s = index / kStepSamples; s * kStepSamples < index + static_cast<std::int64_t>(count); ++s)
      ring.realSteps[static_cast<std::size_t>(s) % kSteps] = true;
  ring.end = std::max(ring.end, index + static_cast<std::int64_t>(count));
  ring.any = true;
  if (real) ring.real = true;
}

void CDeviceMixer::Pump(DeviceMode mode) {
  const Ring& mic = m_rings[0];
  const Ring& speaker = m_rings[1];
  std::int64_t ready = m_written;
  if (mode == DeviceMode::Mine) {
    ready = mic.end;
  } else if (mode == DeviceMode::Remote) {
    ready = speaker.end;
  } else {
    const std::int64_t most = std::max(mic.end, speaker.end);
    // Where both sides have arrived; until each has delivered something, the file stays where it
    // is.
    const std::int64_t both = mic.any && speaker.any ? std::min(mic.end, speaker.end) : m_written;
    const Ring& behind = mic.end <= speaker.end ? mic : speaker;
    // A side lagging the other by more than the allowed lag no longer holds the file back; a side
    // that has sent real samples gets the stalled lag, a side with none the other one.
    ready = std::max(both, most - (behind.real ? kStalledLagSamples : kMostLagSamples));
  }
  // Never ahead of the clock: a side placed there by mistake does not make the file longer.
  ready = std::min(ready, NowIndex());
  // Rounds down to whole steps past m_written; a ready below m_written comes back to m_written, so
  // nothing is written.
  ready -= (ready - m_written) % kStepSamples;  // whole steps
  WriteUntil(ready);
}

void CDeviceMixer::WriteUntil(std::int64_t until) {
  while (m_written < until) {
    // Each call stops at the next step boundary; e.g. with 160-sample steps, from 100 to 500
    // writes 60, 160, 160 and 20 samples.
    const std::int64_t toStep = kStepSamples - m_written % kStepSamples;
    WriteStep(static_cast<std::size_t>(std::min(until - m_written, toStep)), m_mode);
  }
}

void CDeviceMixer::WriteStep(std::size_t count, DeviceMode mode) {
  const std::size_t at = RingAt(m_written);
  const std::size_t step = StepAt(m_written);
  Ring& mic = m_rings[0];
  Ring& speaker = m_rings[1];
  // A step never crosses the ring's end: both are whole steps.
  std::memcpy(m_mic.data(), mic.samples.data() + at, count * sizeof(std::int16_t));
  std::memcpy(m_speaker.data(), speaker.samples.data() + at, count * sizeof(std::int16_t));
  // Slots are zeroed once copied, so a side that never fills them on the ring's next pass reads
  // silence.
  std::fill_n(mic.samples.data() + at, count, std::int16_t{0});
  std::fill_n(speaker.samples.data() + at, count, std::int16_t{0});
  // The step counts as one-sided when either side's end falls short of this step's end.
  if (mode == DeviceMode::Both && std::min(mic.end, speaker.end) < m_written + static_cast<std::int64_t>(count))
    m_oneSided += static_cast<std::int64_t>(count);
  const bool micReal = mic.realSteps[step];
  const bool speakerReal = speaker.realSteps[step];
  const bool stepEnds = (m_written + static_cast<std::int64_t>(count)) % kStepSamples == 0;
  // Flags are cleared only when the step is complete, so the rest of a partly written step keeps
  // them.
  if (stepEnds) mic.realSteps[step] = speaker.realSteps[step] = false;
  m_written += static_cast<std::int64_t>(count);
  // The echo is removed only where the speaker's signal was captured: against silence that
  // stands for no stream the canceller would learn nothing true.
  if (mode == DeviceMode::Both && micReal && speakerReal) m_echo.Cancel(kRate, m_mic.data(), m_speaker.data(), count * 2);
  // The side the recording does not keep is silenced before mixing.
  if (mode == DeviceMode::Mine) std::fill_n(m_speaker.data(), count, std::int16_t{0});
  if (mode == DeviceMode::Remote) std::fill_n(m_mic.data(), count, std::int16_t{0});
  if (Stereo()) {
    Interleave(2 * count, m_mic.data(), m_speaker.data(), m_out.data());
    // Stereo writes twice the samples, so four bytes per sample of one side; mono writes two.
    m_output.WriteBlock(CBuffer(m_out.data(), static_cast<std::int32_t>(count * 4)));
  } else {
    MixSaturate(count, m_mic.data(), m_speaker.data(), m_out.data());
    m_output.WriteBlock(CBuffer(m_out.data(), static_cast<std::int32_t>(count * 2)));
  }
}

}  // namespace tovik
