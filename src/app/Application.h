#pragma once
// The application core: builds the recording controller over the ports it is given, takes
// the start-up steps in their order, routes the messages posted to the main window (their
// numbers are the given wire, see base/Messages.h), and owns the order of leaving and of
// the window's end. The services answer most ports (app/Services.h connects them); the
// main window only forwards its messages here and shows what the controller tells it; no
// Windows header is needed.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/RecordingController.h"
#include "app/UiQueue.h"
#include "audio/engine/Recorder.h"
#include "audio/input/EndpointList.h"
#include "base/Geometry.h"
#include "base/Log.h"
#include "history/RecordingJournal.h"
#include "presence/DataMonitor.h"
#include "presence/MicrophoneUseWatcher.h"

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

// The start-up steps that are the shell's doing. CApplication::Start takes them in its own
// order; one left empty is a part that is absent, and the steps after it are still taken.
struct AppStartPorts {
  IFolderMaker* folders = nullptr;
  std::wstring recordingFolder;  // empty when the system has no Documents folder
  std::wstring dataFolder;       // holds "record.xml" and the journal; ends with a separator
  // The main window's handle in the named mapping "CNMessage".
  std::function<void()> publishWindow;
  // The history store opens its file.
  std::function<void(const std::wstring& file)> openHistory;
  // Enters the recording the last run's journal names, and those kept by earlier starts
  // whose folder is back; needs the open store.
  std::function<RecoveryReport()> recoverRecording;
  // The running recording's journal and the free-space look, handed to the controller.
  CRecordingJournal* journal = nullptr;
  std::function<std::optional<std::uint64_t>(const std::wstring& folder)> freeBytes;
  // The hidden history window, the skin, the tray icon and the notifier; they read the settings.
  std::function<void()> createWindows;
  // Posts reach the main window from here on; the two audio listeners, microphone first.
  std::function<void()> startListeners;
  // The Skype wire opens and the attach begins.
  std::function<void()> startSkype;
  // The main window goes where "hispos" says.
  std::function<void()> placeWindow;
  // Hands every record of the history file to `each`, in file order (one at a time: a
  // history of many thousands is not copied whole).
  std::function<void(const std::function<void(const CRecordItem&)>& each)> storedRecords;
  // The update check and the data-folder polling threads.
  std::function<void()> startBackground;
  // Top-most as last time, the Skype window tracker and, with "sticksky", docking.
  // (The microphone and speaker-loopback captures open for a recording, not at start-up.)
  std::function<void()> dock;
  // Removes a recording's file (another program's short use of the microphone).
  std::function<void(const std::wstring& file)> removeFile;
  // Other programs' calls: their microphone-use records are watched; `changed` runs on the
  // watch's thread whenever they may have changed.
  std::function<void(std::function<void()> changed)> startMicrophoneWatch;
  // A line in the popup notifier; nothing while the notifier does not exist.
  std::function<void(const std::wstring& text)> notice;
  // The program's log and the devices a recording from them takes, for the controller.
  ILog* log = nullptr;
  std::function<std::wstring()> devices;
  // What the last run's crash left to tell, once (nothing after a normal end).
  std::function<std::optional<std::wstring>()> crashNotice;
};

// The steps of the main window's end that are the shell's doing. CApplication::Stop takes
// them in its own order; one left empty is a part that is absent.
struct AppStopPorts {
  std::function<void()> removeTrayIcon;
  // Nothing more reaches the UI thread's queue; its timed work is dropped.
  std::function<void()> closeQueue;
  // The main window's place as "hispos" keeps it; nothing while it is docked (the strip's
  // place under Skype's window is not the one to open at next time).
  std::function<std::optional<Rect>()> windowPlace;
  // Every thread ends; nothing posts to the window or calls into the services after.
  std::function<void()> stopThreads;
  // The window's handle leaves "CNMessage".
  std::function<void()> withdrawWindow;
  // A history change whose save failed gets one more try.
  std::function<void()> saveUnsavedHistory;
  // The history window, the skin, the tray icon and the notifier go.
  std::function<void()> destroyWindows;
};

