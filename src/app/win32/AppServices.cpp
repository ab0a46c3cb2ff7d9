// The composition root: constructs the services in start-up order, starts their threads
// once the main window exists, ends the threads and destroys the services in reverse.
#include "app/win32/AppServices.h"

#include <shlobj.h>

#include <ctime>
#include <thread>

#include "app/StartupRules.h"
#include "audio/input/win32/AudioServer.h"
#include "base/Messages.h"
#include "base/UiPort.h"

namespace tovik {
namespace {

ProfileEnvironment MachineFacts() {
  return ProfileEnvironment{[] { return KnownFolderPath(CSIDL_PERSONAL); },
                            [] {
                              DWORD major = 0, minor = 0;
                              OsVersion(major, minor);
                              return static_cast<int>(major);
                            },
                            [] { return ModulePath(); }};
}

}  // namespace

PostToMainWindow CPostTarget::Poster() {
  return [this](unsigned msg, std::intptr_t wParam, std::intptr_t lParam) {
    if (HWND w = m_window.load()) PostMessageW(w, msg, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
  };
}

CAppServices::CAppServices(HINSTANCE instance)
    : m_instance(instance),
      m_recordingFolder(RecordingFolderFor(KnownFolderPath(CSIDL_PERSONAL))),
      m_dataFolder(DataFolderFor(KnownFolderPath(CSIDL_APPDATA))),
      m_site(SiteSettingsFromEnvironment()),
      m_profile(m_keyStore, MachineFacts()),
      m_deviceSettings(m_profile),
      m_endpoints(m_endpointSource, m_deviceSettings, m_deviceSettings),
      m_deviceMixer(m_deviceOutput),
      m_captureController(m_deviceMixer, m_channel, m_deviceSettings, m_post.Poster(), &m_statusMapping),
      m_receiver(std::make_unique<CAudioServer>(), std::make_unique<CAudioServer>(), &m_recorder),
      m_skypeWire(instance),
      m_skype(SkypePorts()),
      m_update(m_site),
      m_dataMonitor(DataMonitorPorts()),
      m_callPrograms(m_keyStore, m_profile.KeyPath()),
      m_programProcesses(m_processList),
      m_micWatcher(CMicrophoneUseWatcher::Ports{
          &m_micRecords, &m_programProcesses, ModulePath(),
          [] {
            FILETIME ft{};
            GetSystemTimeAsFileTime(&ft);
            return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
          },
          [this](const ProgramRef& program) { return m_callPrograms.Counts(program); }}) {
  // Before the profile's first read, as at every start: the console defaults become the
  // chosen names, and their IDs are written as "IDA" and "IDB"; the stored choices are
  // read over them afterwards.
  m_endpoints.Fill();
  m_deviceCapture = std::make_unique<CDeviceCapture>(
      m_captureController, m_endpoints, ConverterTypeFor(std::thread::hardware_concurrency()),
      [this](CaptureSideId side, const CaptureChange& change) {
        if (!m_devicePost || !m_deviceNotice) return;
        m_devicePost([this, text = CaptureChangeText(side == CaptureSideId::Mic, change)] { m_deviceNotice(text); });
      });
  m_receiver.SetWindow(m_post.Poster());
  m_receiver.SetRedirectAgain([this] { m_skype.RedirectAgain(); });
  m_skypeWire.SetClient(&m_skype);
  SetMessageBox(&m_messageBox);
}

CAppServices::~CAppServices() {
  StopThreads();
  SetMessageBox(nullptr);
}

CSkypeClient::Ports CAppServices::SkypePorts() {
  CSkypeClient::Ports ports;
  ports.wire = &m_skypeWire;
  ports.timers = &m_skypeTimers;
  ports.contacts = &m_contacts;
  CGeneralProfile* profile = &m_profile;
  ports.settings.number = [profile](const std::wstring& name) { return profile->Number(name).value_or(0); };
  ports.settings.text = [profile](const std::wstring& name) { return profile->Text(name).value_or(L""); };
  ports.takesSkypeStreams = [profile] { return AudioPathFor(profile->capf) == AudioPath::SkypeStreams; };
  ports.now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
  return ports;
}

CSkypeDataMonitor::Ports CAppServices::DataMonitorPorts() {
  CSkypeDataMonitor::Ports ports;
  ports.lister = &m_directoryLister;
  ports.processes = &m_processList;
  ports.localAppData = KnownFolderPath(CSIDL_LOCAL_APPDATA);
  ports.roamingAppData = KnownFolderPath(CSIDL_APPDATA);
  ports.databaseWatch = &m_databaseWatch;
  ports.logWatch = &m_logWatch;
  const std::wstring exe = ModulePath();
  const std::size_t slash = exe.find_last_of(L"\\/");
  ports.readLog = LogReaderInFolder(slash == std::wstring::npos ? std::wstring() : exe.substr(0, slash));
  ports.post = m_post.Poster();
  return ports;
}

void CAppServices::StartDataFolderPolling(CDataFolderWatch::PostToUi post) {
  m_databaseWatch.SetPostToUi(post);
  m_logWatch.SetPostToUi(std::move(post));
  m_dataPolling.Start(m_dataMonitor);
}

void CAppServices::AttachWindow(HWND mainWindow) { m_post.Set(mainWindow); }

void CAppServices::SetEngineEvents(IRecorderEvents* events) {
  m_recorder.SetEvents(events);
  if (events) m_deviceOutput.SetWriteFailedHook([events](std::uint32_t error) { events->OnRecordingWriteFailed(error); });
  else m_deviceOutput.SetWriteFailedHook(nullptr);
}

void CAppServices::StartMicrophoneWatch(std::function<void()> changed) {
  m_callPrograms.Load();
  m_micWatcher.Update();  // learns what is in use already; nothing is reported from it
  m_micNotifier.Start(std::move(changed));
}

std::vector<ProgramListEntry> CAppServices::ProgramList() {
  return BuildProgramList(m_callPrograms, m_micRecords.Read().value_or(std::vector<MicrophoneUseRecord>{}),
                          ModulePath());
}

void CAppServices::ForEachStoredRecord(const std::function<void(const CRecordItem&)>& each) {
  const int count = m_store.GetCount();
  for (int i = 0; i < count; ++i) {
    CRecordItem record;
    if (m_store.GetRecord(i, record)) each(record);
  }
}

void CAppServices::StartAudioServers() {
  m_receiver.StartMicServer();
  m_receiver.StartSpeakerServer();
}

void CAppServices::StartSkype(IUiQueue& ui) {
  m_skypeTimers.Attach([&ui](unsigned ms, std::function<void()> task) { return ui.RunAfter(ms, std::move(task)); },
                       [this](SkypeTimer timer) { m_skype.OnTimer(timer); });
  m_skype.Start(m_post.Poster());
}

void CAppServices::SetDeviceUi(std::function<void(std::function<void()>)> post,
                               std::function<void(const std::wstring&)> notice) {
  m_devicePost = std::move(post);
  m_deviceNotice = std::move(notice);
  // Opened under the mixer's and the output's locks: the box comes later, from the queue.
  m_deviceOutput.SetOpenFailedHook([this](std::uint32_t error) {
    m_devicePost([error] { ShowCreateMp3Failed(error); });
  });
}

void CAppServices::StartDeviceCapture() {
  if (m_deviceCapture) m_deviceCapture->StartCapture();
}

void CAppServices::StopDeviceCapture() {
  if (!m_deviceCapture) return;
  m_deviceCapture->StopLoopbackCapture();
  m_deviceCapture->StopMicCapture();
}

void CAppServices::FollowSkypeDevice(EndpointFlow flow) {
  const std::wstring name = flow == EndpointFlow::Capture ? m_skype.AudioInDevice() : m_skype.AudioOutDevice();
  if (!m_endpoints.FollowDevice(flow, name) || !m_deviceCapture) return;
  // The old capture ends and StartCapture creates the missing one on the new endpoint.
  if (flow == EndpointFlow::Capture) {
    m_deviceCapture->StopMicCapture();
  } else {
    m_deviceCapture->StopLoopbackCapture();
  }
  m_deviceCapture->StartCapture();
}

void CAppServices::StopThreads() {
  if (m_threadsStopped) return;
  m_threadsStopped = true;
  m_post.Set(nullptr);
  // The captures first: their threads write into the device output and post levels.
  StopDeviceCapture();
  m_deviceCapture.reset();
  m_deviceOutput.Stop();
  m_channel.SetRecording(false);
  // The polling threads first: they may be starting a watch on the monitor.
  m_dataPolling.Stop();
  m_dataMonitor.Stop();
  m_micNotifier.Stop();
  m_update.Stop();
  // Receive threads first: they call into the recorder and the Skype client.
  m_receiver.Destroy();
  m_recorder.Stop();
  m_skype.Stop();
}

}  // namespace tovik
