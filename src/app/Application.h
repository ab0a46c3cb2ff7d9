#pragma once
// The application core: builds the recording controller over the ports it is given and the
// call sources that report to it, takes the start-up steps in their order, and owns the
// order of leaving and of the window's end. It asks the shell (IAppShell, the main window) and the services
// (IAppServices, CServices) for what is theirs; no Windows header is needed.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/RecordingController.h"
#include "app/SkypeCallSource.h"
#include "app/UiQueue.h"
#include "audio/engine/Recorder.h"
#include "audio/input/EndpointList.h"
#include "base/Geometry.h"
#include "base/Log.h"
#include "diagnostics/CrashRecords.h"
#include "history/RecordingJournal.h"
#include "presence/DataMonitor.h"
#include "presence/MicrophoneUseWatcher.h"
#include "settings/CaptureRestart.h"

namespace tovik {

// The file system as start-up makes its folders.
class IFolderMaker {
 public:
  virtual ~IFolderMaker() = default;
  virtual bool Exists(const std::wstring& folder) = 0;
  // One level: fails when the parent is missing.
  virtual bool Make(const std::wstring& folder) = 0;
  // With every missing parent.
  virtual bool MakeWithParents(const std::wstring& folder) = 0;
};

// Told once start-up has ended when the history's folder can be neither found nor made.
std::wstring HistoryFolderFailedText(const std::wstring& folder);

// Where start-up makes the program's folders.
struct AppFolders {
  IFolderMaker* maker = nullptr;  // none: no folder is made
  std::wstring recording;         // empty when the system has no Documents folder
  std::wstring data;              // holds "record.xml" and the journal; ends with a separator
};

// What the application asks of the Windows shell: the main window, its parts and the
// shell's own threads. The main window implements it.
// What a running recording asks of the shell: the drive's free space, a notice, a file gone.
class IRecordingShell {
 public:
  virtual ~IRecordingShell() = default;
  // Free bytes on the drive of `folder`; nothing when unknown.
  virtual std::optional<std::uint64_t> FreeBytes(const std::wstring& folder) = 0;
  // Removes a recording's file (another program's short use of the microphone).
  virtual void RemoveFile(const std::wstring& file) = 0;
  // A line in the popup notifier; nothing while the notifier does not exist.
  virtual void Notice(const std::wstring& text) = 0;
};

class IAppShell : public IRecordingShell, public ISkypeWindowShell {
 public:
  virtual ~IAppShell() = default;
  // --- start-up, in CApplication::Start's order
  // The main window's handle in the named mapping "CNMessage"; the threads' posts reach
  // the window from here on.
  virtual void PublishWindow() = 0;
  // The hidden history window, the skin, the tray icon and the notifier; they read the settings.
  virtual void CreateWindows() = 0;
  // The main window goes where "hispos" says.
  virtual void PlaceWindow() = 0;
  // The update check and the data-folder polling threads.
  virtual void StartBackground() = 0;
  // Top-most as last time, the Skype window tracker and, with "sticksky", docking.
  virtual void Dock() = 0;
  // Leaving's last step: the window ends.
  virtual void EndWindow() = 0;
  // --- the window's end, in CApplication::Stop's order
  virtual void RemoveTrayIcon() = 0;
  // Nothing more reaches the UI thread's queue; its timed work is dropped.
  virtual void CloseQueue() = 0;
  // The main window's place as "hispos" keeps it; nothing while it is docked (the strip's
  // place under Skype's window is not the one to open at next time).
  virtual std::optional<Rect> WindowPlace() = 0;
  // The shell's threads end (the update check) and nothing posts to the window any more.
  virtual void StopThreads() = 0;
  // The window's handle leaves "CNMessage".
  virtual void WithdrawWindow() = 0;
  // The history window, the skin, the tray icon and the notifier go.
  virtual void DestroyWindows() = 0;
};

// What the recording controller is made over, and what its safeguards ask: the services'
// part that a recording needs.
class IRecordingServices {
 public:
  virtual ~IRecordingServices() = default;
  virtual IRecordingAudio& RecordingAudio() = 0;
  virtual IHistorySink& History() = 0;
  virtual CGeneralProfile& Profile() = 0;
  // The running recording's journal, the program's log and the devices a recording from
  // them takes, for the controller's safeguards.
  virtual CRecordingJournal* RecordingJournal() = 0;
  virtual ILog* Log() = 0;
  virtual std::wstring DevicesText() const = 0;
};

// What the application asks of the program's services (CServices implements it).
class IAppServices : public IRecordingServices {
 public:
  // Skype's client, as its call source drives it.
  virtual ISkypeClientPort& SkypeClient() = 0;
  // The services' reports to the user go through `ui`, and their notices to `notice`.
  virtual void SetUi(IUiQueue& ui, std::function<void(const std::wstring&)> notice) = 0;
  // Skype's and the data folders' events reach these on the UI thread, through `ui`'s
  // queue in the order they were made; null: dropped from then on.
  virtual void SetEventReceivers(ISkypeEvents* skype, IDataEvents* data) = 0;
  // Where the recording engines report a closed file and a failed write: the
  // application's receiver when it is made, and null when it goes.
  virtual void SetEngineEvents(IRecorderEvents* events) = 0;
  // --- start-up
  // The history store opens its file.
  virtual void OpenHistory(const std::wstring& file) = 0;
  // Enters the recording the last run's journal names, and those kept by earlier starts
  // whose folder is back; needs the open store.
  virtual RecoveryReport RecoverRecording() = 0;
  // The two audio listeners, microphone first.
  virtual void StartAudioServers() = 0;
  // Hands every record of the history file to `each`, in file order (one at a time: a
  // history of many thousands is not copied whole).
  virtual void ForEachStoredRecord(const std::function<void(const CRecordItem&)>& each) = 0;
  // Other programs' calls: their microphone-use records are watched; `changed` runs on the
  // watch's thread whenever they may have changed.
  virtual void StartMicrophoneWatch(std::function<void()> changed) = 0;
  // First thing at start: the crashes not yet told (nothing after a normal end), the
  // dumps pruned. They stay to be read again until CrashesTold.
  virtual std::optional<CrashTrace> ReadCrashes() = 0;
  virtual void CrashesTold() = 0;
  // --- while it runs
  // Reads Skype's data files after a change; null when there is none.
  virtual CSkypeDataMonitor* DataMonitor() = 0;
  // Windows' microphone-use records changed: the other programs' calls that started or
  // ended since the last read, in order.
  virtual std::vector<ProgramCall> ReadMicrophoneUse() = 0;
  // A device was chosen in the options for the side of `flow`: that side's open capture
  // moves to it, the recording and the other side going on as they were.
  virtual void DeviceChosen(EndpointFlow flow) = 0;
  // The options dialog shows the chosen devices' levels while it is open.
  virtual void PreviewDevices(bool open) = 0;
  // Leaving: the captures stop for good.
  virtual void EndDeviceCapture() = 0;
  // --- the window's end
  // Every thread the services run ends; nothing calls into the services after.
  virtual void StopThreads() = 0;
  // A history change whose save failed gets one more try.
  virtual void SaveUnsavedHistory() = 0;
};

class CApplication final : public IRestartableCaptures, public IDataEvents {
 public:
  // Skype's late audio notices settle before the fallback looks at the calls.
  static constexpr unsigned kAudioFailedWaitMs = CSkypeCallSource::kAudioFailedWaitMs;
  // After the captures stop, their last posts are handled before the window goes.
  static constexpr unsigned kCaptureStopPauseMs = 200;
  // A recording that cannot be closed within this time does not keep the program alive.
  static constexpr unsigned kLeaveLimitMs = 15000;

