#pragma once
// Owner-drawn bitmap buttons: a set of pictures per look (normal, hover, pressed,
// disabled) that the owner can switch, and a tooltip that shows the button's name.
#include <windows.h>

#include "ui/win32/Gdi.h"
#include "ui/win32/Window.h"

namespace tovik {

struct CPictureSet {
  CBitmap normal, hover, pressed, disabled;

  // Four consecutive resources from `firstId`: normal, hover, pressed, disabled.
  static CPictureSet Load(HINSTANCE instance, int firstId);
  // Named pictures; a missing one falls back to `normal` when drawn.
  static CPictureSet Load(HINSTANCE instance, int normal, int hover, int pressed, int disabled);
  // The same, as drawn for a skin scale (percent); ids are the 100% ones.
  static CPictureSet LoadScaled(HINSTANCE instance, int scalePercent, int firstId);
  static CPictureSet LoadScaled(HINSTANCE instance, int scalePercent, int normal, int hover, int pressed,
                                int disabled);
};

// One tooltip window for the controls of a parent; each tool shows its control's
// window text, so a renamed button (Start / Stop Recording) needs no second update.
class CToolTips {
 public:
  CToolTips() = default;
  ~CToolTips();
  CToolTips(const CToolTips&) = delete;
  CToolTips& operator=(const CToolTips&) = delete;

  bool Create(HWND parent);
  void Add(HWND control);
  // The parent forwards WM_NOTIFY; true when it was a tooltip's request for text.
  bool OnNotify(const NMHDR* header);
  HWND Hwnd() const { return m_tips; }

 private:
  HWND m_tips = nullptr;
  wchar_t m_text[80] = {};
};

class CBitmapButton : public CSubclassedControl {
 public:
  // `pictures` must outlive the button or be replaced before it goes.
  void SetPictures(const CPictureSet* pictures);
  void SetName(const wchar_t* name);

  // The parent forwards WM_DRAWITEM for this button.
  void Draw(const DRAWITEMSTRUCT& item) const;

 protected:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  const CPictureSet* m_pictures = nullptr;
  bool m_hover = false;
};

}  // namespace tovik
