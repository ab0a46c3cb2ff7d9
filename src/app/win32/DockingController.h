#pragma once
// "Stick to Skype" on the main window: the 200 ms tracker timer, the toggle command and
// Skype's window-state messages, with the tracker's decisions carried out by real window
// calls. The main window owns one and forwards timer 201, commands 1078 / 32778 and
// WM_SKYPE_WINDOW to it; the skin side comes back through IDockingHost.
#include <windows.h>

#include <memory>
#include <optional>

#include "app/DockingTracker.h"
#include "presence/win32/Win32ProcessList.h"

namespace tovik {

// What only the main window knows.
class IDockingHost {
 public:
  virtual ~IDockingHost() = default;
  // Docked: build the strip's picture at this width and make it the window's shape
  // (white transparent); not docked: the normal skin and shape.
  virtual void SetDockedShape(bool docked, int width) = 0;
  // "Close ad" was pressed: the advertisement controls stay hidden.
  virtual bool AdClosed() = 0;
  // The history window's place and z-order follow docking: above all other windows
  // while docked, back below the top-most ones when docking ends.
  virtual void PlaceHistoryWhileDocked(bool docked) = 0;
  // The strip is about to come back with Skype's window: a showing on purpose.
  virtual void BeforeShowWithSkype() = 0;
};

// Other programs' top-level windows through EnumWindows and friends.
class CWin32SkypeWindows final : public ISkypeWindowPort {
 public:
  std::vector<TopLevelWindow> TopLevelWindows() override;
  std::wstring ProcessExeName(std::uint32_t processId) override;
  std::optional<Rect> WindowRect(WindowId window) override;
  bool IsMinimized(WindowId window) override;
  bool IsVisible(WindowId window) override;
  Rect WorkAreaOf(WindowId window) override;
  void RestoreAndActivate(WindowId window) override;
  void Resize(WindowId window, const Rect& r) override;
};

class CDockingController final : private IDockedWindow {
 public:
  CDockingController(HWND mainWindow, IDockingHost& host, CGeneralProfile& profile, bool windows8OrLater);
  ~CDockingController() override;
  CDockingController(const CDockingController&) = delete;
  CDockingController& operator=(const CDockingController&) = delete;

  // After "hispos" has placed the window: starts the tracker timer (see CDockingTracker::Start).
  void Start(std::optional<Rect> normalRect);
  // True when the timer was the tracker's.
  bool OnTimer(UINT_PTR id);
  void ToggleDocking() {
    m_tracker.ToggleDocking();
    Rearm();
  }
  void OnSkypeWindow(WPARAM state) {
    m_tracker.OnSkypeWindowState(static_cast<int>(state));
    Rearm();
  }
  bool Docked() const { return m_tracker.Docked(); }
  bool MayStorePosition() const { return m_tracker.MayStorePosition(); }

 private:
  std::optional<Rect> CurrentRect() override;
  void MoveTo(const Rect& r) override;
  void SetDockedShape(bool docked, int width) override { m_host.SetDockedShape(docked, width); }
  bool TopRowShown() override { return m_topRowShown; }
  void ShowTopRow(bool show) override;
  void SetHistoryAboveAll(bool above) override;
  void Redraw() override;
  void HideWithSkype() override;
  void ShowWithSkype() override;

  // The timer at the tracker's period, set again only when that changes.
  void Rearm();

  HWND m_window;
  IDockingHost& m_host;
  unsigned m_periodMs = 0;
  CWin32ProcessList m_processes;
  CWin32SkypeWindows m_windows;
  CDockingTracker m_tracker;
  bool m_topRowShown = true;
};

}  // namespace tovik
