#pragma once
// The recording controller's audio side over both ways of recording: Skype's two streams
// (the receiver and its engine) and the device path (the capture flag, the device mixer
// and its output). It raises the capture flag for every recording, hands the file to the
// device output when the devices record, leaves a paused stretch out on either path, and
// lets the device path take over a recording whose Skype audio failed with one writer on
// the file at a time. The devices are open only while they record (see CCaptureUse).
// UI thread only.
#include <functional>
#include <string>

#include "app/RecordingController.h"
#include "audio/engine/DeviceMixer.h"
#include "audio/input/AudioReceiver.h"
#include "audio/input/CaptureController.h"
#include "audio/input/CaptureUse.h"
#include "audio/input/DevicePorts.h"
#include "audio/input/EndpointList.h"
#include "settings/GeneralProfile.h"

namespace tovik {

class CRecordingAudio final : public IRecordingAudio {
 public:
  using FindProcess = std::function<CallProcess(const CallOrigin&)>;
  // `findProcess` may be empty: the call's program is then never known.
  // `devices`: the capture path's controller, which takes each state the recording publishes
  // at once, so the device mixer begins, pauses and ends with the recording, not at the next
  // packet (none: the next packet takes it).
  CRecordingAudio(CAudioReceiver& receiver, CDeviceMixer& mixer, CChannelControl& channel, CCaptureUse& captures,
                  FindProcess findProcess = {}, CCaptureController* devices = nullptr);

  // Skype's streams: the engine opens the file. Devices: the device output does, and the
  // receiver only keeps the name. Either way the capture flag rises once the file is open,
  // so the capture path takes the side and the layout for this recording then; on the
  // devices the captures open after it, and the file starts with their first packets.
  bool StartRecording(const Recording& recording) override;
  void SetSide(tovik::RecordSide side) override;  // the type, not the port's RecordSide()
  // The receiver's threads read its code; the device path leaves a paused stretch out.
  void SetRecordingState(RecordingState state) override;
  // The device output writes what it still holds and closes its file before the capture
  // flag falls and the captures close; the engine finishes on its own thread (true: its
  // drained report follows).
  Closing StopRecording() override;
  // The engine's drain is joined; the device output closed its file within StopRecording.
  void AwaitClosed() override;
  // The captures open for the rest of the recording.
  bool ContinueOnDevices(const Recording& recording) override;

 private:
  void OpenDevices();

  CAudioReceiver& m_receiver;
  CDeviceMixer& m_mixer;
  CChannelControl& m_channel;
  CCaptureUse& m_captures;
  CCaptureController* m_devices;
  void TakeState() {
    if (m_devices) m_devices->RefreshMode();
  }
  FindProcess m_findProcess;
  CallOrigin m_origin;  // the running recording's
  bool m_devicesOpen = false;  // this recording opened the captures
};

// The profile as the device path reads it: the recorded side and layout on the capture
// threads (atomic fields), the chosen endpoints' names and IDs, and the "IDA"/"IDB" values
// written under the profile's own key.
class CProfileDeviceSettings final : public IDeviceSettings, public IEndpointSettings, public IConfigValueWriter {
 public:
  explicit CProfileDeviceSettings(CGeneralProfile& profile) : m_profile(profile) {}
  int RecordSide() const override { return m_profile.recside; }
  int ChannelMode() const override { return m_profile.amode; }
  std::wstring GetText(const wchar_t* name) const override;
  void SetText(const wchar_t* name, const std::wstring& value) override;
  void WriteString(const wchar_t* name, const std::wstring& value) override;

 private:
  CSharedText* Field(const wchar_t* name) const;
  CGeneralProfile& m_profile;
};

}  // namespace tovik
