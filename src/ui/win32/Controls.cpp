// Painting and mouse handling of the skinned controls; each paints off screen first.
#include "ui/win32/Controls.h"

#include <windowsx.h>

#include <algorithm>
#include <vector>

#include "ui/Covering.h"
#include "ui/LevelMeterScale.h"

namespace tovik {

namespace {
// With a skin background the control shows the part of the skin under it; without one it fills the
// whole client area with the system button-face colour.
void PaintBackground(const CSkinBackground* bg, HWND control, HDC dc) {
  if (bg) {
    bg->PaintUnder(control, dc);
  } else {
    RECT r{};
    GetClientRect(control, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  }
}

// Sized one past the text length for the terminator, then cut to the count GetWindowTextW actually
// copied, so an empty text gives an empty string.
std::wstring WindowText(HWND w) {
  std::wstring s(static_cast<std::size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
  s.resize(static_cast<std::size_t>(GetWindowTextW(w, s.data(), static_cast<int>(s.size()))));
  return s;
}
}  // namespace

// Clamps to 0..kMeterRange and repaints only when the number of lit blocks changes, so level
// changes within one block cost no paint.
void CLevelMeter::SetLevel(std::int64_t level) {
  const int v = static_cast<int>(std::clamp<std::int64_t>(level, 0, kMeterRange));
  if (v == m_level) return;
  const bool redraw = LitBlocks(v) != LitBlocks(m_level);
  m_level = v;
  if (redraw && Hwnd()) InvalidateRect(Hwnd(), nullptr, FALSE);
}

void CLevelMeter::Paint(HDC dc) const {
  RECT r{};
  GetClientRect(Hwnd(), &r);
  PaintBackground(m_background, Hwnd(), dc);
  const int lit = LitBlocks(m_level);
  const int gap = 2;
  for (int i = 0; i < kMeterBlocks; ++i) {
    // Edges come from proportional division of the client width, so rounding is spread over all
    // blocks instead of piling up at the last one; each block stops gap pixels short of the next.
    const int left = r.left + (r.right - r.left) * i / kMeterBlocks;
    const int right = r.left + (r.right - r.left) * (i + 1) / kMeterBlocks - gap;
    COLORREF c;
    // Unlit blocks take the dark colour; lit ones take one colour below index 13, a second for 13
    // to 16 and a third from 17 on.
    if (i >= lit) c = RGB(40, 52, 66);
    else if (i < 13) c = RGB(67, 201, 110);
    else if (i < 17) c = RGB(255, 196, 0);
    else c = RGB(240, 72, 60);
    CBrush b(CreateSolidBrush(c));
    RECT block{left, r.top, right, r.bottom};
    FillRect(dc, &block, b.Get());
  }
}

std::wstring CLevelMeter::AccName(long) { return WindowText(Hwnd()); }

// An integer percent of kMeterRange, rounded down: a level of a third of the range reads 33%.
std::wstring CLevelMeter::AccValue(long) { return std::to_wstring(m_level * 100 / kMeterRange) + L"%"; }

LRESULT CLevelMeter::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_GETOBJECT:
      // OnGetObject returns 0 for requests it does not serve, such as the non-client object, and
      // the default procedure answers those.
      if (const LRESULT r = m_accessible.OnGetObject(Hwnd(), this, wParam, lParam)) return r;
      return CallDefault(msg, wParam, lParam);
    case WM_DESTROY:
      // Disconnected while the window still exists, so screen readers holding the object get
      // errors instead of calls into this control.
      m_accessible.Disconnect();
      return CallDefault(msg, wParam, lParam);
    case WM_ERASEBKGND:
      return TRUE;
    case WM_PAINT:
      PaintBuffered(Hwnd(), [&](HDC dc) { Paint(dc); });
      return 0;
    default:
      return CallDefault(msg, wParam, lParam);
  }
}

void CSkinLabel::Set(const std::wstring& text, COLORREF colour) {
  m_colour = colour;
  if (!Hwnd()) return;
  SetWindowTextW(Hwnd(), text.c_str());
  InvalidateRect(Hwnd(), nullptr, FALSE);
}

void CSkinLabel::Paint(HDC dc, COLORREF colour, bool underline) const {
  RECT r{};
  GetClientRect(Hwnd(), &r);
  PaintBackground(m_background, Hwnd(), dc);
  std::wstring text = WindowText(Hwnd());
  HFONT font = m_font ? m_font : reinterpret_cast<HFONT>(SendMessageW(GetParent(Hwnd()), WM_GETFONT, 0, 0));
  // Declared before the CSelect, so it is destroyed after the old font has been selected back into
  // the DC.
  CFont underlined;
  if (underline && font) {
    LOGFONTW lf{};
    GetObjectW(font, sizeof lf, &lf);
    lf.lfUnderline = TRUE;
    underlined.Reset(CreateFontIndirectW(&lf));
    font = underlined.Get();
  }
  CSelect sel(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colour);
  DrawTextW(dc, text.c_str(), -1, &r, m_format | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

std::wstring CSkinLabel::AccName(long) { return WindowText(Hwnd()); }

LRESULT CSkinLabel::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_GETOBJECT:
      if (const LRESULT r = m_accessible.OnGetObject(Hwnd(), this, wParam, lParam)) return r;
      return CallDefault(msg, wParam, lParam);
    case WM_DESTROY:
      m_accessible.Disconnect();
      return CallDefault(msg, wParam, lParam);
    case WM_ERASEBKGND:
      return TRUE;
    case WM_PAINT:
      PaintBuffered(Hwnd(), [&](HDC dc) { Paint(dc, m_colour, false); });
      return 0;
    case WM_SETTEXT: {
      const LRESULT res = CallDefault(msg, wParam, lParam);
      // Invalidated after the default handling has stored the new text, so the next paint reads
      // it.
      InvalidateRect(Hwnd(), nullptr, FALSE);
      return res;
    }
    default:
      return CallDefault(msg, wParam, lParam);
  }
}

bool CHyperlinkLabel::AccDoDefaultAction(long) {
  if (!m_open || m_address.empty()) return false;
  m_open(m_address);
  return true;
}

LRESULT CHyperlinkLabel::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT:
      PaintBuffered(Hwnd(), [&](HDC dc) { Paint(dc, m_colour, m_hover); });
      return 0;
    case WM_SETCURSOR:
      SetCursor(LoadCursorW(nullptr, IDC_HAND));
      return TRUE;
    case WM_NCHITTEST:
      return HTCLIENT;  // a static is transparent to the mouse otherwise
    case WM_MOUSEMOVE:
      EnterHover(Hwnd(), m_hover);
      return 0;
    case WM_MOUSELEAVE:
      LeaveHover(Hwnd(), m_hover);
      return 0;
    case WM_LBUTTONDOWN:
      return 0;  // not a drag of the window
    case WM_LBUTTONUP:
      if (m_open && !m_address.empty()) m_open(m_address);
      return 0;
    default:
      // Everything else goes to the plain label, which supplies the accessible object, the skipped
      // erase and the repaint on text changes.
      return CSkinLabel::OnMessage(msg, wParam, lParam);
  }
}

