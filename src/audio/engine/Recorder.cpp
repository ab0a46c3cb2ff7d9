#include "audio/engine/Recorder.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>

#include "audio/format/UnitFile.h"
#include "base/LastError.h"

namespace tovik {
namespace {

// The latest the mixer looks at the lists when no side has a batch: a live call's frames
// then reach the file about every 100 ms, and a crash loses little more.
constexpr auto kMixInterval = std::chrono::milliseconds(100);
constexpr std::size_t kFrameSamples = kStreamFrameBytes / 2;

}  // namespace

void CFramePairing::Reset(Clock::time_point now) {
  m_alone = Step::None;
  m_now = m_micSeen = m_speakerSeen = now;
}

void CFramePairing::Arrived(bool mic, bool speaker, Clock::time_point now) {
  m_now = now;
  if (mic) m_micSeen = now;
  if (speaker) m_speakerSeen = now;
}

CFramePairing::Step CFramePairing::Next(std::size_t mic, std::size_t speaker, bool draining) {
  if (mic > 0 && speaker > 0) {
    // The side that comes back after a stretch written alone joins the other side's newest
    // frames; the older ones are written alone first.
    if (m_alone == Step::MicAlone && mic > speaker) return Step::MicAlone;
    if (m_alone == Step::SpeakerAlone && speaker > mic) return Step::SpeakerAlone;
    m_alone = Step::None;
    return Step::Pair;
  }
  const std::size_t ahead = std::max(mic, speaker);
  if (ahead == 0) return Step::None;
  const Step alone = mic > 0 ? Step::MicAlone : Step::SpeakerAlone;
  if (draining) return alone;
  // Within the lag the other side may still be on its way (jitter, a later connection, a
  // receive thread that was not scheduled for a while).
  if (ahead <= kMaxLagFrames) return Step::None;
  const Clock::time_point otherSeen = mic > 0 ? m_speakerSeen : m_micSeen;
  if (m_now - otherSeen < kMaxLag && ahead <= kMaxBacklogFrames) return Step::None;
  m_alone = alone;
  return alone;
}

CRecorder::CFrameList::CFrameList() : m_ring(CBufferPool::kPrefillBlocks) {}

bool CRecorder::CFrameList::Push(CBuffer* block) {
  if (m_count == m_ring.size()) {
    // The writer fell behind: keep every frame, in order, in a larger ring.
    std::vector<CBuffer*> bigger;
    try {
      bigger.resize(m_ring.size() * 2);
    } catch (const std::bad_alloc&) {
      return false;
    }
    for (std::size_t i = 0; i < m_count; ++i) bigger[i] = m_ring[(m_head + i) % m_ring.size()];
    m_ring.swap(bigger);
    m_head = 0;
  }
  m_ring[(m_head + m_count) % m_ring.size()] = block;
  ++m_count;
  return true;
}

CBuffer* CRecorder::CFrameList::Pop() {
  if (m_count == 0) return nullptr;
  CBuffer* block = m_ring[m_head];
  m_head = (m_head + 1) % m_ring.size();
  if (--m_count == 0) m_head = 0;
  return block;
}

CRecorder::CRecorder()
    : m_out(2 * kFrameSamples), m_silence(kFrameSamples), m_left(kFrameSamples), m_right(kFrameSamples) {
  for (Side* side : {&m_mic, &m_speaker}) {
    side->pool.Prefill();
    side->spare.reserve(CBufferPool::kPrefillBlocks);
    side->used.reserve(CBufferPool::kPrefillBlocks);
  }
}

CRecorder::~CRecorder() { Stop(); }

void CRecorder::SetEvents(IRecorderEvents* events) { m_events = events; }

bool CRecorder::Start(const std::wstring& path, const RecordingSettings& settings) {
  if (path.empty()) {
    SetLastErrorCode(kErrorNullPath);
    return false;
  }
  // Two mixer threads must never share the lists, nor the writer a drain still closes.
  Stop();
  m_file = FormatOf(settings.format).makeWriter();
  m_file->SetOpenFailureShown(!m_openFailed);
  if (!m_file->Open(path, settings, kInputRate)) {
    if (m_openFailed) m_openFailed(m_file->OpenError());
    return false;
  }
  return StartThread(m_file.get(), settings.channelMode);
}

void CRecorder::SetOpenFailedHook(std::function<void(std::uint32_t error)> hook) {
  m_openFailed = std::move(hook);
}

bool CRecorder::Start(IWriteToFile& writer, int channelMode) {
  Stop();
  return StartThread(&writer, channelMode);
}

bool CRecorder::StartThread(IWriteToFile* writer, int channelMode) {
  // An aborted mixer may have left frames behind.
  DiscardQueued(m_mic);
  DiscardQueued(m_speaker);
  m_writer = writer;
  m_stereo = channelMode > 0;
  // An abort left over from an idle recorder would end the new mixer before its first frame.
  m_abort = false;
  m_drainedEvent = false;
  m_writeFailed = false;
  m_pairing.Reset(CFramePairing::Clock::now());
  {
    std::lock_guard<std::mutex> guard(m_wakeLock);
    m_mixerEnded = false;
    m_recording = true;
  }
  try {
    m_mixer = std::thread(&CRecorder::MixerLoop, this);
  } catch (const std::system_error&) {
    {
      std::lock_guard<std::mutex> guard(m_wakeLock);
      m_recording = false;
      m_mixerEnded = true;
    }
    m_writer->Close();
    m_writer = nullptr;
    return false;
  }
  return true;
}

void CRecorder::SetSide(RecordSide side) { m_side = side; }

bool CRecorder::PutMicFrame(const void* data, std::size_t size) { return PutFrame(m_mic, data, size); }
bool CRecorder::PutSpeakerFrame(const void* data, std::size_t size) { return PutFrame(m_speaker, data, size); }

bool CRecorder::PutFrame(Side& side, const void* data, std::size_t size) {
  if (size != kStreamFrameBytes || data == nullptr) return false;
  std::size_t queued = 0;
  {
    // The flag is read under the list lock so that no frame can slip in after the mixer
    // has seen the recording end and taken what was queued.
    std::lock_guard<std::mutex> guard(side.lock);
    if (!m_recording || m_writeFailed) return true;
    CBuffer* block = nullptr;
    if (!side.spare.empty()) {
      block = side.spare.back();
      side.spare.pop_back();
    } else {
      block = side.pool.Acquire();
      if (block == nullptr) return true;
      if (block->Size() != static_cast<std::int32_t>(kStreamFrameBytes)) {
        side.pool.Release(block);
        return true;
      }
    }
    std::memcpy(block->Data(), data, kStreamFrameBytes);
    if (!side.list.Push(block)) {
      side.pool.Release(block);
      return true;
    }
    queued = side.list.Count();
    side.queued = queued;
  }
  // Once per batch, and only when the mixer sleeps: a thread switch per frame would cost
  // more than mixing it.
  if (queued == kWakeBatch && m_mixerWaiting) Wake();
  return true;
}

bool CRecorder::StopAsync() {
  {
    std::lock_guard<std::mutex> guard(m_wakeLock);
    if (!m_recording || m_mixerEnded) return false;
    m_drainedEvent = true;
    m_recording = false;
  }
  m_wake.notify_all();
  return true;
}

void CRecorder::Stop() {
  {
    std::lock_guard<std::mutex> guard(m_wakeLock);
    m_recording = false;
  }
  m_wake.notify_all();
  JoinMixer();
}

void CRecorder::Abort() {
  {
    std::lock_guard<std::mutex> guard(m_wakeLock);
    m_abort = true;
  }
  m_wake.notify_all();
}

void CRecorder::JoinMixer() {
  if (m_mixer.joinable() && m_mixer.get_id() != std::this_thread::get_id()) m_mixer.join();
}

void CRecorder::Wake() {
  { std::lock_guard<std::mutex> guard(m_wakeLock); }
  m_wake.notify_all();
}

void CRecorder::Gather(Side& side) {
  {
    // Only a swap under the lock, so a receive thread never waits for the mixer's copying.
    std::lock_guard<std::mutex> guard(side.lock);
    side.list.Swap(side.taken);
    side.queued = 0;
  }
  while (CBuffer* block = side.taken.Pop()) {
    if (!side.held.Push(block)) {
      std::lock_guard<std::mutex> guard(side.lock);
      side.pool.Release(block);
    }
  }
}

void CRecorder::Retire(Side& side, CBuffer* block) {
  if (block == nullptr) return;
  try {
    side.used.push_back(block);
  } catch (const std::bad_alloc&) {
    std::lock_guard<std::mutex> guard(side.lock);
    side.pool.Release(block);
  }
}

void CRecorder::GiveBack(Side& side) {
  if (side.used.empty()) return;
  std::lock_guard<std::mutex> guard(side.lock);
  if (side.spare.empty()) {
    side.spare.swap(side.used);
    return;
  }
  for (CBuffer* block : side.used) {
    try {
      side.spare.push_back(block);
    } catch (const std::bad_alloc&) {
      side.pool.Release(block);
    }
  }
  side.used.clear();
}

void CRecorder::DiscardQueued(Side& side) {
  while (CBuffer* block = side.taken.Pop()) Retire(side, block);
  while (CBuffer* block = side.held.Pop()) Retire(side, block);
  GiveBack(side);
  std::lock_guard<std::mutex> guard(side.lock);
  while (CBuffer* block = side.list.Pop()) side.pool.Release(block);
  side.queued = 0;
}

void CRecorder::Write(const CBuffer& block) {
  if (m_writer->Write(block)) return;
  // From the first failure on nothing more is written: the file ends where the disk
  // stopped, and the owner hears of it once.
  if (!m_writeFailed.exchange(true) && m_events != nullptr) m_events->OnRecordingWriteFailed(m_writer->WriteFailure());
}

void CRecorder::WriteStep(CFramePairing::Step step) {
  using Step = CFramePairing::Step;
  CBuffer* mic = step == Step::Pair || step == Step::MicAlone ? m_mic.held.Pop() : nullptr;
  CBuffer* speaker = step == Step::Pair || step == Step::SpeakerAlone ? m_speaker.held.Pop() : nullptr;
  if (!m_writeFailed && (mic != nullptr || speaker != nullptr)) {
    if (m_stereo) {
      // The microphone is always on the left, the remote side on the right; a missing side
      // is silence.
      const std::int16_t* left = m_silence.data();
      const std::int16_t* right = m_silence.data();
      if (mic != nullptr) {
        std::memcpy(m_left.data(), mic->Data(), kStreamFrameBytes);
        left = m_left.data();
      }
      if (speaker != nullptr) {
        std::memcpy(m_right.data(), speaker->Data(), kStreamFrameBytes);
        right = m_right.data();
      }
      Interleave(kStreamFrameBytes, left, right, m_out.data());
      Write(CBuffer(m_out.data(), static_cast<std::int32_t>(2 * kStreamFrameBytes)));
    } else if (mic != nullptr && speaker != nullptr) {
      std::memcpy(m_left.data(), mic->Data(), kStreamFrameBytes);
      std::memcpy(m_right.data(), speaker->Data(), kStreamFrameBytes);
      MixSaturate(kFrameSamples, m_left.data(), m_right.data(), m_out.data());
      Write(CBuffer(m_out.data(), static_cast<std::int32_t>(kStreamFrameBytes)));
    } else {
      Write(mic != nullptr ? *mic : *speaker);
    }
  }
  Retire(m_mic, mic);
  Retire(m_speaker, speaker);
}

void CRecorder::Mix(RecordSide recordSide, bool draining) {
  using Step = CFramePairing::Step;
  if (recordSide == RecordSide::Both) {
    for (;;) {
      const Step step = m_pairing.Next(m_mic.held.Count(), m_speaker.held.Count(), draining);
      if (step == Step::None) break;
      WriteStep(step);
    }
  } else {
    const bool mine = recordSide == RecordSide::Mine;
    Side& recorded = mine ? m_mic : m_speaker;
    Side& ignored = mine ? m_speaker : m_mic;
    // Frames of the side that is not recorded would pile up for the whole call.
    while (CBuffer* block = ignored.held.Pop()) Retire(ignored, block);
    while (!recorded.held.Empty()) WriteStep(mine ? Step::MicAlone : Step::SpeakerAlone);
  }
  GiveBack(m_mic);
  GiveBack(m_speaker);
}

bool CRecorder::WorthWaking() const {
  return m_abort || !m_recording || m_mic.queued >= kWakeBatch || m_speaker.queued >= kWakeBatch;
}

void CRecorder::WaitForWork() {
  std::unique_lock<std::mutex> lock(m_wakeLock);
  m_mixerWaiting = true;
  m_wake.wait_for(lock, kMixInterval, [&] { return WorthWaking(); });
  m_mixerWaiting = false;
}

void CRecorder::MixerLoop() {
  while (!m_abort) {
    // The flag first, then the lists: a frame put before the flag fell is always taken.
    const bool recording = m_recording;
    const std::size_t micBefore = m_mic.held.Count();
    const std::size_t speakerBefore = m_speaker.held.Count();
    Gather(m_mic);
    Gather(m_speaker);
    m_pairing.Arrived(m_mic.held.Count() > micBefore, m_speaker.held.Count() > speakerBefore,
                      CFramePairing::Clock::now());
    Mix(m_side, !recording);
    if (!recording) break;
    WaitForWork();
  }
  FinishMixer();
}

void CRecorder::FinishMixer() {
  // After an abort the frames still held are not written.
  for (Side* side : {&m_mic, &m_speaker}) {
    while (CBuffer* block = side->held.Pop()) Retire(*side, block);
    GiveBack(*side);
  }
  const bool closed = m_writer->Close();
  if (!closed && !m_writeFailed.exchange(true) && m_events != nullptr) {
    // The encoder's tail did not reach the file.
    m_events->OnRecordingWriteFailed(m_writer->WriteFailure());
  }
  m_writer = nullptr;
  bool drained = false;
  {
    std::lock_guard<std::mutex> guard(m_wakeLock);
    // Frames put from now on are dropped, also after an abort.
    m_recording = false;
    m_mixerEnded = true;
    drained = m_drainedEvent;
  }
  if (drained && m_events != nullptr) m_events->OnRecordingDrained();
}

}  // namespace tovik
