#include "audio/input/CaptureController.h"

#include <algorithm>

#include "audio/common/StreamFormat.h"

namespace tovik {

static_assert(static_cast<int>(DeviceMode::Both) == static_cast<int>(RecordSide::Both) &&
                  static_cast<int>(DeviceMode::Mine) == static_cast<int>(RecordSide::Mine) &&
                  static_cast<int>(DeviceMode::Remote) == static_cast<int>(RecordSide::Remote),
              "the device modes count the sides as \"recside\" does");

bool WriteStatusMapping(IStatusMapping& mapping) {
  if (!mapping.OpenMutex()) return false;
  bool held = mapping.WaitMutex(5000);
  const bool exists = mapping.OpenView();
  if (held) mapping.ReleaseMutex();
  if (!exists) {
    mapping.CloseMutex();
    return false;
  }
  // Written even when the wait times out: the component that holds the mutex too long
  // must still learn that the recorder runs.
  held = mapping.WaitMutex(5000);
  mapping.WriteFirstByte(1);
  if (held) mapping.ReleaseMutex();
  return true;
}

CCaptureController::CCaptureController(CDeviceMixer& mixer, const IRecordingState& state,
                                       const IDeviceSettings& settings, PostToMainWindow post,
                                       IStatusMapping* status)
    : m_mixer(mixer), m_state(state), m_settings(settings), m_post(std::move(post)) {
  if (status != nullptr) WriteStatusMapping(*status);
}

void CCaptureController::ReportRate(CaptureSideId side, int rate) {
  if (rate <= 0) return;
  (side == CaptureSideId::Mic ? m_micRate : m_speakerRate).store(rate);
  const int mic = m_micRate.load();
  const int speaker = m_speakerRate.load();
  if (mic == 0 || speaker == 0) return;
  const int smaller = std::min(mic, speaker);
  const int larger = std::max(mic, speaker);
  m_ratio.store(static_cast<double>(smaller) / larger);
  m_blockBytes.store(4 * smaller / 100);
}

DeviceMode CCaptureController::RefreshMode() {
  std::lock_guard<std::mutex> guard(m_modeLock);
  const std::uint32_t id = m_state.RecordingId();
  if (id == 0) {
    if (m_recordingId != 0 || m_mode.load() != DeviceMode::Idle) m_mixer.ResetQueues();
    m_recordingId = 0;
    m_mode.store(DeviceMode::Idle);
    return DeviceMode::Idle;
  }
  if (id != m_recordingId) {
    m_recordingId = id;
    m_paused = false;
    // The device modes count the sides as "recside" does.
    m_side = static_cast<DeviceMode>(RecordSideFrom(m_settings.RecordSide()));
    m_mixer.BeginRecording(m_settings.ChannelMode() != 0);
  }
  if (m_state.Paused()) {
    // What queued before the pause is written now: it must not pair with what comes after
    // it, and it was recorded before the pause, so it belongs in the file.
    if (!m_paused) m_mixer.FlushQueues();
    m_paused = true;
    m_mode.store(DeviceMode::Idle);
    return DeviceMode::Idle;
  }
  if (m_paused) m_mixer.Resume();
  m_paused = false;
  m_mode.store(m_side);
  return m_side;
}

void CCaptureController::PostLevel(CaptureSideId side, int level) {
  if (m_post) m_post(side == CaptureSideId::Mic ? WM_DEVICE_LEVEL_MIC : WM_DEVICE_LEVEL_SPK, level, 0);
}

void CCaptureController::DispatchBlock(CaptureSideId side, std::int64_t index, CBuffer& block, DeviceMode mode, bool real) {
  m_mixer.Dispatch(side == CaptureSideId::Mic ? MixSide::Mic : MixSide::Speaker, index, block, mode, real);
}

}  // namespace tovik
