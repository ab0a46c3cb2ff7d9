#pragma once
// Decides when a recording starts, pauses, resumes and stops, what its file is called,
// how it is encoded and what enters the history. Runs on the UI thread; the main window
// feeds it commands, call events and timer ticks and carries out what it asks through
// the small ports below.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/CallOrigin.h"
#include "app/StatusLine.h"
#include "app/UiQueue.h"
#include "audio/common/StreamFormat.h"
#include "audio/format/RecordingFormat.h"
#include "base/Log.h"
#include "history/HistoryRows.h"
#include "history/RecordStore.h"
#include "settings/GeneralProfile.h"
#include "skype/SkypeEvents.h"

namespace tovik {

// The recording in progress. The first seven fields are those of the history record.
struct CRecordInfo {
  std::int32_t type = 2;
  std::uint8_t isNew = 1;
  std::int32_t duration = 0;
  std::wstring name;
  std::wstring time;
  std::wstring file;
  std::wstring note;
  std::int64_t start = 0;
  std::wstring callIds;  // "," separated, no duplicates
};

struct IRecordingView {
  virtual ~IRecordingView() = default;
  virtual void SetStatus(StatusKind kind) = 0;
  virtual void SetRecordButton(bool recording) = 0;           // "Stop Recording" / "Start Recording"
  virtual void SetPauseButton(bool enabled, bool paused) = 0;  // "Resume Recording" / "Pause Recording"
  virtual void EnableRecordButton() = 0;
  virtual void ResetMeters() = 0;
  virtual void StartDurationTimer() = 0;  // timer 1, 1000 ms
  virtual void StopDurationTimer() = 0;
  virtual void DrawDuration() = 0;
  virtual void BringToFront() = 0;
  virtual void ShowHistoryWindow() = 0;
};

// Which engine records a call: Skype's two redirected streams, or the microphone and the
// speaker loopback captured by the program itself ("capf" non-zero).
enum class AudioPath { SkypeStreams, Devices };
AudioPath AudioPathFor(int capf);

struct IRecordingAudio {
  virtual ~IRecordingAudio() = default;
  // Opens the recording's file ("fileName" + the format's extension) on the given path and
  // starts it. False when the file could not be created; the writer has told the user already.
  virtual bool StartRecording(AudioPath path, const std::wstring& fileName, const RecordingSettings& settings) = 0;
  virtual void SetSide(RecordSide side) = 0;  // the receiver's and the engine's
  virtual void SetRecordingState(int state) = 0;
  virtual int GetRecordingState() const = 0;
  // Ends the recording. True when the engine is still writing what it holds and will
  // report OnAudioDrained once the file is closed; false when the file is closed already.
  virtual bool StopRecording() = 0;
  // Returns once the file a StopRecording left the engine writing is closed (its drained
  // report still follows). For a stop that cannot wait for a later turn of the UI loop.
  virtual void AwaitClosed() = 0;
  // Skype's audio failed during the running recording: the device path takes the same file
  // over (the stream engine closes it first; the device output appends). False when the
  // device output already records this file, so there is nothing to fall back from.
  virtual bool ContinueOnDevices(const RecordingSettings& settings) = 0;
  // Where the next recording comes from, just before its StartRecording: the devices
  // capture the call's program for it.
  virtual void SetCallOrigin(const CallOrigin& origin) {}
};

struct ICallModel {
  virtual ~ICallModel() = default;
  virtual std::pair<std::wstring, std::wstring> PickActiveCall() const = 0;  // id, partner
  virtual std::wstring PartnerOf(const std::wstring& id) const = 0;
  virtual int StatusAt(int slot) const = 0;
  virtual std::wstring IdAt(int slot) const = 0;
  virtual bool AnyActive() const = 0;
  virtual bool AnyInProgress() const = 0;
  virtual bool IsIncoming() const = 0;
  virtual void ResetCallState() = 0;
  virtual std::wstring MapList(const std::wstring& ids) const = 0;
};

// The history file, and the history window's rows (nothing until that window exists).
struct IHistorySink : IHistoryRows {
  // True when the history file holds the record; false when it is in memory only (the next
  // save writes it).
  virtual bool AddRecord(const CRecordItem& item) = 0;
};

class CRecordingJournal;

// What keeps a recording beyond the program's own end, warns of a tight disk and logs it
// (the application implements it over the shell and the services).
class IRecordingSafeguards {
 public:
  virtual ~IRecordingSafeguards() = default;
  // Names the running recording on disk until its record is in the history file; null:
  // nothing is journaled.
  virtual CRecordingJournal* Journal() = 0;
  // Free bytes on the drive of a folder; nothing when the system cannot tell.
  virtual std::optional<std::uint64_t> FreeBytes(const std::wstring& folder) = 0;
  // A line for the popup notifier.
  virtual void Notify(const std::wstring& text) = 0;
  // The program's log: each recording's start (trigger, file, path and devices) and end
  // (length, result), and a write that failed; null: none.
  virtual ILog* Log() = 0;
  // The devices a recording from them takes, as the log names them.
  virtual std::wstring Devices() = 0;
};

// Milliseconds on the system's steady clock: it only moves forward, whatever sets the wall
// clock meanwhile.
std::int64_t SteadyClockMs();

struct ControllerClock {
  std::function<std::int64_t()> now;                  // seconds since 1970 UTC
  std::function<std::tm(std::int64_t)> localTime;     // broken-down local time
  // How long a recording ran. The wall clock above names the start (file name, history
  // time) but may be set during a call (time sync, a laptop's new time zone).
  std::function<std::int64_t()> steadyMs = SteadyClockMs;
};

// Encoder tables indexed by "asample", "abitrate" and "amode"; 0 outside them.
int SampleRateFor(int index);
int BitrateFor(int index);
int ChannelModeFor(int index);
// The recording format and its settings the profile names ("aformat" and that format's
// values), without the tags.
RecordingSettings RecordingSettingsOf(const CGeneralProfile& profile);

// The file-name rules: partner or time text, "undisclosed_pstn", the nine characters.
std::wstring FormatStartTime(const std::tm& local);
std::wstring RecordingName(const std::wstring& partner, const std::wstring& partnerOfId,
                           const std::wstring& detected);
// The name part of a recording's file: only characters Windows allows in a file name
// (control characters dropped, the nine reserved ones as "-"), never a device name (CON,
// NUL, COM1 ... also with an extension: "nul.smith"), and short enough that the folder's
// `folderChars`, a separator, a " (999)" suffix and ".mp3" still fit in MAX_PATH. A long
// partner name is cut; the start time stays whole.
std::wstring BaseFileName(const std::wstring& name, const std::wstring& timeText, std::size_t folderChars = 0);
// Whether Windows reads this file name as a device (CON, PRN, AUX, NUL, COM0-9, LPT0-9 ...),
// whatever follows its first dot.
bool IsDeviceName(const std::wstring& fileName);
// The recording's path without ".mp3": `folder`\`base`, or with " (2)", " (3)" ... when
// `taken` says a file of that name is there. Empty when 999 names are taken.
std::wstring FreeRecordingPath(const std::wstring& folder, const std::wstring& base,
                               const std::function<bool(const std::wstring& file)>& taken);
// Whether a file (or anything else) has this name already.
bool NameTaken(const std::wstring& file);
// Adds an id to a "," list unless an item equals it without regard to case.
std::wstring AddCallId(const std::wstring& list, const std::wstring& id);
// Whether one item of a "," list equals the id without regard to case ("12" is not in "123").
bool ListHasCallId(const std::wstring& list, const std::wstring& id);

inline const wchar_t* const kWriteMp3FailedCaption = L"Tovik Skype Recorder Write Mp3 File Failed!";
inline const wchar_t* const kAudioFailedText =
    L"Could not get the audio data! The Skype API stop working!\nI will try to capture the audio from audio "
    L"devices directly!";

class CRecordingController {
 public:
  // Where a recording stands from the controller's side. Between the end of a recording and
  // its history record the audio side still closes the file; nothing new starts meanwhile.
  enum class Phase { Idle, Recording, Ending, Draining };

