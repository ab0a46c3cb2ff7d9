#pragma once
// Small in-memory ports of the recording controller, shared by the controller's tests, the
// device hand-over's and the application core's: what the window, the audio side, Skype's
// calls, the history and the message boxes were told, what waits on the UI queue, and call
// slots the test sets.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/RecordingController.h"
#include "app/SkypeCallSource.h"
#include "app/UiQueue.h"
#include "base/Text.h"
#include "base/UiPort.h"
#include "history/RecordEvents.h"

namespace tovik::app_fakes {

// The message boxes the program showed, by text (set with SetMessageBox).
struct FakeBoxes : IMessageBox {
  std::vector<std::wstring> texts;
  void Show(const std::wstring& text, const std::wstring&, MessageIcon) override { texts.push_back(text); }
};

struct FakeView : IRecordingView {
  std::vector<std::string> log;
  bool recordButtonRecording = false, pauseEnabled = false, pausePaused = false, timer = false;
  int fronts = 0, histories = 0, enables = 0;
  StatusKind status = StatusKind::Ready;
  void SetStatus(StatusKind k) override { status = k; }
  void SetRecordButton(bool r) override { recordButtonRecording = r; }
  void SetPauseButton(bool e, bool p) override { pauseEnabled = e; pausePaused = p; }
  void EnableRecordButton() override { ++enables; }
  void ResetMeters() override { log.push_back("meters"); }
  void StartDurationTimer() override { timer = true; }
  void StopDurationTimer() override { timer = false; }
  void DrawDuration() override {}
  void BringToFront() override { ++fronts; }
  void ShowHistoryWindow() override { ++histories; }
};

// The UI thread's queue: what is posted (an ended recording's finish among it) waits for
// the test's turn of the loop. Timed work is refused here (the controller sets none).
struct FakeUiQueue : IUiQueue {
  std::vector<std::function<void()>> posted;
  void Post(std::function<void()> task) override { posted.push_back(std::move(task)); }
  bool RunAfter(unsigned, std::function<void()>) override { return false; }
  // One turn: the work posted before it runs (what that posts waits for the next turn);
  // returns how much ran.
  int Turn() {
    std::vector<std::function<void()>> now = std::exchange(posted, {});
    for (auto& task : now) task();
    return static_cast<int>(now.size());
  }
};

struct FakeAudio : IRecordingAudio {
  int state = REC_IDLE;
  int side = -1;
  std::wstring file;
  AudioPath path = AudioPath::Streams;
  int rate = 0, kbps = 0, mode = -1, starts = 0, stops = 0;
  bool createFails = false;  // the file cannot be created
  bool drains = false;       // StopRecording leaves the engine writing; OnAudioDrained follows
  RecordingSettings settings;
  bool StartRecording(const Recording& r) override {
    ++starts;
    if (createFails) return false;
    path = r.path; file = r.File(); rate = r.settings.outputRate; kbps = r.settings.bitrateKbps; mode = r.settings.channelMode;
    settings = r.settings;
    return true;
  }
  void SetSide(RecordSide s) override { side = static_cast<int>(s); }
  void SetRecordingState(RecordingState s) override { state = RecCode(s); }
  Closing StopRecording() override {
    state = REC_STOPPED;
    ++stops;
    return drains ? Closing::Draining : Closing::Closed;
  }
  int awaits = 0;  // waits for the engine's file to close
  void AwaitClosed() override { ++awaits; }
  int handOvers = 0;
  bool onDevices = false;  // the device output records the file already
  bool ContinueOnDevices(const Recording& r) override {
    if (onDevices) return false;
    ++handOvers;
    onDevices = true;
    rate = r.settings.outputRate; kbps = r.settings.bitrateKbps; mode = r.settings.channelMode;
    settings = r.settings;
    return true;
  }
};

// Skype's call table as a test sets it: slots with an id, a partner and a status.
struct FakeCalls : ICallModel {
  struct Call { std::wstring id, partner; int status; };
  std::map<int, Call> slots;
  bool incoming = true;
  int resets = 0;
  std::wstring PartnerOf(const std::wstring& id) const override {
    for (auto& [slot, c] : slots) if (c.id == id) return c.partner;
    return L"";
  }
  bool AnyActive() const override {
    for (auto& [slot, c] : slots) if (c.status == 6 || c.status == 7) return true;
    return false;
  }
  bool IsIncoming() const override { return incoming; }
  void ResetCallState() override { ++resets; }
};

// The Skype client as its call source drives it; what it was asked, by name, when a test
// follows it.
struct FakeSkypeClient : ISkypeClientPort {
  ICallModel& calls;
  std::vector<std::string>* asked = nullptr;
  bool lossCurrent = true;  // a loss the client takes (false: a stale one)
  explicit FakeSkypeClient(ICallModel& c, std::vector<std::string>* a = nullptr) : calls(c), asked(a) {}
  ICallModel& Calls() override { return calls; }
  void Start(IUiQueue&) override { Tell("skype"); }
  bool TakeLoss() override {
    Tell("skype loss");
    return lossCurrent;
  }
  void FollowDevice(EndpointFlow flow) override { Tell(flow == EndpointFlow::Capture ? "follow mic" : "follow speaker"); }
  void CallUser(const std::wstring& h) override { Tell("call " + WideToUtf8(h)); }
  void OpenChatWith(const std::wstring& h) override { Tell("chat " + WideToUtf8(h)); }

 private:
  void Tell(std::string what) {
    if (asked) asked->push_back(std::move(what));
  }
};

struct FakeSkypeShell : ISkypeWindowShell {
  std::vector<std::string> told;
  void SkypeRefused() override { told.push_back("refused"); }
  void SkypeWindowChanged(int state) override { told.push_back("skype window " + std::to_string(state)); }
};

// Reports of the sources other than Skype's client, as their adapters make them.
inline CallReport DataCall(const std::wstring& partner = {}) {
  CallReport call{CallSource::SkypeData};
  call.partner = partner;
  call.family = CallProgramFamily::Skype;
  return call;
}
inline CallReport MicrophoneCall(const std::wstring& name, bool skypeEdition = false, const ProgramRef& ref = {},
                                 bool shortUse = false) {
  CallReport call{CallSource::Microphone, ref.name.empty() ? name : ref.name};
  call.programName = name;
  call.program = ref;
  call.family = skypeEdition ? CallProgramFamily::Skype : CallProgramFamily::None;
  call.shortUse = shortUse;
  return call;
}
inline CallReport MicrophoneEnd(bool shortUse = false) { return MicrophoneCall(L"", false, {}, shortUse); }

struct FakeHistory : IHistorySink {
  std::vector<CRecordItem> added;
  bool saves = true;  // the history file takes the record
  // What the history window was told, when a test follows it.
  std::vector<std::string>* window = nullptr;
  // What the store tells of a finished recording, when a test follows it.
  IRecordEvents* events = nullptr;
  bool AddRecording(const CRecordItem& item) override {
    added.push_back(item);
    if (events) events->OnRecordingFinished(FinishedRecording{item, saves ? StoreResult::Saved : StoreResult::Unsaved});
    return saves;
  }
  void InsertRecord(const CRecordItem& item) override { Tell("row " + WideToUtf8(item.name)); }
  void RefreshTotals() override { Tell("totals"); }
  void BeginFill() override { Tell("fill"); }
  void EndFill() override { Tell("fill end"); }

 private:
  void Tell(std::string what) {
    if (window) window->push_back(std::move(what));
  }
};

}  // namespace tovik::app_fakes
