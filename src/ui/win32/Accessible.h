#pragma once
// What a screen reader asks of a control the program paints itself: an IAccessible
// object, answered to WM_GETOBJECT, that reads the control's name, role, value and state
// (and its items, for a list) from the control through CAccessibleSource. Windows reads
// standard buttons and statics by itself; these controls have no text it could read.
#include <windows.h>
#include <oleacc.h>

#include <string>

namespace tovik {

// The control's side. Child 0 (CHILDID_SELF) is the control itself, 1..ChildCount() its
// items. Called on the control's thread, while the control exists.
class CAccessibleSource {
 public:
  virtual ~CAccessibleSource() = default;
  virtual long AccChildCount() { return 0; }
  virtual std::wstring AccName(long child) = 0;
  virtual std::wstring AccValue(long child) { return {}; }
  virtual long AccRole(long child) = 0;   // ROLE_SYSTEM_...
  virtual long AccState(long child) = 0;  // STATE_SYSTEM_...
  // The item's place on the screen; false when it has none (scrolled out, say).
  virtual bool AccLocation(long child, RECT& screen) = 0;
  virtual long AccFocus() { return CHILDID_SELF; }  // -1: the focus is elsewhere
  virtual long AccSelection() { return -1; }        // -1: nothing selected
  // SELFLAG_...; true when done.
  virtual bool AccSelect(long child, long flags) { return false; }
  virtual std::wstring AccDefaultAction(long child) { return {}; }
  virtual bool AccDoDefaultAction(long child) { return false; }
  virtual long AccHitTest(POINT screen) { return CHILDID_SELF; }
};

// Owned by the control (one reference) and by every client that holds it. The control
// calls Disconnect before it goes; later calls answer that the object has gone.
class CAccessible;

class CAccessibleHost {
 public:
  CAccessibleHost() = default;
  ~CAccessibleHost() { Disconnect(); }
  CAccessibleHost(const CAccessibleHost&) = delete;
  CAccessibleHost& operator=(const CAccessibleHost&) = delete;

  // The answer to WM_GETOBJECT for `window`, or 0 for the requests it does not serve.
  LRESULT OnGetObject(HWND window, CAccessibleSource* source, WPARAM wParam, LPARAM lParam);
  void Disconnect();

 private:
  CAccessible* m_object = nullptr;
};

}  // namespace tovik