// Widths and text height are measured with the same font that PaintTexts selects, so the tape's
// positions match what is drawn.
void CLinkStrip::Start(std::vector<Entry> entries, OpenFn open) {
  m_entries = std::move(entries);
  m_open = std::move(open);
  std::vector<int> widths;
  {
    CWindowDC wdc(Hwnd());
    CSelect sel(wdc.Get(), m_font ? static_cast<HGDIOBJ>(m_font) : GetStockObject(DEFAULT_GUI_FONT));
    for (const Entry& e : m_entries) {
      SIZE s{};
      GetTextExtentPoint32W(wdc.Get(), e.text.c_str(), static_cast<int>(e.text.size()), &s);
      widths.push_back(s.cx);
    }
    TEXTMETRICW tm{};
    m_textHeight = GetTextMetricsW(wdc.Get(), &tm) ? tm.tmHeight : 0;
  }
  RECT r{};
  GetClientRect(Hwnd(), &r);
  // The strip's width apart, so one entry at a time passes through.
  m_tape = std::make_unique<CLinkTape>(std::move(widths), r.right);
  m_stopped = false;
  // Set opposite to the wanted state because Animate returns early when nothing changes: a visible
  // strip has m_animating false, so Animate(true) starts the frame timer; a hidden one gets
  // Animate(false) and the look timer.
  m_animating = !CanBeSeen();  // so that Animate sets a timer either way
  Animate(!m_animating);
}

namespace {
// The strips whose frames run, for the timer procedure (UI thread only).
std::vector<CLinkStrip*> g_runningStrips;
}  // namespace

CLinkStrip::~CLinkStrip() { Stop(); }

// Leaves g_runningStrips before the window check, so OnFrameTimer never reaches this strip even
// when its window has already gone.
void CLinkStrip::Stop() {
  m_stopped = true;
  m_asleep = false;
  m_animating = false;
  std::erase(g_runningStrips, this);
  if (!Hwnd()) return;
  KillTimer(Hwnd(), kTimerId);
  KillTimer(Hwnd(), kLookTimerId);
}

// Stops both the frame and the look timer; only Wake starts looking again, and a stopped strip or
// one without a tape is left alone.
void CLinkStrip::Sleep() {
  if (m_stopped || !m_tape || !Hwnd() || m_asleep) return;
  Animate(false);
  KillTimer(Hwnd(), kLookTimerId);
  m_asleep = true;
}

