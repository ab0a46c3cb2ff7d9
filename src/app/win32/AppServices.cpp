// The composition root: makes the system's adapters, builds the services over them, starts
// the window-bound threads once the main window exists and ends every thread in order.
#include "app/win32/AppServices.h"

#include <shlobj.h>

#include <ctime>
#include <thread>

#include "app/StartupRules.h"
#include "audio/engine/Mp3File.h"
#include "audio/input/CaptureSide.h"
#include "audio/input/win32/MicrophoneConsent.h"
#include "audio/input/win32/AudioServer.h"
#include "audio/input/win32/DeviceCapture.h"
#include "base/Product.h"
#include "base/UiPort.h"
#include "diagnostics/win32/SystemSurvey.h"

namespace tovik {

// The handle is loaded at every call, not at creation. Messages posted before a window is set, or
// after Set(nullptr), are dropped. The closure captures this, so the target must outlive every
// copy of the poster.
PostToMainWindow CPostTarget::Poster() {
  return [this](unsigned msg, std::intptr_t wParam, std::intptr_t lParam) {
    if (HWND w = m_window.load()) PostMessageW(w, msg, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
  };
}

// Members are built in their declaration order. That order must set m_dataFolder before m_log and
// m_crash, and the members that Ports() points at before m_core.
CAppServices::CAppServices(HINSTANCE instance)
    : m_instance(instance),
      m_recordingFolder(RecordingFolderFor(KnownFolderPath(CSIDL_PERSONAL))),
      m_dataFolder(DataFolderFor(KnownFolderPath(CSIDL_APPDATA))),
      m_site(SiteSettingsFromEnvironment()),
      m_log([this] {
        CLogWriter::Options options;
        options.folder = m_dataFolder;
        return options;
      }()),
      m_crash(m_dataFolder, m_log.CurrentFile()),
      m_skypeWire(instance),
      m_update(m_site),
      m_core(Ports()) {
  // The wire learns its client only now, because that client lives inside m_core, which was built
  // last.
  m_skypeWire.SetClient(&m_core.Skype());
  SetMessageBox(&m_messageBox);
  // The endpoints are read a second time, with every state and format, for the log only.
  m_log.Write(std::wstring(L"start: Tovik Skype Recorder ") + kProductVersion + L" on Windows " + WindowsBuild());
  const std::vector<EndpointReport> endpoints = SurveyEndpoints();
  for (const EndpointReport& e : endpoints) m_log.Write(L"endpoint: " + EndpointText(e));
  if (endpoints.empty()) m_log.Write(L"endpoint: none found");
}

CAppServices::~CAppServices() {
  // The threads stop first, while the message box and the log are still there for them to use.
  StopThreads();
  SetMessageBox(nullptr);
  m_log.Write(std::wstring(L"exit: Tovik Skype Recorder ") + kProductVersion);
}

ReportFacts CAppServices::DiagnosticFacts() {
  ReportFacts facts;
  facts.version = kProductVersion;
  facts.windowsBuild = WindowsBuild();
  FILETIME ft{};
  GetSystemTimeAsFileTime(&ft);
  const std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // FILETIME counts 100 ns ticks from 1601. Dividing by 10000 gives milliseconds, and subtracting
  // the 11644473600000 ms between 1601 and 1970 gives Unix-epoch milliseconds.
  facts.nowMs = static_cast<std::int64_t>(ticks / 10000 - 11644473600000ULL);
  facts.dataFolder = m_dataFolder;
  facts.endpoints = SurveyEndpoints();
  facts.settings = ReadSettings(m_core.Profile().KeyPath());
  m_core.ForEachStoredRecord([&facts](const CRecordItem& record) {
    ++facts.recordings;
    facts.recordedSeconds += record.duration;
  });
  return facts;
}

ServicePorts CAppServices::Ports() {
  ServicePorts ports;
  ports.keyStore = &m_keyStore;
  // These lambdas are stored and called later by the services, so each call asks the system again.
  ports.machine = ProfileEnvironment{[] { return KnownFolderPath(CSIDL_PERSONAL); },
                                     [] {
                                       DWORD major = 0, minor = 0;
                                       OsVersion(major, minor);
                                       return static_cast<int>(major);
                                     },
                                     [] { return ModulePath(); }};
  ports.dataFolder = m_dataFolder;
  ports.post = m_post.Poster();
  ports.endpoints = &m_endpointSource;
  ports.statusMapping = &m_statusMapping;
  ports.makeCaptures = [](CCaptureController& controller, CEndpointList& endpoints,
                          ServicePorts::CaptureNotice notice) -> std::unique_ptr<IDeviceCaptures> {
    // The converter is picked from the reported core count. The standard lets hardware_concurrency
    // return 0 when the count is unknown.
    return std::make_unique<CDeviceCapture>(controller, endpoints, ConverterTypeFor(std::thread::hardware_concurrency()),
                                            std::move(notice));
  };
  ports.micServer = std::make_unique<CAudioServer>();
  ports.speakerServer = std::make_unique<CAudioServer>();
  ports.skypeWire = &m_skypeWire;
  ports.directoryLister = &m_directoryLister;
  ports.processList = &m_processList;
  ports.databaseWatch = &m_databaseWatch;
  ports.logWatch = &m_logWatch;
  ports.localAppData = KnownFolderPath(CSIDL_LOCAL_APPDATA);
  ports.roamingAppData = KnownFolderPath(CSIDL_APPDATA);
  const std::wstring exe = ModulePath();
  const std::size_t slash = exe.find_last_of(L"\\/");
  // The log reader looks in the executable's own folder. A path with no separator gives an empty
  // folder.
  ports.readLog = LogReaderInFolder(slash == std::wstring::npos ? std::wstring() : exe.substr(0, slash));
  ports.microphoneUse = &m_micRecords;
  ports.microphoneUseNotifier = &m_micNotifier;
  ports.microphoneDenied = MicrophoneConsentDenied;
  ports.captureSessions = &m_captureSessions;
  ports.renderSessions = &m_renderSessions;
  ports.ownExecutable = exe;
  // This clock gives raw FILETIME ticks (100 ns since 1601), while now below gives seconds since
  // 1970.
  ports.fileTimeNow = [] {
    FILETIME ft{};
    GetSystemTimeAsFileTime(&ft);
    return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  };
  ports.now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
  ports.log = &m_log;
  return ports;
}

void CAppServices::StartDataFolderPolling(IUiQueue& ui) {
  m_databaseWatch.SetUi(ui);
  m_logWatch.SetUi(ui);
  m_core.StartDataFolderPolling();
}

// The poster is cleared first, so any message a thread posts from now on is dropped instead of
// reaching a window that is closing.
void CAppServices::StopShellThreads() {
  m_post.Set(nullptr);
  m_update.Stop();
}

void CAppServices::StopThreads() {
  // The flag makes a second call do nothing, since the destructor calls this again after any
  // explicit stop.
  if (m_threadsStopped) return;
  m_threadsStopped = true;
  StopShellThreads();
  m_core.StopThreads();
}

}  // namespace tovik
