#pragma once
// Skin pictures: loading them from the resources, copying them, shaping a window after
// one, and painting a child control's share of its parent's skin.
#include <windows.h>

#include "ui/win32/Gdi.h"

namespace tovik {

CBitmap LoadPicture(HINSTANCE instance, int id);
SIZE PictureSize(HBITMAP picture);

// Copies the whole picture with its top-left corner at x, y.
void DrawPicture(HDC dc, HBITMAP picture, int x, int y);

// The window shape: every pixel of the picture except its transparent colour, within
// its width rounded down to a multiple of 4. Null when the picture can't be read.
CRegion RegionFromPicture(HBITMAP picture, COLORREF transparent);

// The picture a parent window shows behind its children.
class CSkinBackground {
 public:
  explicit CSkinBackground(HWND parent = nullptr) : m_parent(parent) {}
  void SetParent(HWND parent) { m_parent = parent; }
  void SetPicture(HBITMAP picture) { m_picture = picture; }

  // The parent's picture under `child`, at the child's client origin.
  void PaintUnder(HWND child, HDC dc) const;

 private:
  HWND m_parent = nullptr;
  HBITMAP m_picture = nullptr;
};

}  // namespace tovik
