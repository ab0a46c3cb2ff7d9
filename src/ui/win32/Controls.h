#pragma once
// The painted controls of the skinned windows, each over a STATIC of a dialog template:
// a level meter, a coloured label, a hyperlink label and the scrolling link strip.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/LinkTape.h"
#include "ui/win32/Accessible.h"
#include "ui/win32/Gdi.h"
#include "ui/win32/Skin.h"
#include "ui/win32/Window.h"

namespace tovik {

// A bar of blocks over levels 0..512 drawn over the parent's skin. A screen reader reads
// it as a progress bar named by the control's window text, its value in per cent.
class CLevelMeter : public CSubclassedControl, private CAccessibleSource {
 public:
  void SetBackground(const CSkinBackground* background) { m_background = background; }
  void SetLevel(std::int64_t level);
  int Level() const { return m_level; }

 protected:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void Paint(HDC dc) const;
  std::wstring AccName(long child) override;
  std::wstring AccValue(long child) override;
  long AccRole(long child) override { return ROLE_SYSTEM_PROGRESSBAR; }
  long AccState(long child) override { return STATE_SYSTEM_READONLY; }
  bool AccLocation(long child, RECT& screen) override { return GetWindowRect(Hwnd(), &screen) != FALSE; }
  const CSkinBackground* m_background = nullptr;
  int m_level = 0;
  CAccessibleHost m_accessible;
};

// One line of text in a colour, over the parent's skin; WM_GETTEXT reads it as usual, and
// a screen reader reads it as text (a link, for the hyperlink label).
class CSkinLabel : public CSubclassedControl, protected CAccessibleSource {
 public:
  void SetBackground(const CSkinBackground* background) { m_background = background; }
  void SetFont(HFONT font) { m_font = font; }
  void SetAlignment(UINT drawTextFormat) { m_format = drawTextFormat; }
  void Set(const std::wstring& text, COLORREF colour);

 protected:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void Paint(HDC dc, COLORREF colour, bool underline) const;
  std::wstring AccName(long child) override;
  long AccRole(long child) override { return ROLE_SYSTEM_STATICTEXT; }
  long AccState(long child) override { return STATE_SYSTEM_READONLY; }
  bool AccLocation(long child, RECT& screen) override { return GetWindowRect(Hwnd(), &screen) != FALSE; }
  CAccessibleHost m_accessible;
  const CSkinBackground* m_background = nullptr;
  HFONT m_font = nullptr;
  UINT m_format = DT_LEFT;
  COLORREF m_colour = RGB(0, 0, 0);
};

// A label that opens its address when clicked, with a hand cursor and a hover underline.
class CHyperlinkLabel : public CSkinLabel {
 public:
  using OpenFn = std::function<void(const std::wstring& address)>;
  void SetLink(std::wstring address, OpenFn open) { m_address = std::move(address); m_open = std::move(open); }

 protected:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  long AccRole(long child) override { return ROLE_SYSTEM_LINK; }
  long AccState(long child) override { return STATE_SYSTEM_LINKED; }
  std::wstring AccDefaultAction(long child) override { return L"Open"; }
  bool AccDoDefaultAction(long child) override;
  std::wstring m_address;
  OpenFn m_open;
  bool m_hover = false;
};

// Entries scrolling right to left at the tape's speed, four pixels a frame (each frame
// is a wake of the UI thread, and under Wine a dozen calls to its server); a click opens
// the entry under the mouse. Nobody sees it while its window is minimised or covered by
// other windows: then it stands still and looks once a second whether it can be seen
// again. While its window is hidden (to the tray) it does not even look, until Wake.
class CLinkStrip : public CSubclassedControl {
 public:
  static constexpr UINT_PTR kTimerId = 1;
  static constexpr UINT kPeriodMs = 4 * 1000 / CLinkTape::kPixelsPerSecond;
  static constexpr UINT_PTR kLookTimerId = 2;
  static constexpr UINT kLookPeriodMs = 1000;
  struct Entry { std::wstring text, address; };
  using OpenFn = std::function<void(const std::wstring& address)>;

  void SetBackground(const CSkinBackground* background) {
    m_background = background;
    m_backdropValid = false;
  }
  void SetFont(HFONT font) { m_font = font; }
  void SetColours(COLORREF text, COLORREF hover) { m_text = text; m_hoverColour = hover; }
  // Measures the texts with the font and starts the timer.
  void Start(std::vector<Entry> entries, OpenFn open);
  void Stop();
  // Its window was hidden (to the tray): no timer at all until Wake.
  void Sleep();
  // Its window was shown again: it looks whether it can be seen (when started and asleep).
  void Wake();
  ~CLinkStrip() override;

 protected:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  // One frame: the kept background slice, the texts over it, then one copy to `target`.
  void Draw(HDC target);
  void PaintTexts(HDC dc, int width, int height) const;
  int EntryAtCursor() const;
  bool CanBeSeen() const;
  void Animate(bool on);
  void Frame();
  // The frames come to a timer procedure, straight from the message loop: through the
  // window's subclass chain each would cost four more calls to Wine's server.
  static void CALLBACK OnFrameTimer(HWND hwnd, UINT, UINT_PTR, DWORD);
  const CSkinBackground* m_background = nullptr;
  HFONT m_font = nullptr;
  COLORREF m_text = RGB(160, 200, 255), m_hoverColour = RGB(255, 255, 255);
  std::vector<Entry> m_entries;
  std::unique_ptr<CLinkTape> m_tape;
  OpenFn m_open;
  int m_hoverEntry = -1;
  bool m_mouseInside = false;  // the cursor is only read while it is over the strip
  int m_textHeight = 0;
  bool m_animating = false;
  bool m_asleep = false;   // no timer at all: its window is hidden
  bool m_stopped = false;  // for good (the advertisement closed)
  UINT m_ticksSinceLook = 0;
  // The frame's DCs, kept across frames; the background under the strip is copied from
  // the parent's picture only when the strip moves, resizes or the picture changes.
  CKeptBitmapDC m_frame;
  CKeptBitmapDC m_backdrop;
  bool m_backdropValid = false;
};

}  // namespace tovik
