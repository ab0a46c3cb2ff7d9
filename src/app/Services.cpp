#include "app/Services.h"

#include "app/RecordingController.h"
#include "audio/engine/Mp3File.h"
#include "audio/input/CaptureSide.h"
#include "audio/input/SilentSide.h"
#include "base/SystemError.h"
#include "base/UiPort.h"
#include "diagnostics/CrashRecords.h"
#include "presence/SkypeProcess.h"

namespace tovik {

CServices::CServices(ServicePorts ports)
    : m_log(ports.log),
      m_dataFolder(ports.dataFolder),
      m_micNotifier(ports.microphoneUseNotifier),
      m_profile(*ports.keyStore, ports.machine),
      m_deviceSettings(m_profile),
      m_endpoints(*ports.endpoints, m_deviceSettings, m_deviceSettings),
      m_deviceMixer(m_deviceOutput, EchoTuning{}, ports.performanceTicks),
      m_captureController(m_deviceMixer, m_channel, m_deviceSettings, ports.post, ports.statusMapping),
      m_processes(ports.processList),
      m_journal(ports.dataFolder),
      m_receiver(std::move(ports.micServer), std::move(ports.speakerServer), &m_recorder),
      m_recordingAudio(m_receiver, m_deviceMixer, m_channel, m_captureUse,
                       [this, sessions = ports.renderSessions](const CallOrigin& origin) {
                         return m_processes ? FindCallProcess(*m_processes, sessions, origin) : CallProcess{};
                       },
                       &m_captureController),
      m_skype(SkypePorts(ports)),
      m_dataMonitor(DataMonitorPorts(ports)),
      m_callPrograms(*ports.keyStore, m_profile.KeyPath()),
      m_programProcesses(*ports.processList),
      m_micRecords(ports.microphoneUse),
      m_ownExecutable(ports.ownExecutable),
      m_micWatcher(CMicrophoneUseWatcher::Ports{
          m_micRecords, &m_programProcesses, ports.captureSessions, ports.ownExecutable, ports.fileTimeNow,
          [this](const ProgramRef& program) { return m_callPrograms.Counts(program); }}) {
  // Before the profile's first read, as at every start: the console defaults become the
  // chosen names, and their IDs are written as "IDA" and "IDB"; the stored choices are
  // read over them afterwards.
  m_endpoints.Fill();
  // Before anything reads or changes the history.
  m_recordEvents.FollowAtOnce(&m_journalFollows);
  m_store.SetEvents(&m_recordEvents);
  m_captureController.SetLog(m_log);
  m_deviceOutput.SetLog(m_log);
  m_micDenied = ports.microphoneDenied;
  m_captureController.SetSilentSideHook([this](CaptureSideId side) {
    // A capture thread: the notifier is the UI thread's.
    if (!m_ui || !m_notice) return;
    m_ui->Post([this, text = SilentSideText(side == CaptureSideId::Mic)] { m_notice(text); });
  });
  if (ports.makeCaptures) {
    m_captures = ports.makeCaptures(m_captureController, m_endpoints,
                                    [this](CaptureSideId side, const CaptureChange& change) {
                                      // A capture thread: the notifier is the UI thread's.
                                      if (!m_ui || !m_notice) return;
                                      const bool refusal = change.kind == CaptureChange::Kind::Refused;
                                      m_ui->Post([this, refusal, text = CaptureChangeText(side == CaptureSideId::Mic, change)] {
                                        // The consent may have said it already.
                                        if (refusal && m_refusalTold) return;
                                        if (refusal) m_refusalTold = true;
                                        m_notice(text);
                                      });
                                    });
    m_captureUse.SetCaptures(m_captures.get());
    // Windows' consent for desktop programs set to "Deny": said as the recording starts,
    // once, whatever the capture then reports. The start is the UI thread's and holds no
    // lock, and a notice re-enters nothing: it shows at once unless older work waits.
    m_captureUse.SetRecordingHook([this] {
      m_refusalTold = false;
      if (!m_micDenied || !m_micDenied() || !m_ui || !m_notice) return;
      m_refusalTold = true;
      m_ui->RunOrPost([this] { m_notice(kMicrophoneRefusedText); });
    });
    // Posted after any level the capture threads posted before they ended.
    m_captureUse.SetClosedHook([this] {
      m_captureController.PostLevel(CaptureSideId::Mic, 0);
      m_captureController.PostLevel(CaptureSideId::Speaker, 0);
    });
  }
  m_receiver.SetWindow(ports.post);
  m_receiver.SetRedirectAgain([this] { m_skype.RedirectAgain(); });
}

CServices::~CServices() { StopThreads(); }

CSkypeClient::Ports CServices::SkypePorts(const ServicePorts& ports) {
  CSkypeClient::Ports skype;
  skype.wire = ports.skypeWire;
  if (IProcessList* processes = ports.processList)
    skype.isSkypeProcess = [processes](std::uint32_t id) { return IsSkypeProcess(*processes, id); };
  skype.timers = &m_skypeTimers;
  skype.contacts = &m_contacts;
  CGeneralProfile* profile = &m_profile;
  skype.settings.number = [profile](const std::wstring& name) { return profile->Number(name).value_or(0); };
  skype.settings.text = [profile](const std::wstring& name) { return profile->Text(name).value_or(L""); };
  // Calls are redirected only when their recordings take Skype's own streams.
  skype.takesSkypeStreams = [profile] { return AudioPathFor(profile->capf) == AudioPath::Streams; };
  skype.now = ports.now;
  return skype;
}

CSkypeDataMonitor::Ports CServices::DataMonitorPorts(const ServicePorts& ports) {
  CSkypeDataMonitor::Ports monitor;
  monitor.lister = ports.directoryLister;
  monitor.processes = ports.processList;
  monitor.localAppData = ports.localAppData;
  monitor.roamingAppData = ports.roamingAppData;
  monitor.databaseWatch = ports.databaseWatch;
  monitor.logWatch = ports.logWatch;
  monitor.readLog = ports.readLog;
  monitor.events = &m_events;
  return monitor;
}

void CServices::SetEngineEvents(IRecorderEvents* events) {
  m_recorder.SetEvents(events);
  if (events)
    m_deviceOutput.SetWriteFailedHook([events](std::uint32_t error) { events->OnRecordingWriteFailed(error); });
  else m_deviceOutput.SetWriteFailedHook(nullptr);
}

void CServices::StartAudioServers() {
  m_receiver.StartMicServer();
  m_receiver.StartSpeakerServer();
}

// Opens the Skype wire, starts its sending thread and looks for Skype.
void CSkypeClientPort::Start(IUiQueue& ui) {
  m_timers.Attach([&ui](unsigned ms, std::function<void()> task) { return ui.RunAfter(ms, std::move(task)); },
                  [this](SkypeTimer timer) { m_client.OnTimer(timer); });
  m_client.Start(m_events);
}

void CServices::SetUi(IUiQueue& ui, std::function<void(const std::wstring&)> notice) {
  m_ui = &ui;
  m_notice = std::move(notice);
  m_recordEvents.Attach(&ui);
  // Under the store's lock: the notice waits for the queue.
  m_store.SetSaveFailedHook([this, &ui, log = m_log](const std::wstring& file) {
    LogLine(log, L"error: the history file cannot be saved: " + file);
    ui.Post([this, file] {
      if (m_notice) m_notice(HistoryUnsavedText(file));
    });
  });
  // The device output opens under the mixer's and its own locks, the stream engine inside
  // the controller's start, the listeners inside start-up: the boxes come later, from the
  // queue.
  auto createFailed = [&ui, log = m_log](std::uint32_t error) {
    LogLine(log, L"error: a recording's file could not be created: code " + std::to_wstring(error) + L" (" +
                     SystemErrorText(error) + L")");
    ui.Post([error] { ShowCreateMp3Failed(error); });
  };
  m_deviceOutput.SetOpenFailedHook(createFailed);
  m_deviceOutput.SetStalledHook([this] {
    // A capture thread: the notifier is the UI thread's.
    if (!m_ui || !m_notice) return;
    m_ui->Post([this] { m_notice(kWriteStalledText); });
  });
  m_recorder.SetOpenFailedHook(createFailed);
  m_receiver.SetListenFailedHook([&ui, log = m_log](std::uint16_t port) {
    LogLine(log, L"error: Skype's stream port " + std::to_wstring(port) + L" cannot be listened on");
    ui.Post([port] { ShowMessage(ListenFailedText(port), kProductTitle, MessageIcon::Information); });
  });
}

void CServices::DeviceChosen(EndpointFlow flow) { m_captureUse.ChosenChanged(flow); }

void CServices::PreviewDevices(bool open) {
  if (open) m_captureUse.BeginPreview();
  else m_captureUse.EndPreview();
}

void CServices::EndDeviceCapture() { m_captureUse.StopForGood(); }

void CServices::FollowSkypeDevice(EndpointFlow flow) {
  const std::wstring name = flow == EndpointFlow::Capture ? m_skype.AudioInDevice() : m_skype.AudioOutDevice();
  if (m_endpoints.FollowDevice(flow, name)) m_captureUse.ChosenChanged(flow);
}

std::wstring CServices::DevicesText() const {
  const auto name = [](const std::wstring& n) { return n.empty() ? std::wstring(L"the default") : L"\"" + n + L"\""; };
  return L"microphone " + name(m_endpoints.GetMicName()) + L", speaker " + name(m_endpoints.GetSpeakerName());
}

void CServices::StartDataFolderPolling() { m_dataPolling.Start(m_dataMonitor); }

void CServices::StartMicrophoneWatch(std::function<void()> changed) {
  m_callPrograms.Load();
  m_micWatcher.Update();  // learns what is in use already; nothing is reported from it
  if (m_micNotifier) m_micNotifier->Start(std::move(changed));
}

std::vector<ProgramListEntry> CServices::ProgramList() {
  std::vector<MicrophoneUseRecord> records;
  if (m_micRecords) records = m_micRecords->Read().value_or(std::vector<MicrophoneUseRecord>{});
  return BuildProgramList(m_callPrograms, records, m_ownExecutable);
}

void CServices::OpenHistory(const std::wstring& file) {
  m_store.Open(file);
  const std::wstring text = HistoryReadText(m_store.ReadState(), m_store.GetFilePath(), m_store.UnreadableCopy());
  if (text.empty()) return;
  LogLine(m_log, L"error: " + text);
  if (m_ui) m_ui->Post([this, text] {
    if (m_notice) m_notice(text);
  });
}

bool CServices::RunRetention(std::int64_t now, const std::wstring& running, RetentionPorts ports) {
  if (!m_profile.deleteold) return false;
  ports.own.folders = OwnFolders();
  tovik::RunRetention(m_store, m_profile.keepdays, now, running, ports);
  return true;
}

std::vector<std::wstring> CServices::OwnFolders() const {
  std::vector<std::wstring> folders = m_journal.RecordedFolders();
  folders.push_back(m_profile.sfolder.Get());
  return folders;
}

void CServices::ForEachStoredRecord(const std::function<void(const CRecordItem&)>& each) {
  const int count = m_store.GetCount();
  for (int i = 0; i < count; ++i) {
    CRecordItem record;
    if (m_store.GetRecord(i, record)) each(record);
  }
}

void CServices::StopThreads() {
  if (m_threadsStopped) return;
  m_threadsStopped = true;
  // The captures first: their threads write into the device output and post levels.
  EndDeviceCapture();
  m_captureUse.SetCaptures(nullptr);
  m_captures.reset();
  m_deviceOutput.Stop();
  m_channel.SetRecording(false);
  // The polling threads first: they may be starting a watch on the monitor.
  m_dataPolling.Stop();
  m_dataMonitor.Stop();
  if (m_micNotifier) m_micNotifier->Stop();
  // Receive threads first: they call into the recorder and the Skype client.
  m_receiver.Destroy();
  m_recorder.Stop();
  m_skype.Stop();
}

}  // namespace tovik
