#pragma once
// The program's long-lived services, constructed in start-up order over the system's
// adapters (the Windows build makes those, tests make in-memory ones), the wiring between
// them (who reports to whom, which capture follows which device, the order in which their
// threads end), and what they answer the application core (IAppServices). No Windows header.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/RecordingAudio.h"
#include "app/RecordingController.h"
#include "app/SkypeCallSource.h"
#include "app/UiEvents.h"
#include "app/UiQueue.h"
#include "audio/engine/DeviceMixer.h"
#include "audio/engine/DeviceRecorder.h"
#include "audio/engine/Recorder.h"
#include "audio/input/AudioReceiver.h"
#include "audio/input/AudioServerPort.h"
#include "audio/input/CaptureController.h"
#include "audio/input/CaptureSession.h"
#include "audio/input/CaptureUse.h"
#include "audio/input/DevicePorts.h"
#include "audio/input/EndpointList.h"
#include "base/Messages.h"
#include "history/RecordStore.h"
#include "history/RecordingJournal.h"
#include "history/Retention.h"
#include "presence/DataMonitor.h"
#include "presence/MicrophoneUseWatcher.h"
#include "settings/CallProgramSettings.h"
#include "settings/GeneralProfile.h"
#include "skype/ContactDirectory.h"
#include "skype/QueuedTimers.h"
#include "skype/SkypeClient.h"

namespace tovik {

// The system's side of every service; each pointer must outlive the services.
struct ServicePorts {
  using CaptureNotice = std::function<void(CaptureSideId, const CaptureChange&)>;
  using MakeCaptures =
      std::function<std::unique_ptr<IDeviceCaptures>(CCaptureController&, CEndpointList&, CaptureNotice)>;

  IKeyStore* keyStore = nullptr;
  ProfileEnvironment machine;
  std::wstring dataFolder;  // the journal is kept here, beside "record.xml"
  // Posts the level meters' numbered messages to the main window; nothing once the window
  // has gone.
  PostToMainWindow post;
  // The device path: the system's endpoints, the outside component's status mapping
  // (may be null) and the two captures, made once the endpoint list is filled.
  IEndpointSource* endpoints = nullptr;
  IStatusMapping* statusMapping = nullptr;
  MakeCaptures makeCaptures;
  // Skype's redirected streams: the microphone's listener, then the speaker's.
  std::unique_ptr<IAudioServer> micServer;
  std::unique_ptr<IAudioServer> speakerServer;
  ISkypeWire* skypeWire = nullptr;
  // Skype's data files.
  IDirectoryLister* directoryLister = nullptr;
  IProcessList* processList = nullptr;
  IFolderWatch* databaseWatch = nullptr;
  IFolderWatch* logWatch = nullptr;
  std::wstring localAppData, roamingAppData;
  LogReaderCall readLog;
  // Other programs' calls.
  IMicrophoneUseRecords* microphoneUse = nullptr;
  IMicrophoneUseNotifier* microphoneUseNotifier = nullptr;
  // Windows' privacy settings deny desktop programs the microphone; read when a recording
  // opens the devices. May be empty (nothing is denied).
  std::function<bool()> microphoneDenied;
  ICaptureSessions* captureSessions = nullptr;  // may be null: a use then ends after a bound
  // Which process of the call's program plays (may be null: the top of its process tree).
  IRenderSessions* renderSessions = nullptr;
  std::wstring ownExecutable;
  std::function<std::uint64_t()> fileTimeNow;  // the system time as a FILETIME
  std::function<std::int64_t()> now;           // seconds since 1970 UTC
  // The recording's clock, in 100 ns ticks (empty: the machine's performance counter, which
  // WASAPI stamps packets with).
  std::function<std::uint64_t()> performanceTicks;
  // The program's log (never blocks; may be null).
  ILog* log = nullptr;
};

// Skype's calls as the Skype client keeps them, and the client as its call source drives it.
class CSkypeClientPort final : public ISkypeClientPort, public ICallModel {
 public:
  using FollowDeviceFn = std::function<void(EndpointFlow)>;
  CSkypeClientPort(CSkypeClient& client, CQueuedSkypeTimers& timers, ISkypeEvents& events, FollowDeviceFn follow)
      : m_client(client), m_timers(timers), m_events(events), m_follow(std::move(follow)) {}
  ICallModel& Calls() override { return *this; }
  void Start(IUiQueue& ui) override;
  bool TakeLoss() override { return m_client.OnSkypeLost(); }
  void FollowDevice(EndpointFlow flow) override { m_follow(flow); }
  void CallUser(const std::wstring& handle) override { m_client.CallUser(handle); }
  void OpenChatWith(const std::wstring& handle) override { m_client.OpenChatWith(handle, nullptr); }