struct AppPorts {
  IUiQueue* ui = nullptr;  // required
  IRecordingView* view = nullptr;
  IRecordingAudio* audio = nullptr;
  ICallModel* calls = nullptr;
  IHistorySink* history = nullptr;
  CGeneralProfile* profile = nullptr;
  ControllerClock clock;
  // The Skype client takes the loss (WM_SKYPE_LOST); false for a stale notice (the window
  // is alive again, or the loss was handled).
  std::function<bool()> takeSkypeLoss;
  // Skype named the device it now uses; that side's capture follows it.
  std::function<void(EndpointFlow flow)> followSkypeDevice;
  // Reads Skype's data files after a change (WM_DATA_CHANGED); a call it finds is
  // recorded as one the Skype client reported.
  CSkypeDataMonitor* dataMonitor = nullptr;
  // Windows' microphone-use records changed: the other programs' calls that started or
  // ended since the last read, in order.
  std::function<std::vector<ProgramCall>()> readMicrophoneUse;
  // Skype refused the attachment: the user is told where to read more.
  std::function<void()> skypeRefused;
  // Where the recording engines report a closed file and a failed write: given the
  // application's receiver when it is made, and null when it goes (the engines' threads
  // have ended by then).
  std::function<void(IRecorderEvents*)> engineEvents;
  // Leaving: the captures stop for good (first step), and the window ends (last step).
  std::function<void()> stopCaptures;
  std::function<void()> endWindow;
  // A device changed (the options, a wake): the captures that are open close, and open
  // again on `resumeCaptures` if a recording or the options' preview still wants them.
  std::function<void()> pauseCaptures;
  std::function<void()> resumeCaptures;
  // The options dialog shows the chosen devices' levels while it is open.
  std::function<void(bool open)> previewDevices;
  AppStartPorts start;
  AppStopPorts stop;
};

class CApplication {
 public:
  // Skype's late audio notices settle before the fallback looks at the calls.
  static constexpr unsigned kAudioFailedWaitMs = 360;
  // After the captures stop, their last posts are handled before the window goes.
  static constexpr unsigned kCaptureStopPauseMs = 200;
  // A recording that cannot be closed within this time does not keep the program alive.
  static constexpr unsigned kLeaveLimitMs = 15000;

  explicit CApplication(AppPorts ports);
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

  // A message posted to the main window; false when it is none of the application's.
  bool OnPosted(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);
  // The recording engines' reports, made on their own threads (the mixer's, a capture's).
  // The controller hears them at the UI thread's next turn, in the order they were made.
  IRecorderEvents& EngineEvents() { return m_engineEvents; }
  // Windows' microphone-use records changed: the records are read again, and the calls of
  // other programs that started or ended since reach the controller in order.
  void OnMicrophoneUseChanged();

  // Exit, Enter, Escape or closing the window: a running recording is finished first,
  // then the captures stop, and the window ends a moment later on its own loop. A second
  // request changes nothing; the window ends once.
  void Leave();
  bool Leaving() const { return m_leaving; }
  // A device changed in the options: the open captures stop, and start again on it when a
  // recording or the options' preview wants them, unless the program has begun to leave
  // (leaving stops them for good).
  void StopCaptures();
  void StartCaptures();
  // The options dialog opens (true) and closes (false): the device meters show the chosen
  // devices meanwhile, and the devices close with the dialog unless a recording holds them.
  void PreviewDevices(bool open);
  // The machine goes to sleep (WM_POWERBROADCAST, PBT_APMSUSPEND): a running recording is
  // finished and its record written before the window's handler returns.
  void OnSuspend();
  // The machine has woken (PBT_APMRESUMEAUTOMATIC, sent on every wake): open captures (the
  // options' preview) open their devices again, as after a device change in the options,
  // so the streams held across the sleep bring nothing of it into later audio.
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

  void EndWindowOnce();
  void OnDataChanged(std::uintptr_t which);
  void MakeFolders();
  void FillHistory();
  void Tell(const std::wstring& text);

  AppPorts m_ports;
  std::unique_ptr<CRecordingController> m_controller;
  CEngineEvents m_engineEvents{*this};
  bool m_started = false;
  bool m_stopped = false;
  bool m_dataFolderMissing = false;
  bool m_leaving = false;
  bool m_ended = false;
};

}  // namespace tovik
