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

AudioPath AudioPathFor(int capf) { return capf == 0 ? AudioPath::Streams : AudioPath::Devices; }

CRecordingController::CRecordingController(IRecordingView& view, IUiQueue& ui, IRecordingAudio& audio,
                                           IHistorySink& history, CGeneralProfile& profile, ControllerClock clock)
    : m_view(view), m_ui(ui), m_audio(audio), m_history(history), m_profile(profile), m_clock(std::move(clock)) {}

void CRecordingController::OnRecordButton() {
  const CallReport press{CallSource::Button};
  if (m_phase == Phase::Idle) CallBegan(press);
  else CallEnded(press);
}

const CallReport* CRecordingController::NamingCall() const {
  for (const CallReport& call : m_live)
    if (RuleFor(call.source).joins && !call.id.empty()) return &call;
  return nullptr;
}

bool CRecordingController::AnyLive(CallSource source) const {
  return std::any_of(m_live.begin(), m_live.end(), [source](const CallReport& c) { return c.source == source; });
}

std::wstring CRecordingController::PartnerOf(const std::wstring& id) const {
  const auto it = m_partners.find(id);
  return it == m_partners.end() ? std::wstring() : it->second;
}

void CRecordingController::Forget(CallSource source) {
  m_live.erase(std::remove_if(m_live.begin(), m_live.end(), [source](const CallReport& c) { return c.source == source; }),
               m_live.end());
}