  std::wstring PartnerOf(const std::wstring& id) const override { return m_client.Calls().PartnerOf(id); }
  bool AnyActive() const override { return m_client.Calls().AnyActive(); }
  bool IsIncoming() const override { return m_client.IsIncoming(); }
  void ResetCallState() override { m_client.ResetCallState(); }

 private:
  CSkypeClient& m_client;
  CQueuedSkypeTimers& m_timers;
  ISkypeEvents& m_events;
  FollowDeviceFn m_follow;
};

// The controller's history: the store, and the history window's rows once they exist
// (filled at start-up; from then on they follow the store's events).
class CStoreHistory final : public IHistorySink {
 public:
  explicit CStoreHistory(CRecordStore& store) : m_store(store) {}
  void SetRows(IHistoryRows* rows) { m_rows = rows; }
  // A record that could not be saved stays in memory; the next save, at the latest the
  // one at exit, writes it. The store tells the rest (CServices' wiring).
  bool AddRecording(const CRecordItem& item) override { return m_store.AddRecording(item) == StoreResult::Saved; }
  void InsertRecord(const CRecordItem& item) override {
    if (m_rows) m_rows->InsertRecord(item);
  }
  void RefreshTotals() override {
    if (m_rows) m_rows->RefreshTotals();
  }
  void BeginFill() override {
    if (m_rows) m_rows->BeginFill();
  }
  void EndFill() override {
    if (m_rows) m_rows->EndFill();
  }

 private:
  CRecordStore& m_store;
  IHistoryRows* m_rows = nullptr;
};

// The services as the application asks for them (IAppServices): "go to implementation"
// on an application's step lands here.
class CServices final : public IAppServices {
 public:
  explicit CServices(ServicePorts ports);
  ~CServices();
  CServices(const CServices&) = delete;
  CServices& operator=(const CServices&) = delete;

  // Where both recording engines report a closed file and a failed write; set before any
  // recording starts, and cleared (null) once every thread has ended.
  void SetEngineEvents(IRecorderEvents* events) override;
  // The two audio listeners, microphone first; each reports its own failure to the user.
  void StartAudioServers() override;
  // The services' reports to the user, through the UI thread's queue: a capture's change
  // of endpoint (`notice`, shown without a modal box), and in boxes a stream's port that
  // cannot be listened on and a recording's file that cannot be created on either path
  // (never inside start-up or a recording's start, nor under a lock). Set before the
  // listeners start.
  void SetUi(IUiQueue& ui, std::function<void(const std::wstring&)> notice) override;
  void SetEventReceivers(ISkypeEvents* skype, IDataEvents* data) override { m_events.Attach(m_ui, skype, data); }
  // The microphone and speaker-loopback captures are open only while a recording on the
  // device path or the options' preview wants them (CCaptureUse decides). A device chosen
  // in the options moves only that side's open capture to it; nothing stops.
  void DeviceChosen(EndpointFlow flow) override;
  // The options dialog opens (true) or closes (false).
  void PreviewDevices(bool open) override;
  // Leaving: the captures close, and nothing opens them again.
  void EndDeviceCapture() override;
  bool DevicesOpen() const { return m_captureUse.Open(); }
  // What the device path records now (tests): it follows the recording's state as the
  // controller publishes it.
  DeviceMode DeviceModeNow() const { return m_captureController.Mode(); }
  // Skype named the device it now uses: when it is another endpoint of the list, that
  // side's capture moves to it at once (if it is open).
  void FollowSkypeDevice(EndpointFlow flow);
  // The threads that start the data-folder watches.
  void StartDataFolderPolling();
  // Other programs' calls: the choices are read, the records' present state is learnt (no
  // call starts from it) and their watch starts; `changed` runs on the watch's thread.
  void StartMicrophoneWatch(std::function<void()> changed) override;
  // The records read again (UI thread): the calls that started or ended since.
  std::vector<ProgramCall> ReadMicrophoneUse() override { return m_micWatcher.Update(); }
  // The options page's list of programs, as the records and the choices stand now.
  std::vector<ProgramListEntry> ProgramList();
  // Hands every record of the open history file to `each`, in file order.
  void ForEachStoredRecord(const std::function<void(const CRecordItem&)>& each) override;
  // Enters the recordings the last run and earlier ones left unfinished; the store is open.
  RecoveryReport RecoverRecording() override { return tovik::RecoverRecording(m_journal, m_store); }
  // A history file that cannot be read is told once the loop runs (the notifier exists then).
  void OpenHistory(const std::wstring& file) override;
  std::optional<CrashTrace> ReadCrashes() override { return ReadCrashesAtStart(m_dataFolder, m_log); }
  void CrashesTold() override { ForgetCrashTrace(m_dataFolder); }
  void SaveUnsavedHistory() override { m_store.SaveUnsaved(); }
  // Ends every thread the services run: the captures first (they write into the device
  // output), the data-folder polling before the monitor, the receive threads before the
  // engine and the Skype client they call into. Safe to call more than once.
  void StopThreads() override;

