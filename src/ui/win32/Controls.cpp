// Painting and mouse handling of the skinned controls; each paints off screen first.
#include "ui/win32/Controls.h"

#include <windowsx.h>

#include "ui/LevelMeterScale.h"

namespace tovik {

namespace {
void PaintBackground(const CSkinBackground* bg, HWND control, HDC dc) {
  if (bg) {
    bg->PaintUnder(control, dc);
  } else {
    RECT r{};
    GetClientRect(control, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  }
}

std::wstring WindowText(HWND w) {
  std::wstring s(static_cast<std::size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
  s.resize(static_cast<std::size_t>(GetWindowTextW(w, s.data(), static_cast<int>(s.size()))));
  return s;
}
}  // namespace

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
    const int left = r.left + (r.right - r.left) * i / kMeterBlocks;
    const int right = r.left + (r.right - r.left) * (i + 1) / kMeterBlocks - gap;
    COLORREF c;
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

std::wstring CLevelMeter::AccValue(long) { return std::to_wstring(m_level * 100 / kMeterRange) + L"%"; }

LRESULT CLevelMeter::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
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
      return CSkinLabel::OnMessage(msg, wParam, lParam);
  }
}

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
  }
  RECT r{};
  GetClientRect(Hwnd(), &r);
  // The strip's width apart, so one entry at a time passes through.
  m_tape = std::make_unique<CLinkTape>(std::move(widths), r.right);
  SetTimer(Hwnd(), kTimerId, kPeriodMs, nullptr);
}

void CLinkStrip::Stop() {
  if (Hwnd()) KillTimer(Hwnd(), kTimerId);
}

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

void CLinkStrip::Paint(HDC dc) const {
  RECT r{};
  GetClientRect(Hwnd(), &r);
  PaintBackground(m_background, Hwnd(), dc);
  if (!m_tape) return;
  CSelect sel(dc, m_font ? static_cast<HGDIOBJ>(m_font) : GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  for (const CLinkTape::Piece& p : m_tape->Visible(r.right)) {
    const Entry& e = m_entries[static_cast<std::size_t>(p.index)];
    SetTextColor(dc, p.index == m_hoverEntry ? m_hoverColour : m_text);
    RECT t{p.left, r.top, r.right + 2000, r.bottom};
    DrawTextW(dc, e.text.c_str(), -1, &t, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
}

LRESULT CLinkStrip::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_TIMER:
      if (wParam != kTimerId) break;
      if (m_tape) m_tape->Advance();
      m_hoverEntry = EntryAtCursor();
      InvalidateRect(Hwnd(), nullptr, FALSE);
      return 0;
    case WM_ERASEBKGND:
      return TRUE;
    case WM_PAINT:
      PaintBuffered(Hwnd(), [&](HDC dc) { Paint(dc); });
      return 0;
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
      break;
    default:
      break;
  }
  return CallDefault(msg, wParam, lParam);
}

}  // namespace tovik
