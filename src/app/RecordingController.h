#pragma once
// Decides when a recording starts, pauses, resumes and stops, what its file is called,
// how it is encoded and what enters the history. Runs on the UI thread; the main window
// feeds it commands, call events and timer ticks and carries out what it asks through
// the small ports below.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/CallOrigin.h"
#include "app/CallRules.h"
#include "app/CallSource.h"
#include "app/DiskSpace.h"
#include "app/Recording.h"
#include "app/StatusLine.h"
#include "app/UiQueue.h"
#include "audio/common/StreamFormat.h"
#include "audio/format/RecordingFormat.h"
#include "base/Log.h"
#include "base/UiPort.h"
#include "history/HistoryRows.h"
#include "history/RecordStore.h"
#include "settings/GeneralProfile.h"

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

struct IRecordingAudio {
  virtual ~IRecordingAudio() = default;
  // Opens the recording's file (its base + its format's extension) on its path and starts it. False when the file could not be
  // created; the writer has told the user already.
  virtual bool StartRecording(const Recording& recording) = 0;
  virtual void SetSide(RecordSide side) = 0;  // the receiver's and the engine's
  virtual void SetRecordingState(RecordingState state) = 0;
  // Ends the recording; Draining: the engine is still writing what it holds and will
  // report OnAudioDrained once the file is closed.
  virtual Closing StopRecording() = 0;
  // Returns once the file a StopRecording left the engine writing is closed (its drained
  // report still follows). For a stop that cannot wait for a later turn of the UI loop.
  virtual void AwaitClosed() = 0;
  // The call program's streams failed during the running recording: the device path takes
  // the same file over (the stream engine closes it first; the device output appends).
  // False when the device output already records this file, so there is nothing to fall
  // back from.
  virtual bool ContinueOnDevices(const Recording& recording) = 0;
};

// The history file, and the history window's rows (nothing until that window exists).
struct IHistorySink : IHistoryRows {
  // The one step after a recording has ended: its record goes into the history, and the
  // history tells whoever follows it (the journal, the window's rows, later work on the
  // file). True when the history file holds the record; false when it is in memory only
  // (the next save writes it).
  virtual bool AddRecording(const CRecordItem& item) = 0;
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

// The box that tells a failed write: the product's title and what failed.
inline const std::wstring kWriteMp3FailedCaption = std::wstring(kProductTitle) + L" Write Mp3 File Failed!";

// Decides over calls, whatever reported them (ICallEvents, with the rules of CallRules.h),
// and over the Start and Pause buttons.
class CRecordingController final : public ICallEvents {
 public:
  // Where a recording stands from the controller's side. Between the end of a recording and
  // its history record the audio side still closes the file; nothing new starts meanwhile.
  enum class Phase { Idle, Recording, Ending, Draining };

  // `ui`: the UI thread's queue, on which an ended recording's finish waits for the
  // loop's next turn.
  CRecordingController(IRecordingView& view, IUiQueue& ui, IRecordingAudio& audio, IHistorySink& history,
                       CGeneralProfile& profile, ControllerClock clock);

  // The Start button, a call source of its own: it begins a recording when none runs and
  // ends the running one.
  void OnRecordButton();
  void TogglePause();
  // The finish EndRecording posted.
  void FinishRecording();
  void OnDurationTick();
  // The audio side has written everything and closed the file (after StopRecording said so).
  void OnAudioDrained();
  // A write failed during the recording (disk full): reported once, the recording ends there.
  void OnWriteFailed(std::uint32_t systemError);

  // Calls, from every source. A call that begins starts a recording by its source's rule
  // (or waits for the last file, or joins the running recording); an end stops the
  // recording its rule names. A use of the microphone too short for a call leaves no file
  // and no record.
  void CallBegan(const CallReport& call) override;
  void CallChanged(const CallReport& call) override;
  void CallEnded(const CallReport& call) override;
  // A source whose readiness the status line follows is ready; a source that goes away
  // ends a running recording as if its call had finished (unless it is another program's
  // call, heard from the devices, which goes on).
  void SourceReady(CallSource source) override;
  void SourceLost(CallSource source) override;
  // The source cannot deliver the call's audio. Only a running recording of its call in
  // progress, still on its streams, falls back to the devices: once per recording, with
  // its message, and "capf" 1 saved for later ones.
  void SourceAudioFailed(CallSource source) override;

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

  void EndRecording();

  // Null: nothing is journaled, free space is not looked at, nothing is told or logged.
  void SetSafeguards(IRecordingSafeguards* safeguards) { m_safeguards = safeguards; }

  bool IsRecording() const { return m_phase == Phase::Recording; }
  Phase CurrentPhase() const { return m_phase; }
  bool ExitPending() const { return static_cast<bool>(m_leave); }
  std::int64_t Duration() const { return m_duration; }
  const CRecordInfo& Info() const { return m_info; }
  // The running (or last) recording.
  const Recording& Current() const { return m_recording; }

 private:
  // Starts a recording of `call` (the button's, a source's call, or one that waited).
  void Begin(const CallReport& call);
  void EndRecordingWith(StatusKind status);
  // Whether a call of `rule`'s source may join the running recording: any but another
  // program's use of the microphone; one of the program the source speaks for becomes the
  // source's own.
  bool TakeOver(const CallRule& rule);
  void WriteRecord();
  void AfterRecordWritten();
  // The earliest live call of a source whose calls name a recording; null when none.
  const CallReport* NamingCall() const;
  bool AnyLive(CallSource source) const;
  std::wstring PartnerOf(const std::wstring& id) const;
  void Forget(CallSource source);
  // Notes what a report tells of its call's partner; the live call it names, if any.
  std::vector<CallReport>::iterator Remember(const CallReport& call);
  // A call in progress joins the running recording.
  void Join(const CallReport& call);

  IRecordingView& m_view;
  IUiQueue& m_ui;
  IRecordingAudio& m_audio;
  IHistorySink& m_history;
  CGeneralProfile& m_profile;
  ControllerClock m_clock;
  IRecordingSafeguards* m_safeguards = nullptr;
  CDiskTightNotices m_diskTightNotices;
  ILog* SafeLog() const { return m_safeguards ? m_safeguards->Log() : nullptr; }
  // The running recording left nothing: its journal ends (a record's end follows the history).
  void EndJournal();

  Phase m_phase = Phase::Idle;
  CRecordInfo m_info;
  Recording m_recording;
  std::int64_t m_duration = 0;
  // The steady clock's reading at the recording's end, for the record's duration.
  std::int64_t m_stoppedMs = 0;
  // The calls the sources reported began and not yet ended, in the order they began.
  std::vector<CallReport> m_live;
  // Every call's partner as last reported, for the record's name at its end.
  std::map<std::wstring, std::wstring> m_partners;
  // The last partner a source whose partner names an unnamed recording reported.
  std::wstring m_fallbackPartner;
  // The source whose call began the running recording (or took it over), and that call
  // when it is heard from the devices only and named after its program.
  CallSource m_owner = CallSource::Button;
  std::optional<CallReport> m_programCall;
  // Calls that began while the last recording closed (or ran): taken up, in the rules'
  // order, once it is written.
  std::vector<CallReport> m_waiting;
  bool m_audioFailureShown = false;  // this recording has fallen back to the devices
  bool m_discardWhenClosed = false;
  std::function<void(const std::wstring&)> m_removeFile;
  std::function<bool(const std::wstring&)> m_nameTaken = NameTaken;
  std::function<void()> m_leave;
};

}  // namespace tovik
