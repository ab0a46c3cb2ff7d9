#pragma once
// What the main window shows and does besides recording: the skinned controls, the tray
// icon and menu, the popup notifier, Hide, Top-most, Close ad, Help, the history
// window's place, starting hidden, and "Stick to Skype" (docking to Skype's window). The dialog constructs one at initialisation and
// offers it every message first; what it leaves (recording buttons, Exit, About, Enter
// and Escape) stays with the dialog.
#include <windows.h>

#include <functional>
#include <memory>

#include "app/StartHidden.h"
#include "app/UiQueue.h"
#include "app/StatusLine.h"
#include "app/WindowPlacement.h"
#include "app/win32/DockingController.h"
#include "app/win32/MainControls.h"
#include "app/win32/TaskbarNotifier.h"
#include "app/win32/TrayIcon.h"
#include "settings/GeneralProfile.h"

namespace tovik {

// What belongs to other parts of the main window (the main window implements it).
class IMainWindowHost {
 public:
  virtual ~IMainWindowHost() = default;
  // The options dialog, run modally.
  virtual void RunOptions() = 0;
  // The history window; null while there is none.
  virtual HWND HistoryWindow() = 0;
  // Docking began (true) or ended (false): the history window goes above all other
  // windows while docked and back below the top-most ones after.
  virtual void PlaceHistoryWhileDocked(bool docked) = 0;
  // Start-up has run to its end.
  virtual bool Initialised() = 0;
  // The shell's "open" of a web address.
  virtual void OpenAddress(const std::wstring& address) = 0;
};

class CMainWindowParts final : private IDockingHost, private ITrayOwner {
 public:
  // `ui` runs work at the loop's next turn.
  CMainWindowParts(HINSTANCE instance, HWND dialog, CGeneralProfile& profile, IMainWindowHost& host, IUiQueue& ui);
  ~CMainWindowParts() override;
  CMainWindowParts(const CMainWindowParts&) = delete;
  CMainWindowParts& operator=(const CMainWindowParts&) = delete;

  // A message of the dialog; true (with the dialog procedure's result) when handled.
  bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result);
  // Skype's main window was minimised or hidden, or shown again: the docked strip follows.
  // (WM_SKYPE_WINDOW, which the docking tests post, comes here too.)
  void OnSkypeWindow(int state) {
    if (m_docking) m_docking->OnSkypeWindow(static_cast<WPARAM>(state));
  }

  CMainControls& Controls() { return m_controls; }
  CTaskbarNotifier& Notifier() { return m_notifier; }
  void RemoveTrayIcon() { m_tray.Remove(); }

  // The program is about to show the main window on purpose (a call brings it to the
  // front): starting hidden ends.
  void ShowAsked();

  // Places the history window beside this one and shows it (when it is hidden).
  void ShowHistory();

  // Called after the settings are loaded: the Top-most state of the last run.
  void ApplyTopMost();
  void SetDuration(std::int64_t seconds, StatusKind kind) { m_controls.SetDuration(seconds, kind); }
  // The tray icon's picture and tip for the state; the shell is told only of a change.
  void ShowTrayState(StatusKind kind, const std::wstring& who, std::int64_t seconds) {
    if (const auto view = m_trayStatus.Update(kind, who, seconds)) m_tray.Show(*view);
  }

  // Called once the window stands where "hispos" put it: starts the Skype window tracker
  // and, with "sticksky" set, docking. That place is where docking ends until Skype's
  // window is found.
  void StartDocking(bool windows8OrLater);
  bool Docked() const { return m_docking && m_docking->Docked(); }
  // "hispos" keeps the window's place only while it is not docked.
  bool MayStorePosition() const { return !m_docking || m_docking->MayStorePosition(); }

 private:
  bool OnCommand(UINT id);
  void ShowHelpMenu();
  void Hide();
  void Restore();
  void ToggleTopMost();
  void ToggleHistory();
  void PlaceHistory(HWND history, const RECT& main);
  void OnMoved(bool dragging, const RECT& main);
  bool OnWindowPosChanging(WINDOWPOS& pos);
  TraySettings CurrentTraySettings() const;

  // ITrayOwner: menu commands take the dialog's own command path, so Exit and About run
  // where the dialog handles them.
  void OnTrayRestore() override { Restore(); }
  TraySettings TraySettingsNow() const override { return CurrentTraySettings(); }
  void OnTrayCommand(UINT command) override { SendMessageW(m_dialog, WM_COMMAND, command, 0); }

  // IDockingHost
  void SetDockedShape(bool docked, int width) override;
  bool AdClosed() override { return m_controls.AdClosed(); }
  void PlaceHistoryWhileDocked(bool docked) override;
  void BeforeShowWithSkype() override { ShowAsked(); }

  HINSTANCE m_instance;
  HWND m_dialog;
  CGeneralProfile& m_profile;
  IMainWindowHost& m_host;
  IUiQueue& m_ui;
  CStartHidden m_startHidden;  // "starthide" as it was at start-up
  CMainControls m_controls;
  CTrayIcon m_tray;
  CTrayStatus m_trayStatus;
  CTaskbarNotifier m_notifier;
  CHistoryFollower m_follower;
  std::unique_ptr<CDockingController> m_docking;  // from StartDocking on
};

}  // namespace tovik
