// Test host run under Wine: a main window titled as the program's that runs the update
// check exactly as the program wires it (session made before the window, thread started
// from the window's initialisation, boxes and pages through the window's UI tasks,
// stopped when the window goes). Exits on the tray's Exit command (32772) or WM_CLOSE.
// Prints what InternetGetConnectedState answers, and when the window went and the
// update thread had ended.
#include <windows.h>
#include <wininet.h>

#include <cstdio>
#include <functional>
#include <utility>

#include "app/win32/UiTasks.h"
#include "base/Site.h"
#include "base/UiPort.h"
#include "update/win32/UpdateService.h"

namespace {

constexpr UINT kExitCommand = 32772;

struct Host {
  tovik::CUpdateService* update = nullptr;
  tovik::CUiTasks tasks;
};
Host* g_host = nullptr;

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (g_host && g_host->tasks.OnMessage(msg, wParam, lParam)) return 0;
  switch (msg) {
    case WM_COMMAND:
      if (LOWORD(wParam) == kExitCommand) DestroyWindow(hwnd);
      return 0;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      g_host->tasks.Detach();
      g_host->update->Stop();
      std::printf("update thread ended\n");
      std::fflush(stdout);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

int wmain() {
  DWORD flags = 0;
  const BOOL connected = InternetGetConnectedState(&flags, 0);
  std::printf("InternetGetConnectedState %d flags 0x%lx\n", connected ? 1 : 0, flags);
  std::fflush(stdout);

  const tovik::SiteSettings site = tovik::SiteSettingsFromEnvironment();
  tovik::CUpdateService update(site);  // the session exists before the window
  Host host;
  host.update = &update;
  g_host = &host;

  WNDCLASSW wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"TovikUpdateHost";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, wc.lpszClassName, tovik::kProductTitle, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50,
                                300, 120, nullptr, nullptr, wc.hInstance, nullptr);
  if (!window) return 1;
  host.tasks.Attach(window);
  update.Start(window, host.tasks);
  std::printf("started\n");
  std::fflush(stdout);

  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  g_host = nullptr;
  return 0;
}
