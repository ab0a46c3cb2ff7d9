#pragma once
// The main window (dialog 102), a view: it runs the program's main loop, forwards its
// clicks and commands to the application, takes the steps that are a window's doing when
// the application asks (IAppShell), and shows what the recording controller decides
// (IRecordingView). The services, the UI queue and the application belong to the
// composition root (CNorvikApp).
#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/Application.h"
#include "app/RecordingController.h"
#include "app/StatusLine.h"
#include "app/win32/AppServices.h"
#include "app/win32/MainWindowParts.h"
#include "app/win32/UiTasks.h"
#include "app/win32/Win32Ports.h"
#include "base/win32/Handle.h"
#include "history/Retention.h"
#include "history/win32/DlgRecHistory.h"
#include "ui/win32/Window.h"

namespace tovik {

// Publishes the main window's handle in the named mapping "CNMessage" (4 bytes), for
// code that knows only the name.
class CWindowHandlePublication {
 public:
  explicit CWindowHandlePublication(HWND window);
  ~CWindowHandlePublication();
  CWindowHandlePublication(const CWindowHandlePublication&) = delete;
  CWindowHandlePublication& operator=(const CWindowHandlePublication&) = delete;

 private:
  CHandle m_mapping;
  void* m_view = nullptr;
};

class CNorvikDlg final : public CDialogBase, public IRecordingView, public IAppShell, private IMainWindowHost {
 public:
  // `tasks` is the UI queue; this window carries it while it exists.
  CNorvikDlg(HINSTANCE instance, CAppServices& services, CUiTasks& tasks);
  ~CNorvikDlg() override;
  CNorvikDlg(const CNorvikDlg&) = delete;
  CNorvikDlg& operator=(const CNorvikDlg&) = delete;
  // Runs the window modally until the application ends it; `app` (made over this window)
  // hears its commands and messages.
  INT_PTR Run(CApplication& app);

 protected:
  INT_PTR OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  BOOL OnInitDialog();
  void OnCommand(UINT id);
  HBRUSH OnCtlColorStatic(HDC dc, HWND control);

  // IMainWindowHost: what the window's parts ask of it.
  // The options dialog, modal over this window.
  void RunOptions() override;
  HWND HistoryWindow() override;
  void PlaceHistoryWhileDocked(bool docked) override;
  bool Initialised() override;
  void OpenAddress(const std::wstring& address) override;
  // Old recordings to the recycle bin when the user asked for it (at start-up, then daily).
  void RunRetentionPass();
  // What may be deleted: our recordings only, and only into a bin that takes them.
  RetentionPorts DeletionPorts();
  // The resolved file of a record the user deleted when it may go to the bin with it.
  std::optional<std::wstring> FileToRecycleWithRecord(const std::wstring& file);
  // Exit, Enter, Escape and closing the window: the application finishes a running
  // recording first and ends the window with this result.
  void Leave(INT_PTR result);
  void ShowAbout();
  void RestorePosition();
  void CreateHistoryWindow();
  // Skin, controls, tray icon and notifier; they read the settings.
  void CreateParts();

  // IAppShell: the steps the application takes in its order (CApplication::Start, Stop)
  // that are this window's doing.
  void PublishWindow() override;
  void CreateWindows() override;
  void PlaceWindow() override;
  void StartBackground() override;
  void Dock() override;
  std::optional<std::uint64_t> FreeBytes(const std::wstring& folder) override;
  void RemoveFile(const std::wstring& file) override;
  void Notice(const std::wstring& text) override;
  void SkypeRefused() override;
  void SkypeWindowChanged(int state) override;
  void EndWindow() override;
  void RemoveTrayIcon() override;
  void CloseQueue() override;
  std::optional<Rect> WindowPlace() override;
  void StopThreads() override;
  void WithdrawWindow() override;
  void DestroyWindows() override;

  // IRecordingView: what the recording controller asks of the window.
  void SetStatus(StatusKind kind) override;
  void SetRecordButton(bool recording) override;
  void SetPauseButton(bool enabled, bool paused) override;
  void EnableRecordButton() override;
  void ResetMeters() override;
  void StartDurationTimer() override;
  void StopDurationTimer() override;
  void DrawDuration() override;
  void BringToFront() override;
  void ShowHistoryWindow() override;

  HINSTANCE m_instance;
  CAppServices& m_services;
  CServices& m_core;
  HICON m_icon = nullptr;

  bool m_windows8OrLater = true;
  std::int64_t m_lastRetention = 0;  // seconds since 1970 UTC of the last pass; 0: none yet
  INT_PTR m_result = IDCANCEL;  // what Run returns once the application ends the window
  StatusKind m_statusKind = StatusKind::Init;

  CUiTasks& m_tasks;
  std::unique_ptr<CWindowHandlePublication> m_publication;
  std::unique_ptr<CDlgRecHistory> m_history;  // created hidden at start-up, owned by this window
  std::unique_ptr<CMainWindowParts> m_parts;  // skin, controls, tray, notifier; needs the profile
  CApplication* m_app = nullptr;  // the root's, while Run runs
};

}  // namespace tovik