  // `ui`: the UI thread's queue, on which an ended recording's finish waits for the
  // loop's next turn.
  CRecordingController(IRecordingView& view, IUiQueue& ui, IRecordingAudio& audio, ICallModel& calls,
                       IHistorySink& history, CGeneralProfile& profile, ControllerClock clock);

  // Command 1001, command 1002, the finish EndRecording posted, a call's change, timer 1.
  void OnRecordButton();
  void TogglePause();
  void FinishRecording();
  // Only a status change counts; it carries the call's status and id as they were when
  // Skype reported it.
  void OnCallChanged(const CallChange& change);
  void OnDurationTick();
  // The audio side has written everything and closed the file (after StopRecording said so).
  void OnAudioDrained();
  // A write failed during the recording (disk full): reported once, the recording ends there.
  void OnWriteFailed(std::uint32_t systemError);
  // The attached Skype went away: a running recording ends as if its call had finished.
  void OnSkypeLost();
  void OnSkypeReady();
  // Skype reported that it cannot deliver the call's audio (after the window's short wait).
  // Only a running recording of a call in progress, still on Skype's streams, falls back to
  // the devices: once per recording, with its message, and "capf" 1 saved for later ones.
  void OnAudioFailed();
  // A call seen in Skype's data files (editions without the control interface) started or
  // ended. An end only stops a recording that a detected start began: a recording of a
  // call that the Skype client reported carries on.
  void OnDetectedCallStart();
  void OnDetectedCallEnd();
  // A call of another program (its use of the microphone) started or ended. It is recorded
  // from the devices whatever "capf" says, named after the program; its end stops only a
  // recording its start began, and a short use (a voice search, a microphone test) leaves
  // no file and no record. A Skype edition's recording is taken over by Skype's own report
  // of the call, which knows the partner.
  // `ref`: the program as its record names it, whose process the devices capture.
  void OnProgramCallStart(const std::wstring& program, bool skypeEdition, const ProgramRef& ref = {});
  void OnProgramCallEnd(bool shortUse);
  // Whether a file of that name is there already (tests make the folder up).
  void SetNameTaken(std::function<bool(const std::wstring& file)> taken) { m_nameTaken = std::move(taken); }
  // Removes a closed recording's file; needed before a short use can be thrown away.
  void SetFileRemover(std::function<void(const std::wstring& file)> remove) { m_removeFile = std::move(remove); }
  // Leaving the program: a running recording is finished (file closed, record written)
  // before `leave` runs. `leave` runs at once when nothing is recording.
  void RequestExit(std::function<void()> leave);
  // The machine is going to sleep. A call cannot go on across a sleep, so a running (or
  // ending) recording is finished before this returns: file closed, record written. The
  // loop's next turn may come only after the wake, or never when the battery dies asleep.
  // Nothing that was waiting for the last file to close starts in its place.
  void FinishBeforeSleep();

