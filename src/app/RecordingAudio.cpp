#include "app/RecordingAudio.h"

#include <cwchar>

namespace tovik {

CRecordingAudio::CRecordingAudio(CAudioReceiver& receiver, CDeviceMixer& mixer, CChannelControl& channel,
                                 CCaptureUse& captures, FindProcess findProcess, CCaptureController* devices)
    : m_receiver(receiver), m_mixer(mixer), m_channel(channel), m_captures(captures), m_devices(devices),
      m_findProcess(std::move(findProcess)) {}

void CRecordingAudio::OpenDevices() {
  m_devicesOpen = true;
  m_captures.BeginRecording(m_findProcess ? m_findProcess(m_origin) : CallProcess{});
}

bool CRecordingAudio::StartRecording(const Recording& recording) {
  const AudioPath path = recording.path;
  const std::wstring& fileName = recording.base;
  const RecordingSettings& settings = recording.settings;
  m_origin = recording.origin;
  if (path == AudioPath::Streams) {
    if (!m_receiver.StartRecording(fileName, settings, true)) return false;
  } else {
    // The receiver keeps the name (the fallback and the history ask it); the device output
    // opens the file. A file it cannot create is no recording, as on the other path.
    if (!m_receiver.StartRecording(fileName, settings, false)) return false;
    if (!m_mixer.StartOutput(m_receiver.GetFileName(), settings, CDeviceRecorder::OpenMode::Create))
      return false;
  }
  // Up before the captures open: what they deliver from their first packet is this
  // recording's, and the time until then is its silence.
  m_channel.SetRecording(true);
  TakeState();
  if (path == AudioPath::Devices) OpenDevices();
  return true;
}

void CRecordingAudio::SetSide(tovik::RecordSide side) {
  m_receiver.SetSide(side);
  if (IStreamRecorder* engine = m_receiver.Recorder()) engine->SetSide(side);
}

void CRecordingAudio::SetRecordingState(RecordingState state) {
  m_receiver.SetRecordingState(RecCode(state));
  // The device path leaves the paused stretch out as the stream path does.
  m_channel.SetPaused(IsPaused(state));
  TakeState();
}

Closing CRecordingAudio::StopRecording() {
  m_mixer.StopOutput();
  m_channel.SetRecording(false);
  TakeState();
  if (m_devicesOpen) {
    m_devicesOpen = false;
    m_captures.EndRecording();
  }
  m_origin = CallOrigin{};
  return m_receiver.StopRecording() ? Closing::Draining : Closing::Closed;
}

void CRecordingAudio::AwaitClosed() {
  if (IStreamRecorder* engine = m_receiver.Recorder()) engine->Stop();
}

bool CRecordingAudio::ContinueOnDevices(const Recording& recording) {
  // The same format as the file it goes on in: the profile may have changed since.
  const RecordingSettings& settings = recording.settings;
  if (m_mixer.OutputStarted()) return false;
  // One writer at a time: the engine writes what it holds and closes the file before the
  // device output opens it, and it appends, so the part Skype delivered stays.
  if (IStreamRecorder* engine = m_receiver.Recorder()) engine->Stop();
  // A file that cannot be reopened has been reported by its writer; the recording still
  // ends normally and enters the history with the part that was written.
  if (m_mixer.StartOutput(m_receiver.GetFileName(), settings, CDeviceRecorder::OpenMode::Append))
    OpenDevices();
  return true;
}

CSharedText* CProfileDeviceSettings::Field(const wchar_t* name) const {
  if (std::wcscmp(name, L"defmic") == 0) return &m_profile.defmic;
  if (std::wcscmp(name, L"defspk") == 0) return &m_profile.defspk;
  if (std::wcscmp(name, L"defmicID") == 0) return &m_profile.defmicID;
  if (std::wcscmp(name, L"defspkID") == 0) return &m_profile.defspkID;
  return nullptr;
}

std::wstring CProfileDeviceSettings::GetText(const wchar_t* name) const {
  const CSharedText* field = Field(name);
  return field != nullptr ? field->Get() : std::wstring();
}

void CProfileDeviceSettings::SetText(const wchar_t* name, const std::wstring& value) {
  if (CSharedText* field = Field(name)) *field = value;
}

void CProfileDeviceSettings::WriteString(const wchar_t* name, const std::wstring& value) {
  m_profile.WriteStringValue(m_profile.KeyPath(), name, value);
}

}  // namespace tovik
