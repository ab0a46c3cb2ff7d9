#pragma once
// The popup notifier: a skinned borderless window that slides out of the taskbar's
// corner, shows a line of text and slides back. Its motion is CNotifierSlide's.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/NotifierSlide.h"
#include "ui/win32/Gdi.h"
#include "ui/win32/Window.h"

namespace tovik {

class CTaskbarNotifier : public CWindowBase {
 public:
  static constexpr UINT_PTR kTimerId = 1;
  static constexpr UINT kStepMs = 15;
  using ClockMs = std::function<std::int64_t()>;

  explicit CTaskbarNotifier(ClockMs clock = {});

  // The popup owned by `owner`, shaped by `skinId` with `transparent` left out.
  bool Create(HINSTANCE instance, HWND owner, int skinId, COLORREF transparent);
  void SetTextFont(const wchar_t* face, int points, bool bold);
  void SetTextColours(COLORREF normal, COLORREF hover) { m_normal = normal; m_hoverColour = hover; }
  // Where the text goes, in from the popup's left, top, right and bottom edges.
  void SetTextMargins(int left, int top, int right, int bottom) { m_margins = RECT{left, top, right, bottom}; }

  void Show(const std::wstring& text);
  CNotifierSlide::State State() const { return m_slide ? m_slide->Current() : CNotifierSlide::State::Hidden; }

 protected:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void Step();
  void Apply(const NotifierFrame& f);
  void Paint(HDC dc);

  ClockMs m_clock;
  CBitmap m_skin;
  SIZE m_size{0, 0};
  COLORREF m_transparent = RGB(255, 0, 255);
  CFont m_font;
  COLORREF m_normal = RGB(0, 0, 0), m_hoverColour = RGB(0, 0, 200);
  RECT m_margins{10, 30, 10, 10};  // in pixels of the 100% skin
  int m_dpi = 0;                   // of the owner's screen at creation
  int m_scale = 100;
  std::wstring m_text;
  std::unique_ptr<CNotifierSlide> m_slide;
  NotifierFrame m_frame;
  bool m_hover = false;
};

}  // namespace tovik
