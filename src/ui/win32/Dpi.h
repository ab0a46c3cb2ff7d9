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

// A skinned dialog that lays itself out on WM_DPICHANGED: the dialog manager's own
// rescaling of a per-monitor v2 dialog (Windows 10 version 1703 and later) is switched
// off for it, so it does not resize the window or move and re-font its controls as well.
void KeepOwnLayoutOnDpiChange(HWND dialog);

// WM_DPICHANGED's lParam: the rectangle Windows suggests for the new DPI.
Rect SuggestedRect(LPARAM lParam);

}  // namespace tovik