  // Everything given outlives the application.
  CApplication(IUiQueue& ui, IRecordingView& view, IAppShell& shell, IAppServices& services, AppFolders folders,
               ControllerClock clock);
  ~CApplication();
  CApplication(const CApplication&) = delete;
  CApplication& operator=(const CApplication&) = delete;

  // Start-up, once the main window exists: the folders, the history with the recording the
  // last run left, the settings' first read, the windows, the listeners and Skype, the
  // window's place, the history's rows, the background threads, docking and the microphone
  // watch; then "Ready for recording ...". No device opens until something records.
  void Start();
  // Start has run to its end: a showing of the window held back from now on is the
  // dialog loop's, not start-up's.
  bool Started() const { return m_started; }

  // Skype's client as a call source: it hears the client's reports on the UI thread (the
  // services' threads post them through the queue) and reports its calls to the controller;
  // the history window asks it to call back or chat.
  CSkypeCallSource& SkypeSource() { return m_skypeSource; }
  // Skype's data files changed, on the UI thread: their query runs, and a call it finds
  // reaches the controller as the data files' call.
  void OnDataChanged(DataFolderKind kind) override;
  // The recording engines' reports, made on their own threads (the mixer's, a capture's).
  // The controller hears them at the UI thread's next turn, in the order they were made.
  IRecorderEvents& EngineEvents() { return m_engineEvents; }
  // Windows' microphone-use records changed: the records are read again, and the calls of
  // other programs that started or ended since reach the controller in order, as the
  // microphone's calls.
  void OnMicrophoneUseChanged();