  void BeginRecording();
  void EndRecording();

  // Null: nothing is journaled, free space is not looked at, nothing is told or logged.
  void SetSafeguards(IRecordingSafeguards* safeguards) { m_safeguards = safeguards; }

  bool IsRecording() const { return m_phase == Phase::Recording; }
  Phase CurrentPhase() const { return m_phase; }
  bool ExitPending() const { return static_cast<bool>(m_leave); }
  std::int64_t Duration() const { return m_duration; }
  const CRecordInfo& Info() const { return m_info; }
  void SetDetectedPartner(const std::wstring& partner) { m_detectedPartner = partner; }

 private:
  struct SeenCall {
    std::wstring id;
    int status = 0;
  };

  void EndRecordingWith(StatusKind status);
  // Whether a call reported by Skype's interface or data files may join the running
  // recording: any but another program's; a Skype edition's becomes Skype's own.
  bool TakeOverFromProgram();
  void WriteRecord();
  void AfterRecordWritten();

  IRecordingView& m_view;
  IUiQueue& m_ui;
  IRecordingAudio& m_audio;
  ICallModel& m_calls;
  IHistorySink& m_history;
  CGeneralProfile& m_profile;
  ControllerClock m_clock;
  IRecordingSafeguards* m_safeguards = nullptr;
  ILog* SafeLog() const { return m_safeguards ? m_safeguards->Log() : nullptr; }
  // The running recording's record is in the history (or it left nothing): its journal ends.
  void EndJournal();

  Phase m_phase = Phase::Idle;
  CRecordInfo m_info;
  std::int64_t m_duration = 0;
  // The steady clock's readings at the recording's start and end, for the record's duration.
  std::int64_t m_startedMs = 0;
  std::int64_t m_stoppedMs = 0;
  std::wstring m_detectedPartner;
  SeenCall m_seen[kCallSlots];       // the last status each slot was seen with
  bool m_beginWhenWritten = false;  // a call went into progress while the last record was pending
  RecordingSettings m_recordingSettings;  // of the running recording
  bool m_audioFailureShown = false;  // this recording has fallen back to the devices
  bool m_startedByDetection = false;  // the running recording began on a detected call start
  bool m_detectionStarting = false;   // read by BeginRecording
  // Calls of other programs: the one being recorded, the one to record once the running
  // recording is written, and whether the running recording is to be thrown away when closed.
  struct ProgramCallInfo {
    std::wstring name;
    bool skypeEdition = false;
    ProgramRef ref;
  };
  std::optional<ProgramCallInfo> m_programCall;
  std::optional<ProgramCallInfo> m_programAfterWrite;
  std::optional<ProgramCallInfo> m_programStarting;  // read by BeginRecording
  bool m_discardWhenClosed = false;
  std::function<void(const std::wstring&)> m_removeFile;
  std::function<bool(const std::wstring&)> m_nameTaken = NameTaken;
  std::function<void()> m_leave;
  const wchar_t* m_trigger = nullptr;  // what asked for the recording BeginRecording makes
};

}  // namespace tovik
