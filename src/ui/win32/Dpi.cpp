// The DPI queries over user32 and GDI; the rules they feed are in ui/DpiScale.
#include "ui/win32/Dpi.h"

#include "ui/DpiScale.h"
#include "ui/win32/Skin.h"

namespace tovik {

namespace {
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);

GetDpiForWindowFn DpiForWindowEntry() {
  // Looked up once: user32 stays loaded for the life of any program with windows.
  static const GetDpiForWindowFn entry = [] {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 ? reinterpret_cast<GetDpiForWindowFn>(
                        reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")))
                  : nullptr;
  }();
  return entry;
}
}  // namespace

int WindowDpi(HWND window) {
  if (const GetDpiForWindowFn f = DpiForWindowEntry(); f && window) {
    if (const UINT dpi = f(window)) return static_cast<int>(dpi);
  }
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : kBaseDpi;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kBaseDpi;
}

int WindowSkinScale(HWND window) { return SkinScaleForDpi(WindowDpi(window)); }

CBitmap LoadScaledPicture(HINSTANCE instance, int id, int scalePercent) {
  if (CBitmap scaled = LoadPicture(instance, id + PictureIdOffset(scalePercent))) return scaled;
  return LoadPicture(instance, id);  // a picture drawn at 100% only
}

void KeepOwnLayoutOnDpiChange(HWND dialog) {
  using SetBehaviorFn = BOOL(WINAPI*)(HWND, int mask, int values);
  constexpr int kDisableAll = 1;  // DDC_DISABLE_ALL
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  const auto f = user32 ? reinterpret_cast<SetBehaviorFn>(
                              reinterpret_cast<void*>(GetProcAddress(user32, "SetDialogDpiChangeBehavior")))
                        : nullptr;
  if (f && dialog) f(dialog, kDisableAll, kDisableAll);
}

Rect SuggestedRect(LPARAM lParam) {
  const RECT* r = reinterpret_cast<const RECT*>(lParam);
  return r ? Rect{r->left, r->top, r->right, r->bottom} : Rect{};
}

}  // namespace tovik
