#pragma once
// The composition root. Every long-lived service of the program is a member here,
// constructed in start-up order before any thread runs and handed the ports it needs;
// the members are destroyed in reverse order after StopThreads has ended every thread.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/RecordingAudio.h"
#include "app/UiQueue.h"
#include "audio/engine/DeviceMixer.h"
#include "audio/engine/DeviceRecorder.h"
#include "audio/engine/Recorder.h"
#include "audio/input/AudioReceiver.h"
#include "audio/input/CaptureController.h"
#include "audio/input/DevicePorts.h"
#include "audio/input/EndpointList.h"
#include "audio/input/win32/DeviceCapture.h"
#include "audio/input/win32/MMDeviceEndpoints.h"
#include "audio/input/win32/StatusMapping.h"
#include "base/Site.h"
#include "app/win32/Win32Ports.h"
#include "history/RecordStore.h"
#include "history/RecordingJournal.h"
#include "presence/MicrophoneUseWatcher.h"
#include "presence/win32/ConsentStoreWatch.h"
#include "presence/win32/DataFolderWatch.h"
#include "presence/win32/Win32DirectoryLister.h"
#include "presence/win32/Win32ProcessList.h"
#include "settings/CallProgramSettings.h"
#include "settings/GeneralProfile.h"
#include "settings/win32/RegistryKeyStore.h"
#include "skype/ContactDirectory.h"
#include "skype/QueuedTimers.h"
#include "skype/SkypeClient.h"
#include "skype/win32/SkypeWindowWire.h"
#include "update/win32/UpdateService.h"

namespace tovik {

// The main window's handle for threads that post to it: set once the window exists,
// cleared before it goes; reads and writes are atomic.
class CPostTarget {
 public:
  void Set(HWND window) { m_window.store(window); }
  HWND Get() const { return m_window.load(); }
  PostToMainWindow Poster();

 private:
  std::atomic<HWND> m_window{nullptr};
};

class CAppServices {
 public:
  explicit CAppServices(HINSTANCE instance);
  ~CAppServices();
  CAppServices(const CAppServices&) = delete;
  CAppServices& operator=(const CAppServices&) = delete;

  // The main window exists: posted messages reach it from now on.
  void AttachWindow(HWND mainWindow);
  // Where both recording engines report a closed file and a failed write; set before any
  // recording starts, and cleared (null) once every thread has ended.
  void SetEngineEvents(IRecorderEvents* events);
  // The two audio listeners, microphone first; each reports its own failure to the user.
  void StartAudioServers();
  // Opens the Skype wire, starts its sending thread and looks for Skype; the client's
  // timers run on `ui`.
  void StartSkype(IUiQueue& ui);
  // The microphone and speaker-loopback captures (each on a thread of its own). They run
  // until exit, recording or not; the capture flag decides what reaches the device output.
  void StartDeviceCapture();
  // The device path's reports to the user, through the UI thread's queue `post`: a side's
  // change of endpoint (`notice`, shown without a modal box) and a file that cannot be
  // created. Set before StartDeviceCapture.
  void SetDeviceUi(std::function<void(std::function<void()>)> post, std::function<void(const std::wstring&)> notice);
  // Both captures stop and their threads end (the first step of leaving). Idempotent.
  void StopDeviceCapture();
  // Skype named the device it now uses (WM_SKYPE_MIC_DEVICE, WM_SKYPE_SPK_DEVICE): when it is
  // another endpoint of the list, that side's capture moves to it at once.
  void FollowSkypeDevice(EndpointFlow flow);
  // Ends every thread the services run (receive threads, the Skype sender, the mixer)
  // and stops posting to the window. Safe to call more than once.
  void StopThreads();
  // The update check's thread; its boxes and pages reach the UI thread through `post`.
  void StartUpdateCheck(HWND mainWindow, CUpdateUserOnUi::PostToUi post) { m_update.Start(mainWindow, std::move(post)); }
  const std::wstring& SiteRoot() const { return m_site.root; }
  // The two threads that start the data-folder watches; the watchers' failure boxes
  // reach the UI thread through `post`.
  void StartDataFolderPolling(CDataFolderWatch::PostToUi post);

