#include "app/Application.h"

#include "base/Debug.h"
#include "base/UiPort.h"
#include "history/RecordStore.h"
#include "settings/CaptureRestart.h"
#include "settings/HisPos.h"

namespace tovik {

std::wstring HistoryFolderFailedText(const std::wstring& folder) {
  return L"The folder for the recording history cannot be created:\n" + folder +
         L"\n\nCalls are still recorded, but this session's history is lost when the program ends.";
}

CApplication::CApplication(IUiQueue& ui, IRecordingView& view, IAppShell& shell, IAppServices& services,
                           AppFolders folders, ControllerClock clock)
    : m_ui(ui),
      m_view(view),
      m_shell(shell),
      m_services(services),
      m_folders(std::move(folders)),
      m_controller(std::make_unique<CRecordingController>(view, ui, services.RecordingAudio(), services.History(),
                                                          services.Profile(), std::move(clock))),
      m_skypeSource(services.SkypeClient(), *m_controller, shell, ui) {
  // Before the listeners start or anything records: no box opens inside those steps.
  m_services.SetUi(m_ui, [this](const std::wstring& text) { Tell(text); });
  m_services.SetEngineEvents(&m_engineEvents);
  m_services.SetEventReceivers(&m_skypeSource, this);
}

CApplication::~CApplication() {
  m_services.SetEventReceivers(nullptr, nullptr);
  m_services.SetEngineEvents(nullptr);
}

void CApplication::Start() {
  MakeFolders();
  // Before anything that could crash again (reading the history, the devices): a program
  // that crashes while starting would otherwise never tell it, and its dumps would pile up.
  const std::optional<CrashTrace> crash = m_services.ReadCrashes();
  // Crashed again before the last crash was told: told now, as the notifier may never come.
  if (crash && crash->crashes > 1)
    ShowMessage(RepeatedCrashText(*crash, m_folders.data), kProductTitle, MessageIcon::Exclamation);
  m_shell.PublishWindow();

  m_services.OpenHistory(m_folders.data + CRecordStore::kFileName);
  // Entered before anything can record, so a new recording's journal cannot replace it.
  const RecoveryReport recovery = m_services.RecoverRecording();
  m_controller->SetSafeguards(&m_safeguards);
  m_view.SetStatus(StatusKind::Init);

  // The first read of the settings: every step below may use them.
  m_services.Profile().Load();
  m_shell.CreateWindows();
  m_services.StartAudioServers();
  m_skypeSource.Start();
  m_shell.PlaceWindow();
  FillHistory();
  m_shell.StartBackground();
  m_shell.Dock();
  IAppShell& shell = m_shell;
  m_controller->SetFileRemover([&shell](const std::wstring& file) { shell.RemoveFile(file); });
  // The watch's thread only says that something changed; the records are read on this one.
  m_services.StartMicrophoneWatch([this] { m_ui.Post([this] { OnMicrophoneUseChanged(); }); });

  // Told once the notifier exists, and only for records that are new in the history.
  // One notice: a second would replace the first before it was read.
  if (crash && recovery.recovered > 0) Tell(CrashNoticeText(*crash) + L" (" + RecoveredText(recovery.recovered) + L")");
  else if (crash) Tell(CrashNoticeText(*crash));
  else if (recovery.recovered > 0) Tell(RecoveredText(recovery.recovered));
  if (crash) m_services.CrashesTold();
  // A box, not a notice a later one would replace: the history is lost at exit. It opens
  // at the loop's next turn, not inside start-up.
  if (m_dataFolderMissing) {
    m_ui.Post([text = HistoryFolderFailedText(m_folders.data)] {
      ShowMessage(text, kProductTitle, MessageIcon::Exclamation);
    });
  }
  m_started = true;
  m_view.SetStatus(StatusKind::Ready);
  DebugOutput(L"Tovik Skype Recorder: Ready for recording ...");
}

// A recording folder that cannot be made is named by the file writer when a recording
// cannot be created in it. Without the data folder the history lives in memory for this
// run and is lost at exit, so the user is told once start-up has ended.
void CApplication::MakeFolders() {
  IFolderMaker* maker = m_folders.maker;
  if (!maker) return;
  // The recording folder is made one level deep, and not again later.
  if (!m_folders.recording.empty() && !maker->Exists(m_folders.recording)) maker->Make(m_folders.recording);
  // The data folder's parent may be missing on a fresh account.
  if (!m_folders.data.empty() && !maker->Exists(m_folders.data) && !maker->Make(m_folders.data))
    m_dataFolderMissing = !maker->MakeWithParents(m_folders.data);
}

// Every stored record in file order, then the totals once.
void CApplication::FillHistory() {
  IHistorySink& history = m_services.History();
  history.BeginFill();
  m_services.ForEachStoredRecord([&history](const CRecordItem& record) { history.InsertRecord(record); });
  history.EndFill();
  history.RefreshTotals();
}

void CApplication::Tell(const std::wstring& text) { m_shell.Notice(text); }

// Only the UI thread touches the controller. Each report is caused by something handled
// before it (a stop, a write), so handing it over here keeps it after its cause.
void CApplication::CEngineEvents::OnRecordingDrained() {
  CApplication& app = m_app;
  app.m_ui.Post([&app] { app.m_controller->OnAudioDrained(); });
}

void CApplication::CEngineEvents::OnRecordingWriteFailed(std::uint32_t systemError) {
  CApplication& app = m_app;
  app.m_ui.Post([&app, systemError] { app.m_controller->OnWriteFailed(systemError); });
}

void CApplication::OnMicrophoneUseChanged() {
  CRecordingController& c = *m_controller;
  for (const ProgramCall& use : m_services.ReadMicrophoneUse()) {
    CallReport call{CallSource::Microphone, use.program.name};
    call.program = use.program;
    call.programName = use.name;
    call.family = use.skypeEdition ? CallProgramFamily::Skype : CallProgramFamily::None;
    call.process = use.process.id;
    call.shortUse = use.shortUse;
    if (use.kind == ProgramCall::Kind::Started) c.CallBegan(call);
    else c.CallEnded(call);
  }
}

// The query waits for Skype to finish writing; what it finds reaches the controller at
// the loop's next turn, as the Skype client's call events do.
void CApplication::OnDataChanged(DataFolderKind kind) {
  CSkypeDataMonitor* monitor = m_services.DataMonitor();
  if (!monitor) return;
  IUiQueue& ui = m_ui;
  auto after = [&ui](unsigned ms, std::function<void()> task) { return ui.RunAfter(ms, std::move(task)); };
  monitor->OnDataChanged(kind, after, [this](const DetectedCall& detected) {
    CallReport call{CallSource::SkypeData};
    call.partner = detected.partner;
    call.family = CallProgramFamily::Skype;
    const bool started = detected.active;
    m_ui.Post([this, call, started] {
      if (started) m_controller->CallBegan(call);
      else m_controller->CallEnded(call);
    });
  });
}

void CApplication::EndWindowOnce() {
  if (m_ended) return;
  m_ended = true;
  m_shell.EndWindow();
}

void CApplication::Leave() {
  if (m_leaving) return;
  m_leaving = true;
  m_controller->RequestExit([this] {
    // The captures stop first; the window ends a moment later, on its own loop.
    m_services.EndDeviceCapture();
    if (!m_ui.RunAfter(kCaptureStopPauseMs, [this] { EndWindowOnce(); })) EndWindowOnce();
  });
  if (m_controller->ExitPending()) m_ui.RunAfter(kLeaveLimitMs, [this] { EndWindowOnce(); });
}

void CApplication::DeviceChosen(EndpointFlow flow) {
  if (!m_leaving) m_services.DeviceChosen(flow);
}

void CApplication::PreviewDevices(bool open) {
  if (!m_leaving) m_services.PreviewDevices(open);
}

void CApplication::OnSuspend() { m_controller->FinishBeforeSleep(); }

void CApplication::OnResume() { LogLine(m_services.Log(), L"woke: the captures that run go on"); }

void CApplication::Stop() {
  if (m_stopped) return;
  m_stopped = true;
  m_shell.RemoveTrayIcon();
  m_shell.CloseQueue();
  CGeneralProfile& profile = m_services.Profile();
  if (const std::optional<Rect> place = m_shell.WindowPlace()) profile.hispos = FormatHisPos(*place);
  profile.Save();
  // The history before anything that could wait (a thread on the network, a device): a
  // process that hangs from here on, or is ended for it, has lost nothing. The recording
  // has finished by now, and the closed queue lets no new record in.
  m_services.SaveUnsavedHistory();
  // The shell's threads first: nothing posts to the window from then on.
  m_shell.StopThreads();
  m_services.StopThreads();
  m_shell.WithdrawWindow();
  m_shell.DestroyWindows();
}

}  // namespace tovik
