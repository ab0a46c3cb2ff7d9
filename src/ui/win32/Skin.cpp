// Skin pictures over GDI: DIB reads for the shape, BitBlt for drawing.
#include "ui/win32/Skin.h"

#include <vector>

#include "ui/PictureRegion.h"

namespace tovik {

// LoadImageW with a zero size loads the bitmap at its own size; a missing resource leaves the
// owner null, which LoadScaledPicture tests before it falls back to the 100% picture.
CBitmap LoadPicture(HINSTANCE instance, int id) {
  return CBitmap(static_cast<HBITMAP>(LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR)));
}

SIZE PictureSize(HBITMAP picture) {
  BITMAP bm{};
  // A null handle or a failed query gives 0 x 0, so DrawPicture copies nothing and
  // RegionFromPicture returns a null region.
  if (!picture || !GetObjectW(picture, sizeof bm, &bm)) return SIZE{0, 0};
  return SIZE{bm.bmWidth, bm.bmHeight};
}

void DrawPicture(HDC dc, HBITMAP picture, int x, int y) {
  if (!picture) return;
  const SIZE s = PictureSize(picture);
  CBitmapDC src(dc, picture);
  BitBlt(dc, x, y, s.cx, s.cy, src.Get(), 0, 0, SRCCOPY);
}

CRegion RegionFromPicture(HBITMAP picture, COLORREF transparent) {
  const SIZE s = PictureSize(picture);
  if (s.cx <= 0 || s.cy <= 0) return CRegion();
  // One 32-bit value per pixel, so each row is exactly s.cx values with no padding, and the view's
  // stride is s.cx.
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(s.cx) * s.cy);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = s.cx;
  bi.bmiHeader.biHeight = -s.cy;  // top-down rows
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, picture, 0, s.cy, pixels.data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  // A partial read gives a null region rather than a shape built from part of the picture.
  if (rows != s.cy) return CRegion();
  // A 32-bit BI_RGB pixel holds blue in its low byte, while a COLORREF holds red there; RGB(255,
  // 0, 128) becomes 0x00FF0080 to compare against the read pixels.
  const std::uint32_t key = (GetRValue(transparent) << 16) | (GetGValue(transparent) << 8) | GetBValue(transparent);
  const std::vector<Rect> rects = OpaqueRects(PixelView{pixels.data(), s.cx, s.cy, s.cx}, key);

  // RGNDATA is a header followed directly by its rectangles, so one buffer is sized for both.
  std::vector<char> data(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
  auto* rd = reinterpret_cast<RGNDATA*>(data.data());
  rd->rdh.dwSize = sizeof(RGNDATAHEADER);
  rd->rdh.iType = RDH_RECTANGLES;
  rd->rdh.nCount = static_cast<DWORD>(rects.size());
  rd->rdh.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
  rd->rdh.rcBound = RECT{0, 0, RegionWidth(s.cx), s.cy};
  auto* out = reinterpret_cast<RECT*>(rd->Buffer);
  for (std::size_t i = 0; i < rects.size(); ++i) out[i] = RECT{rects[i].left, rects[i].top, rects[i].right, rects[i].bottom};
  return CRegion(ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), rd));
}

void CSkinBackground::PaintUnder(HWND child, HDC dc) const {
  RECT r{};
  GetClientRect(child, &r);
  if (!m_picture || !m_parent) {
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    return;
  }
  POINT origin{0, 0};
  // The child's client origin in the parent's client coordinates is the offset into the picture: a
  // child at (20, 30) in its parent copies the picture from (20, 30).
  MapWindowPoints(child, m_parent, &origin, 1);
  CBitmapDC src(dc, m_picture);
  // The client rectangle starts at 0, 0, so right and bottom are the width and height.
  BitBlt(dc, 0, 0, r.right, r.bottom, src.Get(), origin.x, origin.y, SRCCOPY);
}

}  // namespace tovik
