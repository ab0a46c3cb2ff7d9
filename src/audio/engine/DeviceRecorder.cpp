#include "audio/engine/DeviceRecorder.h"

#include "base/LastError.h"

namespace tovik {

CDeviceRecorder::CDeviceRecorder() { m_mp3.SetOpenFailureShown(false); }

CDeviceRecorder::~CDeviceRecorder() { Stop(); }

bool CDeviceRecorder::Start(const std::wstring& path, int outputRate, int bitrateKbps, int channelMode,
                            OpenMode openMode) {
  OpenFailedHook tell;
  std::uint32_t error = 0;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_started && m_writer != nullptr) m_writer->Close();
    m_started = false;
    m_writer = nullptr;
    m_channels = 0;
    if (m_mp3.Open(path, outputRate, bitrateKbps, kInputRate, channelMode, openMode)) {
      m_writer = &m_mp3;
      m_channels = m_mp3.Channels();
      m_started = true;
      return true;
    }
    error = m_mp3.OpenError();
    tell = m_openFailed;
  }
  // Never a box under this lock: both capture threads would wait on it while it is up.
  if (tell) {
    tell(error);
  } else {
    ShowCreateMp3Failed(error);
  }
  return false;
}

bool CDeviceRecorder::Start(IWriteToFile& writer, int channels) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_started && m_writer != nullptr) m_writer->Close();
  m_writer = &writer;
  m_channels = channels == 1 ? 1 : 2;
  m_started = true;
  return true;
}

bool CDeviceRecorder::WriteBlock(const CBuffer& block) {
  WriteFailedHook tell;
  std::uint32_t error = 0;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_started || m_writer == nullptr) return false;
    if (m_writer->Write(block)) return true;
    // A failed write ends the recording where it failed: going on would leave a file with a
    // hole in it that looks complete.
    error = m_writer->WriteFailure();
    m_started = false;
    m_writer->Close();
    m_writer = nullptr;
    m_channels = 0;
    tell = m_failed;
  }
  if (tell) tell(error);
  return false;
}

void CDeviceRecorder::Stop() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_started) return;
  m_started = false;
  if (m_writer != nullptr) m_writer->Close();
  m_writer = nullptr;
  m_channels = 0;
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

}  // namespace tovik
