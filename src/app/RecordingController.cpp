#include "app/RecordingController.h"

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <system_error>

#include "app/DiskSpace.h"
#include "base/FsPath.h"
#include "base/SystemError.h"
#include "base/Text.h"
#include "base/UiPort.h"
#include "history/RecordingJournal.h"
#include "skype/SkypeCodes.h"

namespace tovik {

namespace {
constexpr int kSampleRates[] = {16000, 32000, 44100, 48000};
constexpr int kBitrates[] = {32, 64, 96, 128, 192, 256};
constexpr int kModes[] = {0, 1, 2};

template <size_t N>
int Lookup(const int (&table)[N], int index) {
  return (index >= 0 && static_cast<size_t>(index) < N) ? table[index] : 0;
}

}  // namespace

int SampleRateFor(int index) { return Lookup(kSampleRates, index); }
int BitrateFor(int index) { return Lookup(kBitrates, index); }
int ChannelModeFor(int index) { return Lookup(kModes, index); }

RecordingSettings RecordingSettingsOf(const CGeneralProfile& profile) {
  RecordingSettings s = Mp3Settings(SampleRateFor(profile.asample), BitrateFor(profile.abitrate), ChannelModeFor(profile.amode));
  if (profile.aformat == static_cast<int>(RecordingFormatId::Opus)) {
    s.format = RecordingFormatId::Opus;
    s.bitrateKbps = BitrateOf(FormatOf(s.format), profile.obitrate);
  }
  return s;
}

std::wstring FormatStartTime(const std::tm& t) {
  wchar_t buf[64];
  std::swprintf(buf, 64, L"%04d-%02d-%02d_%02d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
  return buf;
}

std::wstring RecordingName(const std::wstring& partner, const std::wstring& partnerOfId,
                           const std::wstring& detected) {
  std::wstring name = partner;
  if (name.empty()) name = partnerOfId;
  if (name.empty()) name = detected;
  if (name.find(L"undisclosed_pstn:") != std::wstring::npos) name = L"undisclosed_pstn";
  return name;
}

namespace {

// Room a recording's path keeps for what follows its base name: " (999)" and ".mp3".
constexpr std::size_t kSuffixRoom = 6 + 4;
// MAX_PATH less its terminating null, and the longest name one folder entry may have.
constexpr std::size_t kLongestPath = 259;
constexpr std::size_t kLongestName = 255;
constexpr unsigned kMostSuffixes = 999;

std::wstring FileNameCharacters(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    if (static_cast<std::uint32_t>(c) < 0x20) continue;
    switch (c) {
      case L'\\': case L'/': case L':': case L'*': case L'?': case L'"': case L'<': case L'>': case L'|':
        out += L'-';
        break;
      default:
        out += c;
        break;
    }
  }
  return out;
}

// Cut to at most `n` characters without splitting a UTF-16 pair.
std::wstring CutTo(std::wstring text, std::size_t n) {
  if (text.size() <= n) return text;
  text.resize(n);
  if (!text.empty() && sizeof(wchar_t) == 2 && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
  return text;
}

}  // namespace

bool IsDeviceName(const std::wstring& fileName) {
  // Windows looks at the part before the first dot, spaces at its end left out.
  std::wstring stem = fileName.substr(0, fileName.find(L'.'));
  while (!stem.empty() && stem.back() == L' ') stem.pop_back();
  for (wchar_t& c : stem) c = static_cast<wchar_t>(std::towupper(c));
  static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const wchar_t* d : kDevices)
    if (stem == d) return true;
  if (stem.size() == 4 && (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0)) {
    const wchar_t n = stem[3];
    // COM0-9 and LPT0-9, and the superscript one, two and three Windows counts as digits.
    return (n >= L'0' && n <= L'9') || n == 0x00B9 || n == 0x00B2 || n == 0x00B3;
  }
  return false;
}

std::wstring BaseFileName(const std::wstring& name, const std::wstring& timeText, std::size_t folderChars) {
  const std::wstring time = FileNameCharacters(timeText);
  std::wstring partner = FileNameCharacters(name);
  // What the folder, its separator and the suffix leave of MAX_PATH, and never more than one
  // folder entry takes.
  const std::size_t used = folderChars + 1 + kSuffixRoom;
  const std::size_t room = std::min(kLongestName - kSuffixRoom, used < kLongestPath ? kLongestPath - used : 0);
  std::wstring base;
  if (partner.empty() || room < time.size() + 2) {
    base = time.empty() ? partner : time;
    base = CutTo(base, std::max(room, time.size()));
  } else {
    base = CutTo(partner, room - time.size() - 1) + L"_" + time;
  }
  if (base.empty()) base = L"recording";
  // "nul.smith_..." is the NUL device to Windows: what is written there is lost.
  if (IsDeviceName(base)) base.insert(0, 1, L'_');
  return base;
}

std::wstring FreeRecordingPath(const std::wstring& folder, const std::wstring& base,
                               const std::function<bool(const std::wstring& file)>& taken) {
  const std::wstring first = folder + L"\\" + base;
  // A name is free when no format's file has it: a recording converted to another format
  // later goes beside its old file under the same name.
  auto free = [&taken](const std::wstring& stem) {
    for (const RecordingFormat& f : RecordingFormats())
      if (taken(stem + f.extension)) return false;
    return true;
  };
  if (!taken || free(first)) return first;
  for (unsigned n = 2; n <= kMostSuffixes; ++n) {
    const std::wstring next = first + L" (" + std::to_wstring(n) + L")";
    if (free(next)) return next;
  }
  return {};
}

bool NameTaken(const std::wstring& file) {
  std::error_code ec;
  const std::filesystem::file_type type = std::filesystem::symlink_status(PathFromWide(file), ec).type();
  return type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none;
}

std::wstring AddCallId(const std::wstring& list, const std::wstring& id) {
  if (list.empty()) return id;
  for (const std::wstring& item : Split(list, L","))
    if (EqualsNoCase(item, id)) return list;
  return list + L"," + id;
}

bool ListHasCallId(const std::wstring& list, const std::wstring& id) {
  if (id.empty()) return false;
  for (const std::wstring& item : Split(list, L","))
    if (EqualsNoCase(item, id)) return true;
  return false;
}

std::int64_t SteadyClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

AudioPath AudioPathFor(int capf) { return capf == 0 ? AudioPath::SkypeStreams : AudioPath::Devices; }

CRecordingController::CRecordingController(IRecordingView& view, IUiQueue& ui, IRecordingAudio& audio,
                                           ICallModel& calls, IHistorySink& history, CGeneralProfile& profile,
                                           ControllerClock clock)
    : m_view(view), m_ui(ui), m_audio(audio), m_calls(calls), m_history(history), m_profile(profile),
      m_clock(std::move(clock)) {}

void CRecordingController::OnRecordButton() {
  switch (m_phase) {
    case Phase::Idle:
      m_trigger = L"record button";
      BeginRecording();
      break;
    case Phase::Recording: EndRecording(); break;
    // The last recording is still being closed: a second Stop must not write a second record.
    case Phase::Ending:
    case Phase::Draining: break;
  }
}

void CRecordingController::BeginRecording() {
  if (m_phase != Phase::Idle) return;
  m_audioFailureShown = false;
  // Another program's call has no partner we could know: it is named after the program.
  std::optional<ProgramCallInfo> program = std::move(m_programStarting);
  m_programStarting.reset();
  const auto [id, partner] = program ? std::pair<std::wstring, std::wstring>() : m_calls.PickActiveCall();

  std::wstring name = program ? program->name
                              : RecordingName(partner, partner.empty() ? m_calls.PartnerOf(id) : std::wstring(),
                                              m_detectedPartner);
  const std::int64_t start = m_clock.now();
  const std::int64_t startedMs = m_clock.steadyMs();
  const std::wstring timeText = FormatStartTime(m_clock.localTime(start));
  const std::wstring folder = m_profile.sfolder.Get();
  // Never a name that is taken: the same partner within one second (Stop and Start, the
  // hour repeated when daylight saving ends, a clock set back) gets " (2)".
  std::wstring fileName = FreeRecordingPath(folder, BaseFileName(name, timeText, folder.size()), m_nameTaken);
  if (fileName.empty()) fileName = folder + L"\\" + BaseFileName(name, timeText, folder.size());
  if (name.empty()) name = timeText;
  const std::wstring trigger = program ? L"call of " + program->name
                               : m_trigger ? std::wstring(m_trigger)
                               : !id.empty() ? std::wstring(L"Skype call")
                                             : std::wstring(L"call");
  m_trigger = nullptr;

  // A file that cannot be created is no recording: no status, no duration, no record.
  // The devices are the only way to hear another program's call.
  const AudioPath path = program ? AudioPath::Devices : AudioPathFor(m_profile.capf);
  // The call's program: Skype's whenever a call of Skype's is in progress (the Start button
  // pressed during one included), nothing for the button alone.
  CallOrigin origin;
  if (program) origin = CallOrigin{CallOrigin::Kind::Program, program->ref};
  else if (!id.empty() || m_detectionStarting) origin.kind = CallOrigin::Kind::Skype;
  m_audio.SetCallOrigin(origin);
  RecordingSettings settings = RecordingSettingsOf(m_profile);
  const std::wstring extension = FormatOf(settings.format).extension;
  settings.tags.partner = name;
  settings.tags.program = program ? program->name : std::wstring(L"Skype");
  {
    const std::tm t = m_clock.localTime(start);
    wchar_t iso[32];
    std::swprintf(iso, 32, L"%04d-%02d-%02dT%02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec);
    settings.tags.startTime = iso;
  }
  m_recordingSettings = settings;
  if (!m_audio.StartRecording(path, fileName, settings)) {
    LogLine(SafeLog(), L"recording not started (" + trigger + L"): its file could not be created: " +
                                  fileName + extension);
    return;
  }
  if (ILog* log = SafeLog()) {
    std::wstring from = path == AudioPath::Devices ? L"the devices" : L"Skype's streams";
    if (path == AudioPath::Devices) from += L" (" + m_safeguards->Devices() + L")";
    log->Write(L"recording started (" + trigger + L"): " + fileName + extension + L" from " + from);
  }

  if (!id.empty()) m_info.callIds = AddCallId(m_info.callIds, id);
  m_info.type = program || m_calls.IsIncoming() ? 1 : 2;
  m_info.isNew = 1;
  m_info.name = name;
  m_info.start = start;
  m_startedMs = startedMs;
  wchar_t timeBuf[32];
  // The low 32 bits, as the history has always stored them.
  std::swprintf(timeBuf, 32, L"%ld", static_cast<long>(static_cast<std::int32_t>(start)));
  m_info.time = timeBuf;
  m_info.file = fileName + extension;
  m_info.note.clear();

  if (CRecordingJournal* journal = m_safeguards ? m_safeguards->Journal() : nullptr) {
    CRecordItem named;
    named.type = m_info.type;
    named.name = m_info.name;
    named.time = m_info.time;
    named.file = m_info.file;
    // A journal that cannot be written does not stop the recording: only the program's
    // being killed mid-call would then cost its record.
    journal->Begin(named);
  }
  if (m_safeguards && IsDiskTight(m_safeguards->FreeBytes(m_profile.sfolder.Get()), settings))
    m_safeguards->Notify(kDiskTightText);

  m_audio.SetSide(RecordSideFrom(m_profile.recside));
  m_audio.SetRecordingState(REC_RECORDING);
  m_phase = Phase::Recording;
  m_startedByDetection = false;
  m_programCall = std::move(program);
  m_discardWhenClosed = false;

  m_view.SetStatus(STATUS_RECORDING);
  m_view.SetRecordButton(true);
  m_view.SetPauseButton(true, false);
  m_duration = 0;
  m_view.StartDurationTimer();
  m_view.DrawDuration();
}

void CRecordingController::EndJournal() {
  if (CRecordingJournal* journal = m_safeguards ? m_safeguards->Journal() : nullptr) journal->End();
}

void CRecordingController::EndRecording() { EndRecordingWith(STATUS_READY); }

void CRecordingController::EndRecordingWith(StatusKind status) {
  if (m_phase != Phase::Recording) return;
  m_phase = Phase::Ending;
  m_stoppedMs = m_clock.steadyMs();
  // The file is closed at the loop's next turn, not inside the event that ended it.
  m_ui.Post([this] { FinishRecording(); });
  m_view.SetRecordButton(false);
  m_view.SetPauseButton(false, false);
  m_view.ResetMeters();
  m_view.SetStatus(status);
  m_view.StopDurationTimer();
  m_duration = 0;
  m_view.DrawDuration();
}

void CRecordingController::FinishRecording() {
  // Only the finish that EndRecording posted counts; a stray or repeated one does nothing.
  if (m_phase != Phase::Ending) return;
  m_phase = Phase::Draining;
  if (!m_audio.StopRecording()) WriteRecord();
}

void CRecordingController::OnAudioDrained() {
  if (m_phase == Phase::Draining) WriteRecord();
}

void CRecordingController::WriteRecord() {
  if (m_discardWhenClosed) {
    // A short use of the microphone: no call, so neither a file nor a record remains.
    m_discardWhenClosed = false;
    if (m_removeFile) m_removeFile(m_info.file);
    LogLine(SafeLog(), L"recording discarded (a use of the microphone too short for a call): " + m_info.file);
    EndJournal();
    m_programCall.reset();
    m_info.callIds.clear();
    m_phase = Phase::Idle;
    AfterRecordWritten();
    return;
  }
  CRecordItem item;
  item.type = m_info.type;
  item.isNew = m_info.isNew != 0;
  item.name = m_info.name;
  item.time = m_info.time;
  item.file = m_info.file;
  item.note = m_info.note;
  // Whole seconds, rounded to the nearest, as a recovered recording's are.
  const std::int64_t elapsedMs = m_stoppedMs - m_startedMs;
  item.duration = static_cast<std::int32_t>(elapsedMs < 0 ? 0 : (elapsedMs + 500) / 1000);
  if (!m_info.callIds.empty()) item.name = m_calls.MapList(m_info.callIds);
  else if (!m_programCall && !m_detectedPartner.empty()) item.name = m_detectedPartner;
  // Until the file holds the record, the journal keeps it for the next start.
  const bool saved = m_history.AddRecord(item);
  if (saved) EndJournal();
  LogLine(SafeLog(), L"recording ended: " + item.file + L", " + std::to_wstring(item.duration) + L" s, " +
                                (saved ? L"record saved" : L"record kept in memory (the history file was not written)"));
  m_history.InsertRecord(item);
  m_history.RefreshTotals();
  m_info.callIds.clear();
  m_programCall.reset();
  m_phase = Phase::Idle;
  AfterRecordWritten();
}

void CRecordingController::AfterRecordWritten() {
  if (m_leave) {
    auto leave = std::move(m_leave);
    m_leave = nullptr;
    leave();
    return;
  }
  // A call that went into progress while the last file was being closed is recorded now.
  if (m_beginWhenWritten) {
    m_beginWhenWritten = false;
    if (m_profile.rectype == 1 && m_calls.AnyActive()) BeginRecording();
  }
  // Another program's call that went on meanwhile is recorded from here; it waits again
  // while a Skype call began first.
  if (m_programAfterWrite && m_phase == Phase::Idle && m_profile.rectype == 1) {
    m_programStarting = std::move(m_programAfterWrite);
    m_programAfterWrite.reset();
    BeginRecording();
    m_programStarting.reset();
  }
}

void CRecordingController::TogglePause() {
  if (m_phase != Phase::Recording) return;
  const int s = m_audio.GetRecordingState();
  if (s == REC_RECORDING || s == REC_RESUMED) {
    m_audio.SetRecordingState(REC_PAUSED);
    m_view.SetPauseButton(true, true);
    m_view.SetStatus(STATUS_PAUSED);
    m_view.StopDurationTimer();
  } else if (s == REC_PAUSED) {
    m_audio.SetRecordingState(REC_RESUMED);
    m_view.SetPauseButton(true, false);
    m_view.SetStatus(STATUS_RECORDING);
    m_view.StartDurationTimer();
  }
}

void CRecordingController::OnDurationTick() {
  if (m_phase != Phase::Recording) return;
  ++m_duration;
  m_view.DrawDuration();
}

void CRecordingController::OnWriteFailed(std::uint32_t systemError) {
  if (m_phase != Phase::Recording) return;
  std::wstring text = SystemErrorText(systemError);
  if (text.empty()) text = L"The recording could not be written to its file.";
  LogLine(SafeLog(), L"error: writing " + m_info.file + L" failed: code " + std::to_wstring(systemError) +
                                L" (" + SystemErrorText(systemError) + L")");
  ShowMessage(text, kWriteMp3FailedCaption, MessageIcon::Error);
  EndRecording();
}

void CRecordingController::OnSkypeLost() {
  for (SeenCall& seen : m_seen) seen = SeenCall{};
  if (m_phase == Phase::Recording) {
    // Another program's call goes on without Skype.
    if (!m_programCall) EndRecordingWith(STATUS_INIT);
  } else {
    m_view.SetStatus(STATUS_INIT);
  }
  m_beginWhenWritten = false;
}

void CRecordingController::OnSkypeReady() {
  // A recording keeps its own status line; Skype being ready says nothing about it.
  if (m_phase == Phase::Recording) return;
  m_view.SetStatus(STATUS_READY);
}

void CRecordingController::OnAudioFailed() {
  // Without a running recording there is no file to go on in: a finished one must stay as
  // it was written (after a Stop mid-call, or in manual mode).
  if (m_phase != Phase::Recording || m_audioFailureShown) return;
  if (!m_calls.AnyInProgress()) return;
  // The same format as the file it goes on in: the profile may have changed since.
  if (!m_audio.ContinueOnDevices(m_recordingSettings))
    return;
  m_audioFailureShown = true;
  m_profile.capf = 1;
  m_profile.Save();
  // After the hand-over: the devices record while the box waits for the user.
  ShowMessage(kAudioFailedText, kProductTitle, MessageIcon::Information);
}

void CRecordingController::OnDetectedCallStart() {
  // The data files found the call a Skype edition's microphone use began recording: from
  // here it is theirs, named after the partner they found.
  if (m_phase == Phase::Recording && m_programCall && TakeOverFromProgram()) m_startedByDetection = true;
  if (m_phase == Phase::Idle) {
    if (m_profile.notifycov) m_view.BringToFront();
    if (m_profile.rectype == 1) {
      m_trigger = L"call found in Skype's data files";
      m_detectionStarting = true;
      BeginRecording();
      m_detectionStarting = false;
      if (m_phase == Phase::Recording) m_startedByDetection = true;
    }
  }
  m_view.EnableRecordButton();
}

void CRecordingController::OnDetectedCallEnd() {
  if (m_phase != Phase::Recording || !m_startedByDetection) return;
  if (m_profile.notifyfinish) m_view.BringToFront();
  if (m_profile.notifyhistory) m_view.ShowHistoryWindow();
  EndRecording();
}

bool CRecordingController::TakeOverFromProgram() {
  if (!m_programCall) return true;
  if (!m_programCall->skypeEdition) return false;
  m_programCall.reset();
  return true;
}

void CRecordingController::OnProgramCallStart(const std::wstring& program, bool skypeEdition, const ProgramRef& ref) {
  if (m_leave) return;
  if (m_profile.notifycov) m_view.BringToFront();
  m_view.EnableRecordButton();
  if (m_profile.rectype != 1) return;
  if (m_phase == Phase::Idle) {
    m_programStarting = ProgramCallInfo{program, skypeEdition, ref};
    BeginRecording();
    m_programStarting.reset();
  } else if (m_phase != Phase::Recording || !m_programCall) {
    // A recording of Skype's call runs, or the last one is still being closed: not doubled
    // now, this call is recorded once that one is written (unless it has ended by then).
    m_programAfterWrite = ProgramCallInfo{program, skypeEdition, ref};
  }
}

void CRecordingController::OnProgramCallEnd(bool shortUse) {
  m_programAfterWrite.reset();
  if (m_phase != Phase::Recording || !m_programCall) return;
  if (shortUse && m_removeFile) {
    m_discardWhenClosed = true;
  } else {
    if (m_profile.notifyfinish) m_view.BringToFront();
    if (m_profile.notifyhistory) m_view.ShowHistoryWindow();
  }
  EndRecording();
}

void CRecordingController::RequestExit(std::function<void()> leave) {
  if (m_phase == Phase::Idle) {
    leave();
    return;
  }
  m_leave = std::move(leave);
  m_beginWhenWritten = false;
  EndRecording();  // does nothing when the record is already on its way
}

void CRecordingController::FinishBeforeSleep() {
  m_beginWhenWritten = false;
  m_programAfterWrite.reset();
  EndRecording();  // the finish it posts then finds nothing left to do
  if (m_phase == Phase::Ending) {
    m_phase = Phase::Draining;
    if (!m_audio.StopRecording()) {
      WriteRecord();
      return;
    }
  }
  if (m_phase != Phase::Draining) return;
  // The engine's drained report comes at a later turn and finds the record written.
  m_audio.AwaitClosed();
  WriteRecord();
}

void CRecordingController::OnCallChanged(const CallChange& change) {
  if (change.what != CallChange::What::Status) return;
  const int slot = change.slot;
  // A call the full table does not hold is not followed.
  const bool inTable = slot >= 0 && slot < kCallSlots;
  const int status = inTable ? change.status : 0;
  const std::wstring id = inTable ? change.id : std::wstring();

  bool entered = false;
  if (inTable) {
    SeenCall& seen = m_seen[slot];
    // A newer Skype's status poll reports INPROGRESS again every second: only the change
    // into it starts anything.
    entered = status == CALL_INPROGRESS && !(seen.status == CALL_INPROGRESS && seen.id == id);
    seen.id = id;
    seen.status = status;
  }

  if (status == CALL_INPROGRESS) {
    if (entered) {
      if (m_phase == Phase::Idle) {
        if (m_profile.notifycov) m_view.BringToFront();
        if (m_profile.rectype == 1) BeginRecording();
      } else if (m_phase != Phase::Recording && !m_leave) {
        if (m_profile.notifycov) m_view.BringToFront();
        m_beginWhenWritten = true;
      }
    }
    m_view.EnableRecordButton();
    if (m_phase == Phase::Recording && !id.empty() && TakeOverFromProgram())
      m_info.callIds = AddCallId(m_info.callIds, id);
  } else if (CallHasEnded(status)) {
    if (m_phase == Phase::Recording && ListHasCallId(m_info.callIds, id) && !m_calls.AnyActive()) {
      if (m_profile.notifyfinish) m_view.BringToFront();
      if (m_profile.notifyhistory) m_view.ShowHistoryWindow();
      EndRecording();
    }
    if (!m_calls.AnyActive()) m_calls.ResetCallState();
  }
}

}  // namespace tovik