void CRecordingController::Begin(const CallReport& call) {
  if (m_phase != Phase::Idle) return;
  const CallRule& rule = RuleFor(call.source);
  m_audioFailureShown = false;
  // Another program's call has no partner we could know: it is named after the program.
  const bool program = rule.devicesOnly;
  const CallReport* named = program ? nullptr : NamingCall();
  const std::wstring id = named ? named->id : std::wstring();
  const std::wstring partner = named ? named->partner : std::wstring();

  std::wstring name = program ? call.programName
                              : RecordingName(partner, partner.empty() ? PartnerOf(id) : std::wstring(),
                                              m_fallbackPartner);
  const std::int64_t start = m_clock.now();
  const std::int64_t startedMs = m_clock.steadyMs();
  const std::wstring timeText = FormatStartTime(m_clock.localTime(start));
  const std::wstring folder = m_profile.sfolder.Get();
  // Never a name that is taken: the same partner within one second (Stop and Start, the
  // hour repeated when daylight saving ends, a clock set back) gets " (2)".
  std::wstring fileName = FreeRecordingPath(folder, BaseFileName(name, timeText, folder.size()), m_nameTaken);
  if (fileName.empty()) fileName = folder + L"\\" + BaseFileName(name, timeText, folder.size());
  if (name.empty()) name = timeText;
  const std::wstring trigger = program      ? rule.trigger + call.programName
                               : !rule.joins ? std::wstring(rule.trigger)
                               : named       ? std::wstring(RuleFor(named->source).trigger)
                                             : std::wstring(L"call");

  // A file that cannot be created is no recording: no status, no duration, no record.
  // The devices are the only way to hear another program's call.
  Recording recording;
  recording.base = fileName;
  recording.path = program ? AudioPath::Devices : AudioPathFor(m_profile.capf);
  recording.settings = RecordingSettingsOf(m_profile);
  recording.settings.tags.partner = name;
  // The tags name the call's program: another program's own, or the family of the source
  // whose call names the recording (none for the Start button alone).
  recording.settings.tags.program =
      program ? call.programName : std::wstring(FamilyProgramName(RuleFor(named ? named->source : call.source).speaksFor));
  {
    const std::tm t = m_clock.localTime(start);
    wchar_t iso[32];
    std::swprintf(iso, 32, L"%04d-%02d-%02dT%02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec);
    recording.settings.tags.startTime = iso;
  }
  recording.name = name;
  // The call's program: the naming call's source's (the Start button pressed during one
  // included), the starting source's otherwise, nothing for the button alone.
  recording.origin = CallOrigin{named ? named->source : call.source, {}};
  if (program) recording.origin.program = call.program;
  recording.startedMs = startedMs;
  recording.state = RecordingState::Recording;
  const AudioPath path = recording.path;
  if (!m_audio.StartRecording(recording)) {
    LogLine(SafeLog(), L"recording not started (" + trigger + L"): its file could not be created: " +
                                  recording.File());
    return;
  }
  if (ILog* log = SafeLog()) {
    std::wstring from = path == AudioPath::Devices ? L"the devices" : std::wstring(StreamsRule().streams);
    if (path == AudioPath::Devices) from += L" (" + m_safeguards->Devices() + L")";
    log->Write(L"recording started (" + trigger + L"): " + recording.File() + L" from " + from);
  }

  if (!id.empty()) m_info.callIds = AddCallId(m_info.callIds, id);
  // With no call to tell, the direction is not known: incoming, as the history shows it.
  m_info.type = program || !named || named->incoming ? 1 : 2;
  m_info.isNew = 1;
  m_info.name = name;
  m_info.start = start;
  wchar_t timeBuf[32];
  // The low 32 bits, as the history has always stored them.
  std::swprintf(timeBuf, 32, L"%ld", static_cast<long>(static_cast<std::int32_t>(start)));
  m_info.time = timeBuf;
  m_info.file = recording.File();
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
  if (m_safeguards && IsDiskTight(m_safeguards->FreeBytes(folder), recording.settings) &&
      m_diskTightNotices.FirstToday(folder, m_clock.localTime(start)))
    m_safeguards->Notify(kDiskTightText);

  m_audio.SetSide(RecordSideFrom(m_profile.recside));
  m_recording = std::move(recording);
  m_audio.SetRecordingState(m_recording.state);
  m_phase = Phase::Recording;
  m_owner = call.source;
  if (program) m_programCall = call;
  else m_programCall.reset();
  m_discardWhenClosed = false;

  m_view.SetStatus(StatusKind::Recording);
  m_view.SetRecordButton(true);
  m_view.SetPauseButton(true, false);
  m_duration = 0;
  m_view.StartDurationTimer();
  m_view.DrawDuration();
}

void CRecordingController::EndJournal() {
  if (CRecordingJournal* journal = m_safeguards ? m_safeguards->Journal() : nullptr) journal->End();
}

void CRecordingController::EndRecording() { EndRecordingWith(StatusKind::Ready); }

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
  m_recording.state = RecordingState::Stopped;
  if (m_audio.StopRecording() == Closing::Closed) WriteRecord();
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
  const std::int64_t elapsedMs = m_stoppedMs - m_recording.startedMs;
  item.duration = static_cast<std::int32_t>(elapsedMs < 0 ? 0 : (elapsedMs + 500) / 1000);
  if (!m_info.callIds.empty()) {
    // The joined calls' partners as last reported; a call whose partner was never told
    // by its id.
    std::wstring names;
    for (const std::wstring& callId : Split(m_info.callIds, L",")) {
      if (callId.empty()) continue;
      const std::wstring partner = PartnerOf(callId);
      if (!names.empty()) names += L",";
      names += partner.empty() ? callId : partner;
    }
    item.name = names;
  } else if (!m_programCall && !m_fallbackPartner.empty()) {
    item.name = m_fallbackPartner;
  }
  // Until the file holds the record, the journal keeps it for the next start; the journal
  // and the window's rows follow the history.
  const bool saved = m_history.AddRecording(item);
  LogLine(SafeLog(), L"recording ended: " + item.file + L", " + std::to_wstring(item.duration) + L" s, " +
                                (saved ? L"record saved" : L"record kept in memory (the history file was not written)"));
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
  // The calls that began while the last file was being closed are taken up in the rules'
  // order: the first still live is recorded now, the others wait again for its end (a call
  // that joins the running recording does not wait).
  std::stable_sort(m_waiting.begin(), m_waiting.end(),
                   [](const CallReport& a, const CallReport& b) { return a.source < b.source; });
  std::vector<CallReport> waiting = std::exchange(m_waiting, {});
  for (const CallReport& call : waiting) {
    if (!AnyLive(call.source) || m_profile.rectype != 1) continue;
    if (m_phase == Phase::Idle) Begin(call);
    else m_waiting.push_back(call);
  }
}