void CLinkStrip::Wake() {
  if (!m_asleep || !Hwnd()) return;
  m_asleep = false;
  SetTimer(Hwnd(), kLookTimerId, kLookPeriodMs, nullptr);
}

// Switches between two timers: the frame timer while the strip moves and the look timer while it
// waits to be seen; m_ticksSinceLook restarts so the next look is a full period away.
void CLinkStrip::Animate(bool on) {
  if (on == m_animating || !Hwnd()) return;
  m_animating = on;
  m_ticksSinceLook = 0;
  if (!on && m_tape) m_tape->Pause();
  if (on) {
    KillTimer(Hwnd(), kLookTimerId);
    if (std::find(g_runningStrips.begin(), g_runningStrips.end(), this) == g_runningStrips.end())
      g_runningStrips.push_back(this);
    // The frame timer goes straight to OnFrameTimer, while the look timer arrives as WM_TIMER in
    // OnMessage.
    SetTimer(Hwnd(), kTimerId, kPeriodMs, &CLinkStrip::OnFrameTimer);
  } else {
    KillTimer(Hwnd(), kTimerId);
    std::erase(g_runningStrips, this);
    SetTimer(Hwnd(), kLookTimerId, kLookPeriodMs, nullptr);
  }
}

void CALLBACK CLinkStrip::OnFrameTimer(HWND hwnd, UINT, UINT_PTR, DWORD) {
  // A static callback has no object, so the strip is found by its window handle among the running
  // ones.
  for (CLinkStrip* strip : g_runningStrips) {
    if (strip->Hwnd() == hwnd) {
      strip->Frame();
      return;
    }
  }
  KillTimer(hwnd, kTimerId);  // a strip gone without stopping its frames
}

void CLinkStrip::Frame() {
  // Visibility is checked once per look period's worth of frames rather than every frame, because
  // CanBeSeen walks the whole z-order.
  if (++m_ticksSinceLook >= kLookPeriodMs / kPeriodMs) {
    m_ticksSinceLook = 0;
    if (!CanBeSeen()) {
      Animate(false);
      return;
    }
  }
  if (m_tape) m_tape->RunTo(static_cast<std::int64_t>(GetTickCount64()));
  // While the mouse is inside, the hovered entry is recomputed every frame because entries move
  // under a still cursor.
  if (m_mouseInside) m_hoverEntry = EntryAtCursor();
  // Drawn at once rather than through WM_PAINT: each frame without
  // the invalidation, the paint message and its DC.
  CWindowDC dc(Hwnd());
  Draw(dc.Get());
}

namespace {

// A window the desktop manager keeps but does not show (a suspended Store app's, one on
// another virtual desktop) covers nothing. DwmGetWindowAttribute is looked up once, as
// it is missing before Vista.
bool IsCloaked(HWND w) {
  using GetAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, PVOID, DWORD);
  // Resolved once on the first call; the library is never freed here, so the pointer stays usable,
  // and without it no window counts as cloaked.
  static const GetAttributeFn get = [] {
    HMODULE dwm = LoadLibraryW(L"dwmapi.dll");
    return dwm ? reinterpret_cast<GetAttributeFn>(reinterpret_cast<void*>(GetProcAddress(dwm, "DwmGetWindowAttribute")))
               : nullptr;
  }();
  constexpr DWORD kCloaked = 14;  // DWMWA_CLOAKED
  DWORD cloaked = 0;
  return get && SUCCEEDED(get(w, kCloaked, &cloaked, sizeof cloaked)) && cloaked != 0;
}

Rect ToRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace

bool CLinkStrip::CanBeSeen() const {
  const HWND top = GetAncestor(Hwnd(), GA_ROOT);
  if (!IsWindowVisible(Hwnd()) || !top || IsIconic(top)) return false;
  RECT strip{};
  if (!GetWindowRect(Hwnd(), &strip)) return false;
  // The windows above ours in the z-order; a see-through overlay (one that lets the
  // mouse through) hides nothing.
  std::vector<Rect> above;
  // GW_HWNDPREV walks from our top-level window toward the top of the z-order, so only windows
  // above it are collected.
  for (HWND w = GetWindow(top, GW_HWNDPREV); w; w = GetWindow(w, GW_HWNDPREV)) {
    if (!IsWindowVisible(w) || IsIconic(w) || (GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TRANSPARENT) || IsCloaked(w))
      continue;
    RECT r{};
    if (GetWindowRect(w, &r)) above.push_back(ToRect(r));
  }
  return !RectCovered(ToRect(strip), above);
}

