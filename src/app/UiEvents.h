#pragma once
// The services' threads report Skype's and the data folders' events here; each becomes one
// closure on the UI thread's queue, so they reach the application in the order they were
// made, in the same FIFO as every other posted task. The history store's events go the
// same way to the windows.
#include <algorithm>
#include <atomic>
#include <vector>

#include "app/UiQueue.h"
#include "history/RecordEvents.h"
#include "presence/DataMonitor.h"
#include "skype/SkypeEvents.h"

namespace tovik {

class CEventsOnUi final : public ISkypeEvents, public IDataEvents {
 public:
  // Before any thread reports: the queue and the UI thread's receivers (the application).
  // Null receivers drop what is reported from then on.
  void Attach(IUiQueue* ui, ISkypeEvents* skype, IDataEvents* data) {
    m_ui.store(ui);
    m_skype.store(skype);
    m_data.store(data);
  }

  void OnSkypeReady() override {
    Skype([](ISkypeEvents& to) { to.OnSkypeReady(); });
  }
  void OnCallChanged(const CallChange& change) override {
    Skype([change](ISkypeEvents& to) { to.OnCallChanged(change); });
  }
  void OnAudioFailed() override {
    Skype([](ISkypeEvents& to) { to.OnAudioFailed(); });
  }
  void OnSkypeDevice(SkypeDevice device) override {
    Skype([device](ISkypeEvents& to) { to.OnSkypeDevice(device); });
  }
  void OnSkypeWindow(int state) override {
    Skype([state](ISkypeEvents& to) { to.OnSkypeWindow(state); });
  }
  void OnSkypeLost() override {
    Skype([](ISkypeEvents& to) { to.OnSkypeLost(); });
  }
  void OnSkypeRefused() override {
    Skype([](ISkypeEvents& to) { to.OnSkypeRefused(); });
  }
  void OnDataChanged(DataFolderKind kind) override {
    IUiQueue* ui = m_ui.load();
    IDataEvents* to = m_data.load();
    if (ui && to) ui->Post([to, kind] { to->OnDataChanged(kind); });
  }

 private:
  template <typename Call>
  void Skype(Call call) {
    IUiQueue* ui = m_ui.load();
    ISkypeEvents* to = m_skype.load();
    if (ui && to) ui->Post([to, call = std::move(call)] { call(*to); });
  }

  std::atomic<IUiQueue*> m_ui{nullptr};
  std::atomic<ISkypeEvents*> m_skype{nullptr};
  std::atomic<IDataEvents*> m_data{nullptr};
};

// The history store's events, handed on. Those that keep a file in step with the history
// (the running recording's journal) hear each at once, on the thread of the change; the
// windows hear it on the UI thread through the queue, in the order the changes were made.
// A window that leaves hears nothing more, also of what was posted before it left.
class CRecordEventsOnUi final : public IRecordEvents {
 public:
  // Before the store changes anything: the queue the windows hear through.
  void Attach(IUiQueue* ui) { m_ui.store(ui); }
  // Before the store changes anything; for the services' life.
  void FollowAtOnce(IRecordEvents* follower) { m_atOnce.push_back(follower); }
  // UI thread.
  void Subscribe(IRecordEvents* window) {
    if (std::find(m_windows.begin(), m_windows.end(), window) == m_windows.end()) m_windows.push_back(window);
  }
  void Unsubscribe(IRecordEvents* window) { std::erase(m_windows, window); }

  void OnRecordAdded(const RecordEvent& event) override { Tell(&IRecordEvents::OnRecordAdded, event); }
  void OnRecordChanged(const RecordEvent& event) override { Tell(&IRecordEvents::OnRecordChanged, event); }
  void OnRecordRemoved(const RecordEvent& event) override { Tell(&IRecordEvents::OnRecordRemoved, event); }
  void OnRecordingFinished(const FinishedRecording& finished) override {
    Tell(&IRecordEvents::OnRecordingFinished, finished);
  }

 private:
  template <typename Event>
  void Tell(void (IRecordEvents::*what)(const Event&), const Event& event) {
    for (IRecordEvents* follower : m_atOnce) (follower->*what)(event);
    IUiQueue* ui = m_ui.load();
    if (!ui) return;
    ui->Post([this, what, event] {
      // A window may leave while it is told.
      const std::vector<IRecordEvents*> windows = m_windows;
      for (IRecordEvents* window : windows)
        if (std::find(m_windows.begin(), m_windows.end(), window) != m_windows.end()) (window->*what)(event);
    });
  }

  std::atomic<IUiQueue*> m_ui{nullptr};
  std::vector<IRecordEvents*> m_atOnce;
  std::vector<IRecordEvents*> m_windows;  // UI thread only
};

}  // namespace tovik
