#pragma once
// The notification-area icon of the main window: added at start, added again when
// Explorer restarts, its picture and tip showing what the core's tray view says, its
// clicks turned into a restore and the tray menu.
#include <windows.h>

#include "app/TrayMenu.h"

namespace tovik {

// What the icon's clicks ask of the window that owns it.
class ITrayOwner {
 public:
  virtual ~ITrayOwner() = default;
  // The left button released.
  virtual void OnTrayRestore() = 0;
  // The profile's choices the menu's checks show, read when the menu opens.
  virtual TraySettings TraySettingsNow() const = 0;
  // The chosen menu command.
  virtual void OnTrayCommand(UINT command) = 0;
};

class CTrayIcon {
 public:
  static constexpr UINT kIconId = 1;

  CTrayIcon(HINSTANCE instance, HWND owner, HICON icon, ITrayOwner& events);
  ~CTrayIcon();
  CTrayIcon(const CTrayIcon&) = delete;
  CTrayIcon& operator=(const CTrayIcon&) = delete;

  bool Add();
  void Remove();
  // Shows another picture and tip (NIM_MODIFY); kept for a later Add as well.
  void Show(const TrayView& view);

  // The owner forwards WM_TRAY_NOTIFY and any message; true when it was handled here
  // (the tray notification, or Explorer's "TaskbarCreated").
  bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  void ShowMenu();
  HICON PictureFor(TrayPicture picture) const;

  HINSTANCE m_instance;
  HWND m_owner;
  HICON m_icon;
  // The three pictures at the small icon's size.
  HICON m_idle = nullptr, m_recording = nullptr, m_paused = nullptr;
  TrayView m_view = TrayViewFor(StatusKind::Init, L"", 0);
  ITrayOwner& m_events;
  UINT m_taskbarCreated = 0;
  bool m_added = false;
  bool m_removed = false;  // Remove was called: only Add brings the icon back
};

}  // namespace tovik