  // Exit, Enter, Escape or closing the window: a running recording is finished first,
  // then the captures stop, and the window ends a moment later on its own loop. A second
  // request changes nothing; the window ends once.
  void Leave();
  bool Leaving() const { return m_leaving; }
  // A device chosen in the options: the side's open capture moves to it, unless the program
  // has begun to leave (leaving stops them for good).
  void DeviceChosen(EndpointFlow flow) override;
  // The options dialog opens (true) and closes (false): the device meters show the chosen
  // devices meanwhile, and the devices close with the dialog unless a recording holds them.
  void PreviewDevices(bool open);
  // The machine goes to sleep (WM_POWERBROADCAST, PBT_APMSUSPEND): a running recording is
  // finished and its record written before the window's handler returns.
  void OnSuspend();
  // The machine has woken (PBT_APMRESUMEAUTOMATIC, sent on every wake, also without a
  // suspend before it): the captures that run are left running. Their sessions reopen a
  // stream that stalled or was invalidated across the sleep themselves, on a clock that
  // left the sleep out; stopping them would cut time out of a recording that runs.
  void OnResume();
  // The main window is being destroyed (after Leave, or by the system): the settings are
  // saved with the window's place, every thread ends, the history's unsaved change is
  // written and the windows go. Once; a second call changes nothing.
  void Stop();

  CRecordingController& Controller() { return *m_controller; }

 private:
  class CEngineEvents final : public IRecorderEvents {
   public:
    explicit CEngineEvents(CApplication& app) : m_app(app) {}
    void OnRecordingDrained() override;
    void OnRecordingWriteFailed(std::uint32_t systemError) override;

   private:
    CApplication& m_app;
  };

  // The controller's safeguards, over the services and the shell.
  class CSafeguards final : public IRecordingSafeguards {
   public:
    CSafeguards(IRecordingServices& services, IRecordingShell& shell) : m_services(services), m_shell(shell) {}
    CRecordingJournal* Journal() override { return m_services.RecordingJournal(); }
    std::optional<std::uint64_t> FreeBytes(const std::wstring& folder) override { return m_shell.FreeBytes(folder); }
    void Notify(const std::wstring& text) override { m_shell.Notice(text); }
    ILog* Log() override { return m_services.Log(); }
    std::wstring Devices() override { return m_services.DevicesText(); }

   private:
    IRecordingServices& m_services;
    IRecordingShell& m_shell;
  };

  void EndWindowOnce();
  void MakeFolders();
  void FillHistory();
  void Tell(const std::wstring& text);

  IUiQueue& m_ui;
  IRecordingView& m_view;
  IAppShell& m_shell;
  IAppServices& m_services;
  AppFolders m_folders;
  std::unique_ptr<CRecordingController> m_controller;
  CSkypeCallSource m_skypeSource;
  CEngineEvents m_engineEvents{*this};
  CSafeguards m_safeguards{m_services, m_shell};
  bool m_started = false;
  bool m_stopped = false;
  bool m_dataFolderMissing = false;
  bool m_leaving = false;
  bool m_ended = false;
};

}  // namespace tovik
