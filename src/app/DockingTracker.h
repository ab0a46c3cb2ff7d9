#pragma once
// "Stick to Skype": finds Skype's main window, keeps the main window as a strip under it
// while docking is on, and gives the main window back its normal place and shape when
// Skype's window goes away or docking is switched off. Everything here runs on the UI
// thread; OnTick is the tracker's timer (PeriodMs), the rest are the window's commands and
// messages.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/DockGeometry.h"
#include "app/WindowPlacement.h"
#include "base/Messages.h"
#include "presence/SkypeProcess.h"
#include "settings/GeneralProfile.h"

namespace tovik {

using WindowId = std::uintptr_t;

struct TopLevelWindow {
  WindowId id = 0;
  std::uint32_t processId = 0;
  bool visible = false;
  bool owned = false;
  std::wstring className;
};

// Other programs' windows, as the tracker sees and moves them.
class ISkypeWindowPort {
 public:
  virtual ~ISkypeWindowPort() = default;
  // Every top-level window, in the system's enumeration order.
  virtual std::vector<TopLevelWindow> TopLevelWindows() = 0;
  // The executable name of a process; empty when it can't be read.
  virtual std::wstring ProcessExeName(std::uint32_t processId) = 0;
  // The window's screen rectangle; nothing when the window is gone.
  virtual std::optional<Rect> WindowRect(WindowId window) = 0;
  virtual bool IsMinimized(WindowId window) = 0;
  // Shown (not hidden, e.g. to the notification area).
  virtual bool IsVisible(WindowId window) = 0;
  // The work area of the monitor that holds the window.
  virtual Rect WorkAreaOf(WindowId window) = 0;
  // Back to its normal state and made the foreground window.
  virtual void RestoreAndActivate(WindowId window) = 0;
  virtual void Resize(WindowId window, const Rect& r) = 0;
};

// The main window, as docking changes it.
class IDockedWindow {
 public:
  virtual ~IDockedWindow() = default;
  // The window's rectangle; nothing while it is minimised (it is parked off the screen).
  virtual std::optional<Rect> CurrentRect() = 0;
  virtual void MoveTo(const Rect& r) = 0;
  // Docked: the strip's picture at this width and its shape; not docked: the normal skin.
  virtual void SetDockedShape(bool docked, int width) = 0;
  // The controls a strip has no room for: the advertisement controls (unless closed),
  // the Hide, Top-most and Stick to Skype buttons, the advertisement label, the status line.
  virtual bool TopRowShown() = 0;
  virtual void ShowTopRow(bool show) = 0;
  // The history window above all windows while docked, below the top-most ones otherwise.
  virtual void SetHistoryAboveAll(bool above) = 0;
  virtual void Redraw() = 0;
  // Skype's window was minimised or hidden / is normal again.
  virtual void HideWithSkype() = 0;
  virtual void ShowWithSkype() = 0;
};

class CDockingTracker {
 public:
  static constexpr unsigned kTimerId = kDockingTimerId;
  // Following Skype's window while docked to it; looking for it (or whether it is still
  // there) otherwise, which costs a process list each time and may well be slower.
  static constexpr unsigned kPeriodMs = 200;
  static constexpr unsigned kSearchPeriodMs = 3000;
  static constexpr const wchar_t* kSkypeWindowClass = L"Chrome_WidgetWin_1";
  // wParam of WM_SKYPE_WINDOW.
  static constexpr int kSkypeWindowHidden = 20;
  static constexpr int kSkypeWindowNormal = 21;

  CDockingTracker(ISkypeWindowPort& windows, IProcessList& processes, IDockedWindow& view,
                  CGeneralProfile& profile, bool windows8OrLater);

  // Start-up, after the profile is loaded and the window placed from "hispos": the
  // rectangle to return to (nothing when "hispos" names none), and, with "sticksky" set,
  // the strip's controls hidden and Skype's window found and made wide enough.
  void Start(std::optional<Rect> normalRect);
  void OnTick();
  // Command 1078 and tray command 32778. Docking that finds no Skype window is undone.
  void ToggleDocking();
  // WM_SKYPE_WINDOW, from Skype editions that send it; the tick finds the same by looking
  // at Skype's window, for the editions that don't. A window hidden with Skype's comes back when docking ends, whether
  // Skype's window went away or docking was switched off: it was hidden only as part of
  // the strip, and nothing else would ever show it again.
  void OnSkypeWindowState(int state);

  bool Docked() const { return m_docked; }
  // How soon the next tick is wanted: the strip follows a window it stands under.
  unsigned PeriodMs() const { return m_docked && m_skype ? kPeriodMs : kSearchPeriodMs; }
  // The main window's rectangle goes to "hispos" only while not docked.
  bool MayStorePosition() const { return !m_docked; }
  std::optional<WindowId> SkypeWindow() const { return m_skype; }

 private:
  std::optional<WindowId> FindSkypeWindow();
  void Found(WindowId window);
  void FindAndWiden();
  void Forget();
  void BackToNormal();
  void HideTopRow();

  ISkypeWindowPort& m_windows;
  IProcessList& m_processes;
  IDockedWindow& m_view;
  CGeneralProfile& m_profile;
  const BorderAllowance m_allowance;

  bool m_docked = false;
  std::optional<WindowId> m_skype;
  std::optional<Rect> m_normalRect;
  std::optional<Rect> m_dockedRect;  // last strip rectangle computed
  bool m_atStrip = false;            // the main window stands at m_dockedRect now
  int m_shapeWidth = 0;              // width of the docked shape in use; 0 = normal shape
  // Why the strip is hidden with Skype's window: a notice (only a notice or the end of
  // docking shows it again) or the tick's own look (the tick shows it again).
  enum class HiddenBy { None, Notice, Tick };
  HiddenBy m_hiddenBy = HiddenBy::None;
};

}  // namespace tovik