// -1 when there is no tape or the cursor is outside the client area; otherwise the tape maps the
// client x to an entry, or to -1.
int CLinkStrip::EntryAtCursor() const {
  if (!m_tape) return -1;
  POINT p{};
  GetCursorPos(&p);
  ScreenToClient(Hwnd(), &p);
  RECT r{};
  GetClientRect(Hwnd(), &r);
  if (!PtInRect(&r, p)) return -1;
  return m_tape->EntryAt(p.x);
}

void CLinkStrip::Draw(HDC target) {
  RECT r{};
  GetClientRect(Hwnd(), &r);
  bool remade = false;
  // Both kept bitmaps must match the client size; Ensure sets remade when the backdrop had to be
  // created again.
  if (!target || !m_frame.Ensure(target, r.right, r.bottom) || !m_backdrop.Ensure(target, r.right, r.bottom, &remade)) {
    // No memory for the kept bitmaps: straight to the target, flicker and all.
    if (target) {
      PaintBackground(m_background, Hwnd(), target);
      PaintTexts(target, r.right, r.bottom);
    }
    return;
  }
  // The backdrop is painted only when new or marked stale by WM_MOVE or WM_SIZE; each frame copies
  // it instead of painting the skin again.
  if (remade || !m_backdropValid) {
    PaintBackground(m_background, Hwnd(), m_backdrop.Get());
    m_backdropValid = true;
  }
  BitBlt(m_frame.Get(), 0, 0, r.right, r.bottom, m_backdrop.Get(), 0, 0, SRCCOPY);
  PaintTexts(m_frame.Get(), r.right, r.bottom);
  BitBlt(target, 0, 0, r.right, r.bottom, m_frame.Get(), 0, 0, SRCCOPY);
}

void CLinkStrip::PaintTexts(HDC dc, int width, int height) const {
  const RECT r{0, 0, width, height};
  if (!m_tape) return;
  CSelect sel(dc, m_font ? static_cast<HGDIOBJ>(m_font) : GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  // Centred as a single line would be; drawn without the layout of DrawText, which
  // measured the same texts again in every frame.
  const int top = height / 2 - m_textHeight / 2;
  for (const CLinkTape::Piece& p : m_tape->Visible(r.right)) {
    const Entry& e = m_entries[static_cast<std::size_t>(p.index)];
    SetTextColor(dc, p.index == m_hoverEntry ? m_hoverColour : m_text);
    ExtTextOutW(dc, p.left, top, 0, nullptr, e.text.c_str(), static_cast<UINT>(e.text.size()), nullptr);
  }
}

LRESULT CLinkStrip::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_TIMER:
      if (wParam == kLookTimerId) {
        const HWND top = GetAncestor(Hwnd(), GA_ROOT);
        if (!top || !IsWindowVisible(top)) {  // hidden to the tray: nothing to look at until shown
          KillTimer(Hwnd(), kLookTimerId);
          m_asleep = true;
          return 0;
        }
        // Starts frames once the strip comes into view; if it is still hidden, Animate changes
        // nothing and the look timer keeps running.
        Animate(CanBeSeen());
        return 0;
      }
      break;
    case WM_MOUSEMOVE:
      // Leave tracking is requested once each time the mouse enters; WM_MOUSELEAVE clears the flag
      // so the next move requests it again.
      if (!m_mouseInside) {
        m_mouseInside = true;
        TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, Hwnd(), 0};
        TrackMouseEvent(&t);
      }
      m_hoverEntry = EntryAtCursor();
      return 0;
    case WM_MOUSELEAVE:
      m_mouseInside = false;
      m_hoverEntry = -1;
      // The hover colour is removed by a repaint, because frames may not be running to redraw it.
      InvalidateRect(Hwnd(), nullptr, FALSE);
      return 0;
    case WM_ERASEBKGND:
      return TRUE;
    case WM_PAINT: {
      CPaintDC dc(Hwnd());
      Draw(dc.Get());
      return 0;
    }
    case WM_MOVE:
    case WM_SIZE:
      // The backdrop holds the skin under the strip, which changes when the strip moves or is
      // resized.
      m_backdropValid = false;
      break;
    case WM_NCHITTEST:
      return HTCLIENT;
    case WM_SETCURSOR:
      SetCursor(LoadCursorW(nullptr, EntryAtCursor() >= 0 ? IDC_HAND : IDC_ARROW));
      return TRUE;
    case WM_LBUTTONDOWN:
      return 0;
    case WM_LBUTTONUP: {
      if (!m_tape || !m_open) return 0;
      const int i = m_tape->EntryAt(GET_X_LPARAM(lParam));
      if (i >= 0) m_open(m_entries[static_cast<std::size_t>(i)].address);
      return 0;
    }
    case WM_DESTROY:
      Stop();
      m_frame.Reset();
      m_backdrop.Reset();
      break;
    default:
      break;
  }
  return CallDefault(msg, wParam, lParam);
}

}  // namespace tovik
