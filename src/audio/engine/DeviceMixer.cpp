#include "audio/engine/DeviceMixer.h"

#include <algorithm>
#include <cstring>

#include "audio/engine/Recorder.h"

namespace tovik {
namespace {
constexpr std::size_t kQueueSamples = static_cast<std::size_t>(CDeviceMixer::kQueueBytes) / 2;
}

CDeviceMixer::CDeviceMixer(CDeviceRecorder& output, const EchoTuning& tuning)
    : m_output(output),
      m_echo(tuning),
      m_mic(kQueueSamples),
      m_speaker(kQueueSamples),
      m_silence(kQueueSamples, 0),
      m_out(2 * kQueueSamples),
      m_micOnlyOut(2 * kQueueSamples) {
  m_speakerQueue.Resize(kQueueBytes);
  m_speakerQueue.SetName(L"SPK-Queue");
  m_micQueue.Resize(kQueueBytes);
  m_micQueue.SetName(L"MIC-Queue");
}

void CDeviceMixer::SetBlockSize(std::int32_t bytes) {
  // Whole samples, and a step must fit the queues.
  bytes &= ~1;
  if (bytes <= 0 || bytes > kQueueBytes) return;
  m_blockBytes.store(bytes);
}

void CDeviceMixer::ResetQueues() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_micQueue.Reset();
  m_speakerQueue.Reset();
}

void CDeviceMixer::BeginRecording(bool stereo) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_micQueue.Reset();
  m_speakerQueue.Reset();
  m_stereo.store(stereo);
}

void CDeviceMixer::FlushQueues() {
  std::lock_guard<std::mutex> guard(m_lock);
  FlushLocked();
}

void CDeviceMixer::FlushLocked() {
  PairQueued(true);
  DrainAlone(m_micQueue, Side::Mic);
  DrainAlone(m_speakerQueue, Side::Speaker);
}

bool CDeviceMixer::StartOutput(const std::wstring& path, int outputRate, int bitrateKbps, int channelMode,
                               CDeviceRecorder::OpenMode openMode) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_micQueue.Reset();
  m_speakerQueue.Reset();
  return m_output.Start(path, outputRate, bitrateKbps, channelMode, openMode);
}

void CDeviceMixer::StopOutput() {
  // Under the lock: no pairing step writes between the last flush and the close.
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_output.IsStarted()) return;
  FlushLocked();
  m_output.Stop();
}

bool CDeviceMixer::Stereo() const {
  const int channels = m_output.Channels();
  return channels == 0 ? m_stereo.load() : channels == 2;
}

void CDeviceMixer::DispatchMicBlock(CBuffer& block, int mode) {
  switch (mode) {
    case kDeviceModeBoth:
      PairBlocks(block, Side::Mic, true);
      break;
    case kDeviceModeMine:
      MicOnly(block);
      break;
    case kDeviceModeRemote:
      // The remote side alone: the microphone still paces the pairing, as silence.
      if (!block.Empty()) std::memset(block.Data(), 0, static_cast<std::size_t>(block.Size()));
      PairBlocks(block, Side::Mic, false);
      break;
    default: break;
  }
}

void CDeviceMixer::DispatchSpeakerBlock(CBuffer& block, int mode) {
  switch (mode) {
    case kDeviceModeBoth:
      PairBlocks(block, Side::Speaker, true);
      break;
    case kDeviceModeRemote:
      PairBlocks(block, Side::Speaker, false);
      break;
    default: break;
  }
}

void CDeviceMixer::MicOnly(const CBuffer& block) {
  if (block.Empty()) return;
  const std::size_t bytes = static_cast<std::size_t>(block.Size()) & ~std::size_t{1};
  const auto* samples = reinterpret_cast<const std::int16_t*>(block.Data());
  if (!Stereo()) {
    m_output.WriteBlock(block);
    return;
  }
  // Pieces of a queue's size, so any block fits the scratch.
  for (std::size_t at = 0; at < bytes; at += static_cast<std::size_t>(kQueueBytes)) {
    const std::size_t piece = std::min(bytes - at, static_cast<std::size_t>(kQueueBytes));
    Interleave(piece, samples + at / 2, m_silence.data(), m_micOnlyOut.data());
    CBuffer out(m_micOnlyOut.data(), static_cast<std::int32_t>(piece * 2));
    m_output.WriteBlock(out);
  }
}

