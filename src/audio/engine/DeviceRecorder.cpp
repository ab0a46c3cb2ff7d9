#include "audio/engine/DeviceRecorder.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "audio/engine/Mp3File.h"

namespace tovik {
namespace {
enum RecordKind : std::uint32_t { kAudio = 1, kSilence = 2, kWrap = 3 };
// A block larger than this is queued in pieces, so any block fits an emptied queue.
constexpr std::size_t kMaxRecord = 64 * 1024;
constexpr std::size_t kSilenceChunk = 64 * 1024;
constexpr std::uint64_t Align8(std::uint64_t n) { return (n + 7) & ~std::uint64_t{7}; }

void LogCaughtUp(ILog* log, std::uint64_t frames) {
  LogLine(log, L"device output: the disk caught up; " +
                   std::to_wstring(frames * 1000 / CDeviceRecorder::kInputRate) +
                   L" ms written as silence for audio it could not take in time");
}
}  // namespace

struct CDeviceRecorder::Record {
  std::uint32_t kind;
  std::uint32_t bytes;  // what follows, before the padding to 8
};

CDeviceRecorder::CDeviceRecorder() = default;

CDeviceRecorder::~CDeviceRecorder() { Stop(); }

bool CDeviceRecorder::Start(const std::wstring& path, const RecordingSettings& settings, OpenMode openMode) {
  OpenFailedHook tell;
  std::uint32_t error = 0;
  {
    std::lock_guard<std::mutex> control(m_control);
    Finish();
    m_file = FormatOf(settings.format).makeWriter();
    m_file->SetOpenFailureShown(false);
    if (m_file->Open(path, settings, kInputRate, openMode)) return Launch(*m_file, m_file->Channels());
    error = m_file->OpenError();
    std::lock_guard<std::mutex> guard(m_lock);
    tell = m_openFailed;
  }
  // Never a box under these locks: both capture threads would wait on them while it is up.
  if (tell) {
    tell(error);
  } else {
    ShowCreateMp3Failed(error);
  }
  return false;
}

bool CDeviceRecorder::Start(IWriteToFile& writer, int channels) {
  std::lock_guard<std::mutex> control(m_control);
  Finish();
  return Launch(writer, channels == 1 ? 1 : 2);
}

bool CDeviceRecorder::Launch(IWriteToFile& writer, int channels) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Sized at the first start and kept: a recording allocates nothing per block.
    const std::size_t bytes = static_cast<std::size_t>(Align8(std::uint64_t{kQueueSeconds} * kInputRate * 2 *
                                                              static_cast<std::uint64_t>(channels)));
    m_ring.resize(bytes);
    m_silence.resize(kSilenceChunk, 0);
    m_writer = &writer;
    m_channels = channels;
    m_wakeBytes = static_cast<std::uint64_t>(kInputRate / 5) * 2 * static_cast<std::uint64_t>(channels);
    m_started = true;
    m_stopping = false;
    m_put = m_taken = 0;
    m_missing = 0;
    m_stallTold = false;
  }
  try {
    m_thread = std::thread([this] { WriterThread(); });
  } catch (const std::system_error&) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_started = false;
      m_writer = nullptr;
      m_channels = 0;
    }
    writer.Close();
    return false;
  }
  return true;
}

bool CDeviceRecorder::Put(std::uint32_t kind, const void* data, std::size_t bytes) {
  const std::uint64_t capacity = m_ring.size();
  const std::uint64_t need = sizeof(Record) + Align8(bytes);
  const std::uint64_t at = m_put % capacity;
  // A record never crosses the end: the writer hands it to the file as one block.
  const std::uint64_t skip = at + need > capacity ? capacity - at : 0;
  if (m_put - m_taken + skip + need > capacity) return false;
  if (skip > 0) {
    const Record wrap{kWrap, 0};
    std::memcpy(&m_ring[at], &wrap, sizeof wrap);
    m_put += skip;
  }
  const std::size_t to = static_cast<std::size_t>(m_put % capacity);
  const Record record{kind, static_cast<std::uint32_t>(bytes)};
  std::memcpy(&m_ring[to], &record, sizeof record);
  if (bytes > 0) std::memcpy(&m_ring[to + sizeof record], data, bytes);
  m_put += need;
  return true;
}

bool CDeviceRecorder::WriteBlock(const CBuffer& block) {
  bool stallStarts = false;
  bool tell = false;
  StalledHook hook;
  ILog* log = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_started) return false;
    if (block.Empty()) return true;
    const unsigned char* bytes = block.Data();
    const auto size = static_cast<std::size_t>(block.Size());
    // After a stall the queue takes blocks again only once it is half empty, so the file
    // gets one stretch of silence rather than a stutter of short ones. The silence goes
    // where the audio it stands for was.
    if (m_missing > 0 && (m_put - m_taken) * 2 <= m_ring.size() && Put(kSilence, &m_missing, sizeof m_missing))
      m_missing = 0;
    for (std::size_t at = 0; at < size; at += kMaxRecord) {
      const std::size_t piece = std::min(kMaxRecord, size - at);
      if (m_missing == 0 && Put(kAudio, bytes + at, piece)) continue;
      if (m_missing == 0) {
        stallStarts = true;
        tell = !m_stallTold;
        m_stallTold = true;
      }
      m_missing += piece;
    }
    // Woken for a batch, not for every block: a few wakes a second instead of a hundred.
    if (m_writerWaits && m_put - m_taken >= m_wakeBytes) m_wake.notify_one();
    if (stallStarts) log = m_log;
    if (tell) hook = m_stalled;
  }
  if (stallStarts)
    LogLine(log, L"device output: the disk has fallen " + std::to_wstring(kQueueSeconds) +
                     L" s behind; what does not fit is written as silence once it catches up");
  if (hook) hook();
  return true;
}

