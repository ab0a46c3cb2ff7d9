#pragma once
// The services' threads report Skype's and the data folders' events here; each becomes one
// closure on the UI thread's queue, so they reach the application in the order they were
// made, in the same FIFO as every other posted task.
#include <atomic>

#include "app/UiQueue.h"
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

}  // namespace tovik