void CDeviceMixer::WritePair(std::int16_t* mic, const std::int16_t* speaker, std::size_t bytes, bool cancel) {
  if (cancel) m_echo.Cancel(kRate, mic, speaker, bytes);
  const std::size_t samples = bytes / 2;
  if (Stereo()) {
    Interleave(bytes, mic, speaker, m_out.data());
    CBuffer out(m_out.data(), static_cast<std::int32_t>(bytes * 2));
    m_output.WriteBlock(out);
  } else {
    MixSaturate(samples, mic, speaker, m_out.data());
    CBuffer out(m_out.data(), static_cast<std::int32_t>(bytes));
    m_output.WriteBlock(out);
  }
}

void CDeviceMixer::WriteAlone(const std::int16_t* samples, std::size_t bytes, Side side) {
  const std::int16_t* silence = m_silence.data();
  if (Stereo()) {
    if (side == Side::Mic) {
      Interleave(bytes, samples, silence, m_out.data());
    } else {
      Interleave(bytes, silence, samples, m_out.data());
    }
    CBuffer out(m_out.data(), static_cast<std::int32_t>(bytes * 2));
    m_output.WriteBlock(out);
  } else {
    MixSaturate(bytes / 2, samples, silence, m_out.data());
    CBuffer out(m_out.data(), static_cast<std::int32_t>(bytes));
    m_output.WriteBlock(out);
  }
}

void CDeviceMixer::DrainAlone(CSampleQueue& queue, Side side) {
  const std::size_t blockBytes = static_cast<std::size_t>(m_blockBytes.load());
  std::int16_t* scratch = side == Side::Mic ? m_mic.data() : m_speaker.data();
  while (queue.Count() > 0) {
    // Whole blocks, then whatever is left, so the queue is really empty afterwards.
    const std::size_t n = std::min(blockBytes, static_cast<std::size_t>(queue.Count()));
    if (!queue.Get(scratch, n)) break;
    WriteAlone(scratch, n, side);
  }
}

void CDeviceMixer::PairQueued(bool cancel) {
  const std::size_t blockBytes = static_cast<std::size_t>(m_blockBytes.load());
  while (m_micQueue.Count() >= static_cast<std::int32_t>(blockBytes) &&
         m_speakerQueue.Count() >= static_cast<std::int32_t>(blockBytes)) {
    if (!m_micQueue.Get(m_mic.data(), blockBytes) || !m_speakerQueue.Get(m_speaker.data(), blockBytes)) break;
    WritePair(m_mic.data(), m_speaker.data(), blockBytes, cancel);
  }
}

void CDeviceMixer::PairBlocks(const CBuffer& block, Side side, bool cancel) {
  // The capture sides hand no empty block (the resampler's are skipped, a packet has
  // frames); one would have nothing to pair or write, which is no failure.
  if (block.Empty()) return;
  std::lock_guard<std::mutex> guard(m_lock);
  const std::size_t blockBytes = static_cast<std::size_t>(m_blockBytes.load());
  PairQueued(cancel);
  CSampleQueue& queue = side == Side::Mic ? m_micQueue : m_speakerQueue;
  if (queue.Put(block)) return;
  // Full: the other side has stopped delivering (a loopback endpoint is silent while
  // nothing plays), so this side is written alone rather than lost.
  DrainAlone(queue, side);
  if (queue.Put(block)) return;
  // Only a block larger than a whole queue gets here: it is written alone, in pieces.
  const auto* samples = reinterpret_cast<const std::int16_t*>(block.Data());
  const std::size_t bytes = static_cast<std::size_t>(block.Size()) & ~std::size_t{1};
  for (std::size_t at = 0; at < bytes; at += blockBytes) {
    std::memcpy(m_mic.data(), samples + at / 2, std::min(blockBytes, bytes - at));
    WriteAlone(m_mic.data(), std::min(blockBytes, bytes - at), side);
  }
}

}  // namespace tovik
