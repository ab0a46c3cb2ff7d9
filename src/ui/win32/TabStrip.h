#pragma once
// An owner-drawn tab strip over a STATIC of a dialog template, in the main window's dark
// look: equal tabs across the strip, the selected one marked by a blue bar and white
// text. A click or the arrow keys change the tab and tell the owner. A screen reader reads
// it as a page tab list with one page tab per tab, and can choose one.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/win32/Accessible.h"
#include "ui/win32/Window.h"

namespace tovik {

class CTabStrip : public CSubclassedControl, private CAccessibleSource {
 public:
  using SelectFn = std::function<void(int index)>;

  void SetTabs(std::vector<std::wstring> names) { m_names = std::move(names); }
  void OnSelect(SelectFn fn) { m_onSelect = std::move(fn); }
  int Selected() const { return m_selected; }
  // Selects without telling the owner (the owner shows the page itself).
  void Select(int index);

 protected:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void Paint(HDC dc) const;
  RECT TabRect(int index) const;
  int TabAt(POINT p) const;
  void Choose(int index);

  long AccChildCount() override { return static_cast<long>(m_names.size()); }
  std::wstring AccName(long child) override;
  long AccRole(long child) override { return child == CHILDID_SELF ? ROLE_SYSTEM_PAGETABLIST : ROLE_SYSTEM_PAGETAB; }
  long AccState(long child) override;
  bool AccLocation(long child, RECT& screen) override;
  long AccFocus() override { return m_selected + 1; }
  long AccSelection() override { return m_selected + 1; }
  bool AccSelect(long child, long flags) override;
  std::wstring AccDefaultAction(long child) override { return child == CHILDID_SELF ? L"" : L"Switch"; }
  bool AccDoDefaultAction(long child) override { return AccSelect(child, SELFLAG_TAKESELECTION); }
  CAccessibleHost m_accessible;

  std::vector<std::wstring> m_names;
  SelectFn m_onSelect;
  int m_selected = 0;
  int m_hot = -1;
  bool m_hover = false;
};

}  // namespace tovik