void CRecordingController::TogglePause() {
  if (m_phase != Phase::Recording) return;
  RecordingState& state = m_recording.state;
  if (state == RecordingState::Recording || state == RecordingState::Resumed) {
    state = RecordingState::Paused;
    m_audio.SetRecordingState(state);
    m_view.SetPauseButton(true, true);
    m_view.SetStatus(StatusKind::Paused);
    m_view.StopDurationTimer();
  } else if (state == RecordingState::Paused) {
    state = RecordingState::Resumed;
    m_audio.SetRecordingState(state);
    m_view.SetPauseButton(true, false);
    m_view.SetStatus(StatusKind::Recording);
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

void CRecordingController::SourceLost(CallSource source) {
  Forget(source);
  m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(),
                                 [source](const CallReport& c) { return c.source == source; }),
                  m_waiting.end());
  if (m_phase == Phase::Recording) {
    // Another program's call goes on without the lost source.
    if (!m_programCall) EndRecordingWith(StatusKind::Init);
  } else if (RuleFor(source).statusFollows) {
    m_view.SetStatus(StatusKind::Init);
  }
}

void CRecordingController::SourceReady(CallSource source) {
  // A recording keeps its own status line; a source being ready says nothing about it.
  if (m_phase == Phase::Recording || !RuleFor(source).statusFollows) return;
  m_view.SetStatus(StatusKind::Ready);
}

void CRecordingController::SourceAudioFailed(CallSource source) {
  const CallRule& rule = RuleFor(source);
  // Without a running recording there is no file to go on in: a finished one must stay as
  // it was written (after a Stop mid-call, or in manual mode).
  if (!rule.streams || m_phase != Phase::Recording || m_audioFailureShown) return;
  if (std::none_of(m_live.begin(), m_live.end(),
                   [source](const CallReport& c) { return c.source == source && !c.onHold; }))
    return;
  // The file goes on as it began: its encoder's settings are the recording's.
  if (!m_audio.ContinueOnDevices(m_recording)) return;
  m_audioFailureShown = true;
  m_profile.capf = 1;
  m_profile.Save();
  // After the hand-over: the devices record while the box waits for the user.
  ShowMessage(rule.streamsFailedText, kProductTitle, MessageIcon::Information);
}

bool CRecordingController::TakeOver(const CallRule& rule) {
  if (!m_programCall) return true;
  if (rule.speaksFor == CallProgramFamily::None || m_programCall->family != rule.speaksFor) return false;
  m_programCall.reset();
  m_owner = rule.source;
  return true;
}

std::vector<CallReport>::iterator CRecordingController::Remember(const CallReport& call) {
  const CallRule& rule = RuleFor(call.source);
  if (rule.namesUnnamed) m_fallbackPartner = call.partner;
  if (!call.partner.empty() && !call.id.empty()) m_partners[call.id] = call.partner;
  return std::find_if(m_live.begin(), m_live.end(), [&call](const CallReport& c) {
    return c.source == call.source && EqualsNoCase(c.id, call.id);
  });
}

void CRecordingController::Join(const CallReport& call) {
  if (m_phase == Phase::Recording && !call.id.empty() && TakeOver(RuleFor(call.source)))
    m_info.callIds = AddCallId(m_info.callIds, call.id);
}

