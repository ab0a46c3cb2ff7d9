// Test program run under Wine: a window in the main window's place (same title, the
// controls docking hides) that owns the docking controller, so the tracker and its Win32
// adapter are driven against real windows while the whole program is put together.
//   dockhost                run until closed; "sticksky" and "hispos" live in the registry
//   dockhost processes      print the process list with parents, the Skype root and path
// Control 1099 shows what the host was last asked for: "normal" or "docked <width>".
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/win32/DockingController.h"
#include "app/WindowPlacement.h"
#include "base/Messages.h"
#include "base/Text.h"
#include "presence/win32/Win32ProcessList.h"
#include "resource.h"
#include "settings/GeneralProfile.h"
#include "settings/win32/RegistryKeyStore.h"

using namespace tovik;

namespace {

constexpr int kShapeLabel = 1099;

void Print(const std::wstring& s) {
  std::printf("%s\n", WideToUtf8(s).c_str());
  std::fflush(stdout);
}

int ListProcesses() {
  CWin32ProcessList list;
  const auto snapshot = list.Snapshot();
  if (!snapshot) return 1;
  for (const ProcessEntry& p : *snapshot)
    Print(std::to_wstring(p.id) + L" " + std::to_wstring(list.ParentId(p.id)) + L" " + p.exeName + L" " +
          list.ModuleBaseName(p.id));
  Print(L"root " + std::to_wstring(FindSkypeProcess(list)));
  Print(L"exe " + FindSkypeExecutable(list).value_or(L"-"));
  return 0;
}

class CHost final : public IDockingHost {
 public:
  HWND window = nullptr;
  void SetDockedShape(bool docked, int width) override {
    const std::wstring text = docked ? L"docked " + std::to_wstring(width) : L"normal";
    SetDlgItemTextW(window, kShapeLabel, text.c_str());
  }
  bool AdClosed() override { return false; }
  void PlaceHistoryWhileDocked(bool) override {}
  void BeforeShowWithSkype() override {}
};

CHost g_host;
CGeneralProfile* g_profile = nullptr;
CDockingController* g_docking = nullptr;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_TIMER:
      if (g_docking && g_docking->OnTimer(wp)) return 0;
      break;
    case WM_COMMAND:
      if (g_docking && (LOWORD(wp) == IDC_STICK || LOWORD(wp) == ID_TRAY_STICK)) g_docking->ToggleDocking();
      if (LOWORD(wp) == ID_TRAY_EXIT) DestroyWindow(hwnd);
      return 0;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY: {
      RECT r{};
      GetWindowRect(hwnd, &r);
      if (g_docking->MayStorePosition()) g_profile->hispos = FormatHisPos(Rect{r.left, r.top, r.right, r.bottom});
      g_profile->Save();
      PostQuitMessage(0);
      return 0;
    }
    default:
      if (msg == WM_SKYPE_WINDOW && g_docking) {
        g_docking->OnSkypeWindow(wp);
        return 0;
      }
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 2 && std::wstring(argv[1]) == L"processes") return ListProcesses();

  CRegistryKeyStore store;
  CGeneralProfile profile(store, ProfileEnvironment{[] { return std::wstring(L"C:\\"); }, [] { return 10; },
                                                    [] { return std::wstring(L"C:\\dockhost.exe"); }});
  profile.Load();
  g_profile = &profile;

  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"TovikDockHost";
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(WS_EX_APPWINDOW, wc.lpszClassName, L"Tovik Skype Recorder", WS_POPUP | WS_VISIBLE,
                              300, 300, 362, 211, nullptr, nullptr, wc.hInstance, nullptr);
  if (!hwnd) return 2;
  g_host.window = hwnd;
  struct Child { int id; const wchar_t* text; int x; };
  for (const Child& c : {Child{IDC_HIDE, L"Hide", 330}, Child{IDC_TOPMOST, L"Top-most", 290},
                         Child{IDC_STICK, L"Stick to Skype", 200}, Child{IDC_ADLABEL, L"Get Skype video recorder", 10},
                         Child{IDC_STATUS, L"Ready for recording ...", 10}, Child{kShapeLabel, L"normal", 10}})
    CreateWindowExW(0, L"STATIC", c.text, WS_CHILD | WS_VISIBLE, c.x, 10 + (c.id % 7) * 20, 100, 18, hwnd,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), wc.hInstance, nullptr);

  RECT r{}, work{};
  GetWindowRect(hwnd, &r);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const Rect here{r.left, r.top, r.right, r.bottom};
  const Rect area{work.left, work.top, work.right, work.bottom};
  if (auto moved = RestoredPlacement(profile.hispos, here, area))
    SetWindowPos(hwnd, nullptr, moved->left, moved->top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

  // As the program does: docking returns to where the window is once placed.
  CDockingController docking(hwnd, g_host, profile, true);
  g_docking = &docking;
  GetWindowRect(hwnd, &r);
  docking.Start(Rect{r.left, r.top, r.right, r.bottom});

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  g_docking = nullptr;
  return 0;
}
