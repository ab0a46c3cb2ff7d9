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
#include "app/UiQueue.h"
#include "base/Text.h"
#include "base/UiPort.h"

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
  StatusKind status = STATUS_READY;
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
  AudioPath path = AudioPath::SkypeStreams;
  int rate = 0, kbps = 0, mode = -1, starts = 0, stops = 0;
  bool createFails = false;  // the file cannot be created
  bool drains = false;       // StopRecording leaves the engine writing; OnAudioDrained follows
  RecordingSettings settings;
  bool StartRecording(AudioPath p, const std::wstring& f, const RecordingSettings& s) override {
    ++starts;
    if (createFails) return false;
    path = p; file = f + FormatOf(s.format).extension; rate = s.outputRate; kbps = s.bitrateKbps; mode = s.channelMode;
    settings = s;
    return true;
  }
  void SetSide(RecordSide s) override { side = static_cast<int>(s); }
  void SetRecordingState(int s) override { state = s; }
  int GetRecordingState() const override { return state; }
  bool StopRecording() override { state = REC_STOPPED; ++stops; return drains; }
  int awaits = 0;  // waits for the engine's file to close
  void AwaitClosed() override { ++awaits; }
  int handOvers = 0;
  bool onDevices = false;  // the device output records the file already
  bool ContinueOnDevices(const RecordingSettings& s) override {
    if (onDevices) return false;
    ++handOvers;
    onDevices = true;
    rate = s.outputRate; kbps = s.bitrateKbps; mode = s.channelMode;
    settings = s;
    return true;
  }
};

struct FakeCalls : ICallModel {
  struct Call { std::wstring id, partner; int status; };
  std::map<int, Call> slots;
  bool incoming = true;
  int resets = 0;
  std::pair<std::wstring, std::wstring> PickActiveCall() const override {
    for (auto& [slot, c] : slots)
      if (c.status == 6 || c.status == 7) return {c.id, c.partner};
    return {};
  }
  std::wstring PartnerOf(const std::wstring& id) const override {
    for (auto& [slot, c] : slots) if (c.id == id) return c.partner;
    return L"";
  }
  int StatusAt(int slot) const override { auto it = slots.find(slot); return it == slots.end() ? 0 : it->second.status; }
  std::wstring IdAt(int slot) const override { auto it = slots.find(slot); return it == slots.end() ? L"" : it->second.id; }
  bool AnyActive() const override {
    for (auto& [slot, c] : slots) if (c.status == 6 || c.status == 7) return true;
    return false;
  }
  bool AnyInProgress() const override {
    for (auto& [slot, c] : slots) if (c.status == 6) return true;
    return false;
  }
  bool IsIncoming() const override { return incoming; }
  void ResetCallState() override { ++resets; }
  std::wstring MapList(const std::wstring& ids) const override {
    std::wstring out;
    size_t start = 0;
    for (;;) {
      size_t p = ids.find(L',', start);
      std::wstring id = ids.substr(start, p == std::wstring::npos ? std::wstring::npos : p - start);
      std::wstring partner = PartnerOf(id);
      if (!out.empty()) out += L",";
      out += partner.empty() ? id : partner;
      if (p == std::wstring::npos) break;
      start = p + 1;
    }
    return out;
  }
};

struct FakeHistory : IHistorySink {
  std::vector<CRecordItem> added;
  bool saves = true;  // the history file takes the record
  // What the history window was told, when a test follows it.
  std::vector<std::string>* window = nullptr;
  bool AddRecord(const CRecordItem& item) override { added.push_back(item); return saves; }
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