void CRecordingController::CallBegan(const CallReport& call) {
  const CallRule& rule = RuleFor(call.source);
  if (call.source == CallSource::Button) {
    if (m_phase == Phase::Idle) Begin(call);
    return;
  }
  // While leaving, a call heard from the devices only is not even shown.
  if (m_leave && rule.devicesOnly) return;
  const auto known = Remember(call);
  if (known != m_live.end()) *known = call;
  else m_live.push_back(call);

  // A running recording of the program this source speaks for, heard from the microphone's
  // use, is now this source's call (a joining source's call takes it over as it joins).
  if (m_phase == Phase::Recording && !rule.joins && m_programCall && rule.speaksFor != CallProgramFamily::None &&
      m_programCall->family == rule.speaksFor)
    TakeOver(rule);

  const bool closing = m_phase == Phase::Ending || m_phase == Phase::Draining;
  // A running recording this call cannot be part of: another program's call that this
  // source cannot take over, or (for a program's call) a recording of another source's.
  // One program's call is recorded at a time; a second one's use is not followed.
  bool apart = false;
  if (m_phase == Phase::Recording) {
    if (rule.joins) apart = m_programCall && (rule.speaksFor == CallProgramFamily::None ||
                                              m_programCall->family != rule.speaksFor);
    else if (rule.devicesOnly) apart = !m_programCall;
  }
  const bool mayWait = !m_leave && rule.waits && (closing || apart);
  const bool automatic = m_profile.rectype == 1;
  if (m_profile.notifycov && (m_phase == Phase::Idle || mayWait || rule.devicesOnly)) m_view.BringToFront();
  if (m_phase == Phase::Idle) {
    if (automatic) Begin(call);
  } else if (mayWait && automatic) {
    m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(),
                                   [&call](const CallReport& c) { return c.source == call.source; }),
                    m_waiting.end());
    m_waiting.push_back(call);
  }
  m_view.EnableRecordButton();
  if (rule.joins) Join(call);
}

void CRecordingController::CallChanged(const CallReport& call) {
  const auto live = Remember(call);
  if (live == m_live.end()) return;
  *live = call;
  // A joining source's call in progress: the running recording is (also) its recording.
  if (!RuleFor(call.source).joins || call.onHold) return;
  m_view.EnableRecordButton();
  Join(call);
}

void CRecordingController::CallEnded(const CallReport& call) {
  const CallRule& rule = RuleFor(call.source);
  if (call.source != CallSource::Button) {
    Remember(call);
    m_live.erase(std::remove_if(m_live.begin(), m_live.end(),
                                [&call](const CallReport& c) {
                                  return c.source == call.source && EqualsNoCase(c.id, call.id);
                                }),
                 m_live.end());
    if (call.lastCall) {
      Forget(call.source);
      m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(),
                                     [&call](const CallReport& c) { return c.source == call.source; }),
                      m_waiting.end());
    }
  }
  if (m_phase != Phase::Recording) return;
  bool ends = false;
  switch (rule.ends) {
    case CallRule::Ends::Any: ends = true; break;
    case CallRule::Ends::OwnCalls: ends = ListHasCallId(m_info.callIds, call.id) && call.lastCall; break;
    case CallRule::Ends::Started: ends = m_owner == call.source && (!rule.devicesOnly || m_programCall); break;
  }
  if (!ends) return;
  if (rule.devicesOnly && call.shortUse && m_removeFile) {
    m_discardWhenClosed = true;
  } else if (call.source != CallSource::Button) {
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
  m_waiting.clear();
  EndRecording();  // does nothing when the record is already on its way
}

void CRecordingController::FinishBeforeSleep() {
  m_waiting.clear();
  EndRecording();  // the finish it posts then finds nothing left to do
  if (m_phase == Phase::Ending) {
    m_phase = Phase::Draining;
    m_recording.state = RecordingState::Stopped;
    if (m_audio.StopRecording() == Closing::Closed) {
      WriteRecord();
      return;
    }
  }
  if (m_phase != Phase::Draining) return;
  // The engine's drained report comes at a later turn and finds the record written.
  m_audio.AwaitClosed();
  WriteRecord();
}

}  // namespace tovik
