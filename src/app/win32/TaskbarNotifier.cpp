// The popup notifier over a layered-free popup window: SetWindowPos for the slide,
// a region per frame for the skin's shape.
#include "app/win32/TaskbarNotifier.h"

#include "base/Debug.h"
#include "ui/DpiScale.h"
#include "ui/win32/Dpi.h"
#include "ui/win32/Skin.h"

namespace tovik {

namespace {
Rect ToRect(const RECT& r) { return Rect{r.left, r.top, r.right, r.bottom}; }
}  // namespace

CTaskbarNotifier::CTaskbarNotifier(ClockMs clock) : m_clock(std::move(clock)) {
  if (!m_clock) m_clock = [] { return static_cast<std::int64_t>(GetTickCount64()); };
}

bool CTaskbarNotifier::Create(HINSTANCE instance, HWND owner, int skinId, COLORREF transparent) {
  // Drawn for the DPI of the screen its owner, the main window, is on.
  m_dpi = WindowDpi(owner);
  m_scale = SkinScaleForDpi(m_dpi);
  m_skin = LoadScaledPicture(instance, skinId, m_scale);
  m_size = PictureSize(m_skin.Get());
  m_transparent = transparent;
  m_slide = std::make_unique<CNotifierSlide>(m_size.cx, m_size.cy);
  CreateArgs a;
  a.className = L"TovikTaskbarNotifier";
  a.title = L"Tovik Skype Recorder notifier";
  a.style = WS_POPUP;
  a.exStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
  a.parent = owner;
  a.instance = instance;
  return CWindowBase::Create(a);
}

void CTaskbarNotifier::SetTextFont(const wchar_t* face, int points, bool bold) {
  HDC screen = GetDC(nullptr);
  const int height = -MulDiv(points, m_dpi ? m_dpi : GetDeviceCaps(screen, LOGPIXELSY), 72);
  ReleaseDC(nullptr, screen);
  m_font.Reset(CreateFontW(height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, face));
}

void CTaskbarNotifier::Show(const std::wstring& text) {
  if (!Hwnd() || !m_slide) return;
  // The popup's text is painted, not a window text: the debugger channel tells what it said.
  DebugOutput(L"Tovik Skype Recorder: notifier shows " + text);
  m_text = text;
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  m_slide->Show(m_clock(), ToRect(work), TaskbarEdgeOf(ToRect(screen), ToRect(work)));
  SetTimer(Hwnd(), kTimerId, kStepMs, nullptr);
  Step();
  InvalidateRect(Hwnd(), nullptr, FALSE);
}

void CTaskbarNotifier::Step() {
  const std::int64_t now = m_clock();
  const CNotifierSlide::State state = m_slide->Tick(now);
  if (state == CNotifierSlide::State::Hidden) {
    KillTimer(Hwnd(), kTimerId);
  } else {
    // Frames only while it moves; through the stay one wake at its end.
    const std::int64_t still = m_slide->StillFor(now);
    SetTimer(Hwnd(), kTimerId, still > kStepMs ? static_cast<UINT>(still) : kStepMs, nullptr);
  }
  const NotifierFrame f = m_slide->Frame();
  if (!(f == m_frame)) Apply(f);
}

void CTaskbarNotifier::Apply(const NotifierFrame& f) {
  const bool moved = !(f.contentX == m_frame.contentX && f.contentY == m_frame.contentY) || !m_frame.visible;
  m_frame = f;
  if (!f.visible) {
    ShowWindow(Hwnd(), SW_HIDE);
    return;
  }
  if (moved) {
    // The skin's shape, shifted with the picture so the part that shows keeps its edges.
    CRegion shape = RegionFromPicture(m_skin.Get(), m_transparent);
    if (shape) {
      OffsetRgn(shape.Get(), f.contentX, f.contentY);
      if (SetWindowRgn(Hwnd(), shape.Get(), FALSE)) shape.Release();
    }
  }
  SetWindowPos(Hwnd(), HWND_TOPMOST, f.window.left, f.window.top, f.window.Width(), f.window.Height(),
               SWP_NOACTIVATE | SWP_SHOWWINDOW);
  InvalidateRect(Hwnd(), nullptr, FALSE);
}

void CTaskbarNotifier::Paint(HDC dc) {
  DrawPicture(dc, m_skin.Get(), m_frame.contentX, m_frame.contentY);
  RECT text{m_frame.contentX + ScaleLength(m_margins.left, m_scale), m_frame.contentY + ScaleLength(m_margins.top, m_scale),
            m_frame.contentX + m_size.cx - ScaleLength(m_margins.right, m_scale),
            m_frame.contentY + m_size.cy - ScaleLength(m_margins.bottom, m_scale)};
  CSelect sel(dc, m_font ? static_cast<HGDIOBJ>(m_font.Get()) : GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, m_hover ? m_hoverColour : m_normal);
  DrawTextW(dc, m_text.c_str(), -1, &text, DT_CENTER | DT_VCENTER | DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS);
}

LRESULT CTaskbarNotifier::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_TIMER:
      if (wParam == kTimerId) Step();
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      PaintBuffered(Hwnd(), [&](HDC dc) { Paint(dc); });
      return 0;
    case WM_MOUSEMOVE:
      EnterHover(Hwnd(), m_hover);
      return 0;
    case WM_MOUSELEAVE:
      LeaveHover(Hwnd(), m_hover);
      return 0;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;  // a glance at the popup must not take the focus
    default:
      return CWindowBase::OnMessage(msg, wParam, lParam);
  }
}

}  // namespace tovik
