#pragma once
// An owner-drawn tab strip over a STATIC of a dialog template, in the main window's dark
// look: equal tabs across the strip, the selected one marked by a blue bar and white
// text. A click or the arrow keys change the tab and tell the owner.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/win32/Window.h"

namespace tovik {

class CTabStrip : public CSubclassedControl {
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

  std::vector<std::wstring> m_names;
  SelectFn m_onSelect;
  int m_selected = 0;
  int m_hot = -1;
  bool m_hover = false;
};

}  // namespace tovik