  ILog* Log() override { return m_log; }
  const std::wstring& DataFolder() const { return m_dataFolder; }
  // The endpoints a device recording takes now, as the log names them.
  std::wstring DevicesText() const override;
  CGeneralProfile& Profile() override { return m_profile; }
  CRecordStore& Store() { return m_store; }
  CRecordingJournal& Journal() { return m_journal; }
  CRecordingJournal* RecordingJournal() override { return &m_journal; }
  CContactDirectory& Contacts() { return m_contacts; }
  CSkypeClient& Skype() { return m_skype; }
  CEndpointList& Endpoints() { return m_endpoints; }
  CCallProgramSettings& CallPrograms() { return m_callPrograms; }
  CSkypeDataMonitor* DataMonitor() override { return &m_dataMonitor; }
  // What the recording controller records through: Skype's streams or the devices.
  IRecordingAudio& RecordingAudio() override { return m_recordingAudio; }
  // Skype's client as its call source drives it: the wire opened, the losses taken, the
  // devices it names followed.
  ISkypeClientPort& SkypeClient() override { return m_skypePort; }
  // The history file and, once the history window exists, its rows (null again before
  // that window goes).
  IHistorySink& History() override { return m_history; }
  void SetHistoryRows(IHistoryRows* rows) { m_history.SetRows(rows); }
  // The retention pass, when the user asked for it ("deleteold"): the recordings older
  // than "keepdays" go to the recycle bin, their records through the store, whose events
  // take their rows away. `running`: the file being recorded or closed; `ports` without
  // the folders of our recordings, which this adds. False when retention is off.
  bool RunRetention(std::int64_t now, const std::wstring& running, RetentionPorts ports);
  // The folders recordings were created in, and the one the next is created in.
  std::vector<std::wstring> OwnFolders() const;
  // The history store's events: the windows subscribe here (UI thread), and hear each
  // change through the UI queue. The journal follows them from construction on.
  CRecordEventsOnUi& RecordEvents() { return m_recordEvents; }

 private:
  CSkypeClient::Ports SkypePorts(const ServicePorts& ports);
  CSkypeDataMonitor::Ports DataMonitorPorts(const ServicePorts& ports);

  ILog* m_log;
  std::wstring m_dataFolder;  // a crash's traces are looked for here
  IMicrophoneUseNotifier* m_micNotifier;
  CGeneralProfile m_profile;
  // The device path, in start-up order: the endpoints (filled at once; they write "IDA" and
  // "IDB"), the recording flag, the device output, the mixer, the capture controller (it
  // tells the outside component that the recorder runs) and the two captures.
  CProfileDeviceSettings m_deviceSettings;
  CEndpointList m_endpoints;
  CChannelControl m_channel;
  CDeviceRecorder m_deviceOutput;
  CDeviceMixer m_deviceMixer;
  CCaptureController m_captureController;
  IUiQueue* m_ui = nullptr;
  std::function<void(const std::wstring&)> m_notice;
  // Skype's and the data folders' events, from their threads to the UI thread's queue.
  CEventsOnUi m_events;
  std::function<bool()> m_micDenied;
  bool m_refusalTold = false;  // this recording's (UI thread)
  std::unique_ptr<IDeviceCaptures> m_captures;  // released at StopThreads, before the mixer goes
  CCaptureUse m_captureUse;
  IProcessList* m_processes;
  CRecordStore m_store;
  CStoreHistory m_history{m_store};
  CRecordingJournal m_journal;
  CJournalFollowsHistory m_journalFollows{m_journal};
  CRecordEventsOnUi m_recordEvents;  // the store tells it every change
  CContactDirectory m_contacts;
  CRecorder m_recorder;
  CAudioReceiver m_receiver;
  CRecordingAudio m_recordingAudio;
  CQueuedSkypeTimers m_skypeTimers;
  CSkypeClient m_skype;
  CSkypeClientPort m_skypePort{m_skype, m_skypeTimers, m_events, [this](EndpointFlow flow) { FollowSkypeDevice(flow); }};
  CSkypeDataMonitor m_dataMonitor;
  CDataFolderPolling m_dataPolling;  // joined before the monitor stops
  CCallProgramSettings m_callPrograms;
  CProcessListPrograms m_programProcesses;
  IMicrophoneUseRecords* m_micRecords;
  std::wstring m_ownExecutable;
  CMicrophoneUseWatcher m_micWatcher;
  bool m_threadsStopped = false;
};

}  // namespace tovik
