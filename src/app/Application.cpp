#include "app/Application.h"

#include "base/Debug.h"
#include "base/Messages.h"
#include "base/UiPort.h"
#include "history/RecordStore.h"
#include "settings/CaptureRestart.h"
#include "settings/HisPos.h"

namespace tovik {

std::wstring HistoryFolderFailedText(const std::wstring& folder) {
  return L"The folder for the recording history cannot be created:\n" + folder +
         L"\n\nCalls are still recorded, but this session's history is lost when the program ends.";
}

namespace {
void Take(const std::function<void()>& step) {
  if (step) step();
}
}  // namespace

CApplication::CApplication(AppPorts ports)
    : m_ports(std::move(ports)),
      m_controller(std::make_unique<CRecordingController>(*m_ports.view, *m_ports.audio, *m_ports.calls,
                                                          *m_ports.history, *m_ports.profile, m_ports.clock)) {
  if (m_ports.engineEvents) m_ports.engineEvents(&m_engineEvents);
}

CApplication::~CApplication() {
  if (m_ports.engineEvents) m_ports.engineEvents(nullptr);
}

void CApplication::Start() {
  const AppStartPorts& s = m_ports.start;
  MakeFolders();
  Take(s.publishWindow);

  if (s.openHistory) s.openHistory(s.dataFolder + CRecordStore::kFileName);
  // Entered before anything can record, so a new recording's journal cannot replace it.
  const RecoveryReport recovery = s.recoverRecording ? s.recoverRecording() : RecoveryReport{};
  m_controller->SetSafeguards(
      RecordingSafeguards{s.journal, s.freeBytes, [this](const std::wstring& text) { Tell(text); }, s.log, s.devices});
  m_ports.view->SetStatus(STATUS_INIT);

  // The first read of the settings: every step below may use them.
  m_ports.profile->Load();
  Take(s.createWindows);
  Take(s.startListeners);
  Take(s.startSkype);
  Take(s.placeWindow);
  FillHistory();
  Take(s.startBackground);
  Take(s.dock);
  if (s.removeFile) m_controller->SetFileRemover(s.removeFile);
  // The watch's thread only says that something changed; the records are read on this one.
  if (s.startMicrophoneWatch)
    s.startMicrophoneWatch([this] { m_ports.ui->Post([this] { OnMicrophoneUseChanged(); }); });

  // Told once the notifier exists, and only for records that are new in the history.
  // One notice: a second would replace the first before it was read.
  const std::optional<std::wstring> crash = s.crashNotice ? s.crashNotice() : std::nullopt;
  if (crash && recovery.recovered > 0) Tell(*crash + L" (" + RecoveredText(recovery.recovered) + L")");
  else if (crash) Tell(*crash);
  else if (recovery.recovered > 0) Tell(RecoveredText(recovery.recovered));
  // A box, not a notice a later one would replace: the history is lost at exit. It opens
  // at the loop's next turn, not inside start-up.
  if (m_dataFolderMissing) {
    m_ports.ui->Post([text = HistoryFolderFailedText(s.dataFolder)] {
      ShowMessage(text, kProductTitle, MessageIcon::Exclamation);
    });
  }
  m_started = true;
  m_ports.view->SetStatus(STATUS_READY);
  DebugOutput(L"Tovik Skype Recorder: Ready for recording ...");
}

// A recording folder that cannot be made is named by the file writer when a recording
// cannot be created in it. Without the data folder the history lives in memory for this
// run and is lost at exit, so the user is told once start-up has ended.
void CApplication::MakeFolders() {
  const AppStartPorts& s = m_ports.start;
  if (!s.folders) return;
  // The recording folder is made one level deep, and not again later.
  if (!s.recordingFolder.empty() && !s.folders->Exists(s.recordingFolder)) s.folders->Make(s.recordingFolder);
  // The data folder's parent may be missing on a fresh account.
  if (!s.dataFolder.empty() && !s.folders->Exists(s.dataFolder) && !s.folders->Make(s.dataFolder))
    m_dataFolderMissing = !s.folders->MakeWithParents(s.dataFolder);
}

// Every stored record in file order, then the totals once.
void CApplication::FillHistory() {
  if (!m_ports.start.storedRecords) return;
  IHistorySink& history = *m_ports.history;
  history.BeginFill();
  m_ports.start.storedRecords([&history](const CRecordItem& record) { history.InsertRecord(record); });
  history.EndFill();
  history.RefreshTotals();
}

void CApplication::Tell(const std::wstring& text) {
  if (m_ports.start.notice) m_ports.start.notice(text);
}

bool CApplication::OnPosted(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
  CRecordingController& c = *m_controller;
  switch (msg) {
    case WM_SKYPE_READY:
      c.OnSkypeReady();
      return true;
    case WM_SKYPE_REFUSED:
      if (m_ports.skypeRefused) m_ports.skypeRefused();
      return true;
    case WM_SKYPE_LOST:
      if (!m_ports.takeSkypeLoss || m_ports.takeSkypeLoss()) c.OnSkypeLost();
      return true;
    case WM_CALL_CHANGED:
      c.OnCallChanged(static_cast<std::intptr_t>(wParam), lParam);
      return true;
    case WM_FINISH_RECORDING:
      c.FinishRecording();
      return true;
    case WM_AUDIO_FAILED:
      // A continuation, not a wait: the window goes on handling messages meanwhile.
      m_ports.ui->RunAfter(kAudioFailedWaitMs, [this] { m_controller->OnAudioFailed(); });
      return true;
    case WM_SKYPE_MIC_DEVICE:
    case WM_SKYPE_SPK_DEVICE:
      if (m_ports.followSkypeDevice)
        m_ports.followSkypeDevice(msg == WM_SKYPE_MIC_DEVICE ? EndpointFlow::Capture : EndpointFlow::Render);
      return true;
    case WM_DATA_CHANGED:
      OnDataChanged(wParam);
      return true;
    case WM_DETECTED_CALL_START:
      c.OnDetectedCallStart();
      return true;
    case WM_DETECTED_CALL_END:
      c.OnDetectedCallEnd();
      return true;
    default:
      return false;
  }
}

// Only the UI thread touches the controller. Each report is caused by something handled
// before it (a stop, a write), so handing it over here keeps it after its cause.
void CApplication::CEngineEvents::OnRecordingDrained() {
  CApplication& app = m_app;
  app.m_ports.ui->Post([&app] { app.m_controller->OnAudioDrained(); });
}

void CApplication::CEngineEvents::OnRecordingWriteFailed(std::uint32_t systemError) {
  CApplication& app = m_app;
  app.m_ports.ui->Post([&app, systemError] { app.m_controller->OnWriteFailed(systemError); });
}

void CApplication::OnMicrophoneUseChanged() {
  if (!m_ports.readMicrophoneUse) return;
  CRecordingController& c = *m_controller;
  for (const ProgramCall& call : m_ports.readMicrophoneUse()) {
    if (call.kind == ProgramCall::Kind::Started) c.OnProgramCallStart(call.name, call.skypeEdition, call.program);
    else c.OnProgramCallEnd(call.shortUse);
  }
}

// The query waits for Skype to finish writing; what it finds reaches the controller at
// the loop's next turn, as the Skype client's call events do.
void CApplication::OnDataChanged(std::uintptr_t which) {
  if (!m_ports.dataMonitor) return;
  IUiQueue* ui = m_ports.ui;
  auto after = [ui](unsigned ms, std::function<void()> task) { return ui->RunAfter(ms, std::move(task)); };
  m_ports.dataMonitor->OnDataChanged(which, after, [this](const DetectedCall& call) {
    m_controller->SetDetectedPartner(call.partner);
    const bool started = call.active;
    m_ports.ui->Post([this, started] {
      if (started) m_controller->OnDetectedCallStart();
      else m_controller->OnDetectedCallEnd();
    });
  });
}

void CApplication::EndWindowOnce() {
  if (m_ended) return;
  m_ended = true;
  if (m_ports.endWindow) m_ports.endWindow();
}

void CApplication::Leave() {
  if (m_leaving) return;
  m_leaving = true;
  m_controller->RequestExit([this] {
    // The captures stop first; the window ends a moment later, on its own loop.
    if (m_ports.stopCaptures) m_ports.stopCaptures();
    if (!m_ports.ui->RunAfter(kCaptureStopPauseMs, [this] { EndWindowOnce(); })) EndWindowOnce();
  });
  if (m_controller->ExitPending()) m_ports.ui->RunAfter(kLeaveLimitMs, [this] { EndWindowOnce(); });
}

void CApplication::StopCaptures() {
  if (!m_leaving) Take(m_ports.pauseCaptures);
}

void CApplication::StartCaptures() {
  if (!m_leaving) Take(m_ports.resumeCaptures);
}

void CApplication::PreviewDevices(bool open) {
  if (!m_leaving && m_ports.previewDevices) m_ports.previewDevices(open);
}

void CApplication::OnSuspend() { m_controller->FinishBeforeSleep(); }

void CApplication::OnResume() {
  StopCaptures();
  if (!m_ports.ui->RunAfter(CCaptureRestart::kPauseMs, [this] { StartCaptures(); })) StartCaptures();
}

void CApplication::Stop() {
  if (m_stopped) return;
  m_stopped = true;
  const AppStopPorts& s = m_ports.stop;
  Take(s.removeTrayIcon);
  Take(s.closeQueue);
  if (s.windowPlace) {
    if (const std::optional<Rect> place = s.windowPlace()) m_ports.profile->hispos = FormatHisPos(*place);
  }
  m_ports.profile->Save();
  Take(s.stopThreads);
  Take(s.withdrawWindow);
  Take(s.saveUnsavedHistory);
  Take(s.destroyWindows);
}

}  // namespace tovik
