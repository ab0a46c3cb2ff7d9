#pragma once
// A window's DPI and the skin pictures for it. GetDpiForWindow exists from Windows 10
// version 1607 on; before that (Windows 7, 8) the screen's DPI is the only one there is.
#include <windows.h>

#include "base/Geometry.h"
#include "ui/win32/Gdi.h"

namespace tovik {

// The DPI `window` is shown at (its monitor's, for a per-monitor aware program).
int WindowDpi(HWND window);
// The skin scale (percent) the window's DPI takes.
int WindowSkinScale(HWND window);

// The picture `id` (its 100% id) as drawn for `scalePercent`.
CBitmap LoadScaledPicture(HINSTANCE instance, int id, int scalePercent);

// WM_DPICHANGED's lParam: the rectangle Windows suggests for the new DPI.
Rect SuggestedRect(LPARAM lParam);

}  // namespace tovik
