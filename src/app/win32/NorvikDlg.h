#pragma once
// The main window (dialog 102). It runs the program's main loop, forwards its messages and
// commands to the application core, takes the start-up steps that are a window's doing when
// the core asks, and shows what the recording controller decides. The services it uses
// belong to the composition root (CAppServices) and its service set (CServices).
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app/Application.h"
#include "app/RecordingController.h"
#include "app/StatusLine.h"
#include "app/win32/AppServices.h"
#include "app/win32/MainWindowParts.h"
#include "app/win32/UiTasks.h"
#include "app/win32/Win32Ports.h"
#include "base/win32/Handle.h"
#include "history/win32/DlgRecHistory.h"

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

class CNorvikDlg : public IRecordingView {
 public:
  CNorvikDlg(HINSTANCE instance, CAppServices& services);
  ~CNorvikDlg() override;
  CNorvikDlg(const CNorvikDlg&) = delete;
  CNorvikDlg& operator=(const CNorvikDlg&) = delete;
  INT_PTR DoModal();

  HWND Window() const { return m_hwnd; }

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  INT_PTR OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  BOOL OnInitDialog();
  void OnCommand(UINT id);
  HBRUSH OnCtlColorStatic(HDC dc, HWND control);

  // The options dialog, modal over this window.
  void RunOptions();
  // Old recordings to the recycle bin when the user asked for it (at start-up, then daily).
  void RunRetentionPass();
  // Exit, Enter, Escape and closing the window: the application finishes a running
  // recording first and ends the window with this result.
  void Leave(INT_PTR result);
  void ShowAbout();
  void RestorePosition();
  void OnSkypeRefused();
  // The start-up steps the application takes in its order (see CApplication::Start).
  AppStartPorts StartPorts();
  // The shutdown steps, taken in the application's order (see CApplication::Stop).
  AppStopPorts StopPorts();
  void CreateHistoryWindow();
  // Skin, controls, tray icon and notifier; they read the settings.
  void CreateParts();
  // A line in the popup notifier, once it exists.
  void Notice(const std::wstring& text);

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
  void PostFinishRecording() override;

  HINSTANCE m_instance;
  CAppServices& m_services;
  CServices& m_core;
  HWND m_hwnd = nullptr;
  HICON m_icon = nullptr;

  bool m_windows8OrLater = true;
  std::int64_t m_lastRetention = 0;  // seconds since 1970 UTC of the last pass; 0: none yet
  INT_PTR m_result = IDCANCEL;  // what DoModal returns once the application ends the window
  StatusKind m_statusKind = STATUS_INIT;

  CUiTasks m_tasks;
  CWin32FolderMaker m_folders;
  std::unique_ptr<CWindowHandlePublication> m_publication;
  std::unique_ptr<CDlgRecHistory> m_history;  // created hidden at start-up, owned by this window
  std::unique_ptr<CMainWindowParts> m_parts;  // skin, controls, tray, notifier; needs the profile
  std::unique_ptr<CApplication> m_app;           // the controller and the message routing
};

}  // namespace tovik
