#include "app/DockingTracker.h"

#include "base/Text.h"

namespace tovik {

CDockingTracker::CDockingTracker(ISkypeWindowPort& windows, IProcessList& processes, IDockedWindow& view,
                                 CGeneralProfile& profile, bool windows8OrLater)
    : m_windows(windows),
      m_processes(processes),
      m_view(view),
      m_profile(profile),
      m_allowance(BorderAllowanceFor(windows8OrLater)) {}

void CDockingTracker::Start(std::optional<Rect> normalRect) {
  m_normalRect = normalRect;
  m_docked = m_profile.sticksky != 0;
  if (m_docked) {
    HideTopRow();
    FindAndWiden();
  } else {
    m_view.ShowTopRow(true);
  }
}

std::optional<WindowId> CDockingTracker::FindSkypeWindow() {
  // Asked every few seconds all day while no Skype runs: the process list first, as going
  // through every top-level window costs far more (under Wine, most of an idle program's time).
  if (!AnySkypeProgramRuns(m_processes)) return std::nullopt;
  const std::vector<TopLevelWindow> windows = m_windows.TopLevelWindows();
  if (const std::uint32_t pid = FindSkypeProcess(m_processes)) {
    for (const TopLevelWindow& w : windows)
      if (w.processId == pid && !w.owned && w.visible) return w.id;
    return std::nullopt;
  }
  // Without the desktop client's process, a window of Skype's class will do, but only
  // one of a Skype program: browsers and editors are built on the same framework.
  for (const TopLevelWindow& w : windows)
    if (w.className == kSkypeWindowClass && IsSkypeExecutableName(m_windows.ProcessExeName(w.processId)))
      return w.id;
  return std::nullopt;
}

void CDockingTracker::Found(WindowId window) {
  m_skype = window;
  m_windows.RestoreAndActivate(window);
  if (m_docked && m_view.TopRowShown()) HideTopRow();
  // The window's own rectangle, the one a move takes, is what docking ends in.
  if (auto here = m_view.CurrentRect()) m_normalRect = *here;
}

void CDockingTracker::FindAndWiden() {
  if (!m_skype)
    if (auto w = FindSkypeWindow()) Found(*w);
  if (!m_skype) return;
  if (auto r = m_windows.WindowRect(*m_skype))
    if (auto wider = WidenedForDocking(*r)) m_windows.Resize(*m_skype, *wider);
}

void CDockingTracker::HideTopRow() { m_view.ShowTopRow(false); }

void CDockingTracker::BackToNormal() {
  if (m_atStrip && m_normalRect) m_view.MoveTo(*m_normalRect);
  m_atStrip = false;
  if (m_shapeWidth != 0) m_view.SetDockedShape(false, 0);
  m_shapeWidth = 0;
  m_view.ShowTopRow(true);
  m_view.SetHistoryAboveAll(false);
  if (m_hiddenBy != HiddenBy::None) {
    m_hiddenBy = HiddenBy::None;
    m_view.ShowWithSkype();
  }
}

void CDockingTracker::Forget() {
  m_skype.reset();
  BackToNormal();
  m_view.Redraw();
}

void CDockingTracker::OnTick() {
  if (!m_skype) {
    if (auto w = FindSkypeWindow()) {
      Found(*w);
    } else {
      if (!m_view.TopRowShown()) m_view.ShowTopRow(true);
      return;
    }
  }
  auto s = m_windows.WindowRect(*m_skype);
  if (!s) {
    Forget();
    return;
  }
  if (!m_docked) return;
  // Skype's window minimised (its rectangle parked off the screen) or hidden to the
  // notification area: the strip goes with it and waits, and comes back with it.
  if (m_windows.IsMinimized(*m_skype) || !m_windows.IsVisible(*m_skype)) {
    if (m_hiddenBy == HiddenBy::None) {
      m_hiddenBy = HiddenBy::Tick;
      m_view.HideWithSkype();
    }
    return;
  }
  if (m_hiddenBy == HiddenBy::Tick) {
    m_hiddenBy = HiddenBy::None;
    m_view.ShowWithSkype();
  }
  // Compared with where the window really is, so a strip dragged away goes back; a
  // minimised main window (no rectangle) is left alone.
  const std::optional<Rect> here = m_view.CurrentRect();
  if (m_atStrip && m_dockedRect && *m_dockedRect == DockedRect(*s, m_allowance) && (!here || *here == *m_dockedRect))
    return;
  if (auto roomy = SkypeRectWithRoom(*s, m_windows.WorkAreaOf(*m_skype))) {
    m_windows.Resize(*m_skype, *roomy);
    s = roomy;
  }
  if (!WideEnoughToDock(*s)) return;
  const Rect strip = DockedRect(*s, m_allowance);
  m_view.MoveTo(strip);
  m_dockedRect = strip;
  m_atStrip = true;
  if (strip.Width() != m_shapeWidth) {
    m_view.SetDockedShape(true, strip.Width());
    m_shapeWidth = strip.Width();
    m_view.Redraw();
  }
}

void CDockingTracker::ToggleDocking() {
  m_profile.sticksky = m_profile.sticksky ? 0 : 1;
  m_docked = m_profile.sticksky != 0;
  m_profile.Save();
  if (m_docked) {
    FindAndWiden();
    if (!m_skype) {
      m_profile.sticksky = 0;
      m_docked = false;
      m_profile.Save();
      return;
    }
    if (m_dockedRect) {
      m_view.MoveTo(*m_dockedRect);
      m_atStrip = true;
      m_view.SetDockedShape(true, m_dockedRect->Width());
      m_shapeWidth = m_dockedRect->Width();
    }
    HideTopRow();
    m_view.SetHistoryAboveAll(true);
  } else {
    BackToNormal();
  }
  m_view.Redraw();
}

void CDockingTracker::OnSkypeWindowState(int state) {
  // Without a Skype window there is no strip to hide: a notice that comes after its
  // window has gone (Skype quitting sends HIDDEN) must not hide the window it gave back.
  if (!m_docked || !m_skype) return;
  if (state == kSkypeWindowHidden) {
    if (m_hiddenBy != HiddenBy::None) return;
    m_hiddenBy = HiddenBy::Notice;
    m_view.HideWithSkype();
  } else if (state == kSkypeWindowNormal) {
    m_hiddenBy = HiddenBy::None;
    m_view.ShowWithSkype();
  }
}

}  // namespace tovik