bool CDeviceRecorder::WriteSilence(IWriteToFile& writer, std::uint64_t bytes) {
  while (bytes > 0) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, m_silence.size()));
    CBuffer zeros(m_silence.data(), static_cast<std::int32_t>(piece));
    if (!writer.Write(zeros)) return false;
    bytes -= piece;
  }
  return true;
}

void CDeviceRecorder::WriterThread() {
  std::unique_lock<std::mutex> lock(m_lock);
  // Set before the thread starts; the queue is only resized while no thread runs.
  IWriteToFile& writer = *m_writer;
  const std::uint64_t capacity = m_ring.size();
  const std::uint64_t frameBytes = 2 * static_cast<std::uint64_t>(m_channels);
  for (;;) {
    if (m_put == m_taken) {
      if (m_stopping) {
        // Audio that never fitted ends the file as silence: the file is as long as the call.
        const std::uint64_t missing = m_missing;
        m_missing = 0;
        if (missing == 0) return;
        ILog* log = m_log;
        lock.unlock();
        const bool ok = WriteSilence(writer, missing);
        if (ok) LogCaughtUp(log, missing / frameBytes);
        lock.lock();
        if (!ok) Failed(writer);
        return;
      }
      m_writerWaits = true;
      m_wake.wait(lock);
      m_writerWaits = false;
      continue;
    }
    const std::size_t at = static_cast<std::size_t>(m_taken % capacity);
    Record record{};
    std::memcpy(&record, &m_ring[at], sizeof record);
    if (record.kind == kWrap) {
      m_taken += capacity - at;
      continue;
    }
    // The producers write only outside [m_taken, m_put): the record is read unlocked.
    lock.unlock();
    unsigned char* data = &m_ring[at + sizeof record];
    bool ok = true;
    std::uint64_t silence = 0;
    if (record.kind == kAudio) {
      CBuffer block(data, static_cast<std::int32_t>(record.bytes));
      ok = writer.Write(block);
    } else {
      std::memcpy(&silence, data, sizeof silence);
      ok = WriteSilence(writer, silence);
    }
    lock.lock();
    if (ok && record.kind == kSilence) {
      ILog* log = m_log;
      lock.unlock();
      LogCaughtUp(log, silence / frameBytes);
      lock.lock();
    }
    m_taken += sizeof(Record) + Align8(record.bytes);
    if (m_taken == m_put) m_empty.notify_all();
    if (!ok) {
      Failed(writer);
      return;
    }
  }
}

void CDeviceRecorder::Failed(IWriteToFile& writer) {
  // Called with m_lock held by the writer thread, which ends right after. A failed write
  // ends the recording where it failed: going on would leave a file with a hole in it that
  // looks complete.
  const std::uint32_t error = writer.WriteFailure();
  m_started = false;
  m_missing = 0;
  m_writer = nullptr;
  m_channels = 0;
  WriteFailedHook tell = m_failed;
  m_lock.unlock();
  writer.Close();
  if (tell) tell(error);
  m_lock.lock();
  // What was queued behind the failed block is dropped; a Drain ends once it has been told.
  m_taken = m_put;
  m_empty.notify_all();
}

void CDeviceRecorder::Finish() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_started = false;
    m_stopping = true;
  }
  m_wake.notify_one();
  if (m_thread.joinable()) m_thread.join();
  IWriteToFile* writer = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    writer = m_writer;
    m_writer = nullptr;
    m_channels = 0;
    m_stopping = false;
    m_put = m_taken = 0;
    m_missing = 0;
  }
  if (writer != nullptr) writer->Close();
}

void CDeviceRecorder::Drain() {
  std::unique_lock<std::mutex> lock(m_lock);
  m_wake.notify_one();
  m_empty.wait(lock, [this] { return m_taken == m_put; });
}

void CDeviceRecorder::Stop() {
  std::lock_guard<std::mutex> control(m_control);
  Finish();
}

bool CDeviceRecorder::IsStarted() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_started;
}

int CDeviceRecorder::Channels() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_channels;
}

void CDeviceRecorder::SetOpenFailedHook(OpenFailedHook hook) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_openFailed = std::move(hook);
}

void CDeviceRecorder::SetWriteFailedHook(WriteFailedHook hook) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_failed = std::move(hook);
}

void CDeviceRecorder::SetStalledHook(StalledHook hook) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_stalled = std::move(hook);
}

void CDeviceRecorder::SetLog(ILog* log) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_log = log;
}

}  // namespace tovik