  // Calls of other programs: the choices are read, the records' present state is learnt
  // (no call starts from it) and their watch thread starts; it calls `changed` whenever the
  // records may have changed (or their slow poll came round).
  void StartMicrophoneWatch(std::function<void()> changed);
  // The records read again on the UI thread: the calls that started or ended.
  std::vector<ProgramCall> ReadMicrophoneUse() { return m_micWatcher.Update(); }
  // The options page's list of programs, as the records and the choices stand now.
  std::vector<ProgramListEntry> ProgramList();
  CCallProgramSettings& CallPrograms() { return m_callPrograms; }

  const std::wstring& RecordingFolder() const { return m_recordingFolder; }
  const std::wstring& DataFolder() const { return m_dataFolder; }
  CPostTarget& PostTarget() { return m_post; }
  CGeneralProfile& Profile() { return m_profile; }
  CRecordStore& Store() { return m_store; }
  // Hands every record of the open history file to `each`, in file order.
  void ForEachStoredRecord(const std::function<void(const CRecordItem&)>& each);
  // The journal of the running recording, beside "record.xml".
  CRecordingJournal& Journal() { return m_journal; }
  // Enters the recording the last run left unfinished; the store is open.
  RecoveryResult RecoverRecording() { return tovik::RecoverRecording(m_journal, m_store); }
  CContactDirectory& Contacts() { return m_contacts; }
  CRecorder& Recorder() { return m_recorder; }
  CAudioReceiver& Receiver() { return m_receiver; }
  CSkypeClient& Skype() { return m_skype; }
  CEndpointList& Endpoints() { return m_endpoints; }
  CChannelControl& Channel() { return m_channel; }
  CDeviceRecorder& DeviceOutput() { return m_deviceOutput; }
  CDeviceMixer& DeviceMixer() { return m_deviceMixer; }
  CSkypeDataMonitor& DataMonitor() { return m_dataMonitor; }

 private:
  CSkypeClient::Ports SkypePorts();
  CSkypeDataMonitor::Ports DataMonitorPorts();

  HINSTANCE m_instance;
  std::wstring m_recordingFolder;
  std::wstring m_dataFolder;
  SiteSettings m_site;
  CPostTarget m_post;
  // Boxes of services that have no window of their own (a port taken, an MP3 file that
  // cannot be created) have no owner either.
  CWin32MessageBox m_messageBox;
  CRegistryKeyStore m_keyStore;
  CGeneralProfile m_profile;
  // The device path, in start-up order: the endpoints (filled at once; they write "IDA" and
  // "IDB"), the capture flag, the device output, the mixer, the capture controller (it tells
  // the outside channel component that the recorder runs) and the two captures.
  CProfileDeviceSettings m_deviceSettings;
  CMMDeviceEndpoints m_endpointSource;
  CEndpointList m_endpoints;
  CChannelControl m_channel;
  CDeviceRecorder m_deviceOutput;
  CDeviceMixer m_deviceMixer;
  CStatusMappingWin32 m_statusMapping;
  CCaptureController m_captureController;
  std::function<void(std::function<void()>)> m_devicePost;
  std::function<void(const std::wstring&)> m_deviceNotice;
  std::unique_ptr<CDeviceCapture> m_deviceCapture;  // released at StopThreads, before the mixer goes
  CRecordStore m_store;
  CRecordingJournal m_journal{m_dataFolder};
  CContactDirectory m_contacts;
  CRecorder m_recorder;
  CAudioReceiver m_receiver;
  CSkypeWindowWire m_skypeWire;
  CQueuedSkypeTimers m_skypeTimers;
  CSkypeClient m_skype;
  CUpdateService m_update;  // its internet session outlives its thread
  CWin32DirectoryLister m_directoryLister;
  CWin32ProcessList m_processList;
  CDataFolderWatch m_databaseWatch{m_directoryLister};  // stopped by the monitor, kept until it has gone
  CDataFolderWatch m_logWatch{m_directoryLister};
  CSkypeDataMonitor m_dataMonitor;
  CDataFolderPolling m_dataPolling;  // joined before the monitor goes
  CCallProgramSettings m_callPrograms;
  CConsentStoreRecords m_micRecords;
  CProcessListPrograms m_programProcesses;
  CMicrophoneUseWatcher m_micWatcher;
  CConsentStoreNotifier m_micNotifier;  // joined at StopThreads
  bool m_threadsStopped = false;
};

}  // namespace tovik
