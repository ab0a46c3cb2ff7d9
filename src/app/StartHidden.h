#pragma once
// "starthide": the main window does not show itself at start-up. The dialog is shown
// more than once as it starts (by its template, and by the dialog loop when its queue
// first runs empty, however long the start took); each of those showings is suppressed
// until the program shows the window on purpose (a tray click, a call bringing it to
// the front, the docked strip coming back with Skype's window). The setting is read once,
// at start-up: switched on while running, it applies at the next start.
namespace tovik {

class CStartHidden {
 public:
  explicit CStartHidden(bool startHidden) : m_hiding(startHidden) {}

  struct Decision {
    bool suppress = false;
    bool notice = false;  // show the "is running" notice now (once per run)
  };
  // The window is about to be shown by someone. `initialised`: the start-up is done, so a
  // suppressed showing now is the dialog loop's and the notice tells the user where the
  // program went.
  Decision OnShowing(bool initialised) {
    if (!m_hiding) return {};
    Decision d{true, false};
    if (initialised && !m_noticeGiven) d.notice = m_noticeGiven = true;
    return d;
  }
  // The program is about to show the window on purpose: this and every later showing go through.
  void OnShowAsked() { m_hiding = false; }

 private:
  bool m_hiding;
  bool m_noticeGiven = false;
};

}  // namespace tovik
