// Test helper run under Wine beside the program: finds top-level windows by title and
// reads or drives them the way a user or the shell would.
//   wintool wait <title> <timeout-ms>          exit 0 when a visible window with that title exists
//   wintool text <title> <control-id>          print a control's text
//   wintool wait-text <title> <id> <text> <ms> exit 0 when the control shows that text
//   wintool command <title> <id>               post WM_COMMAND id
//   wintool post <title> <msg> <wparam> <lparam>   (to a hidden window too)
//   wintool rect <title>                       print left,top,right,bottom
//   wintool wait-rect <title> <l,t,r,b> <ms>   exit 0 when a visible window with that title has
//                                              that rectangle, printing GetTickCount() then
//                                              ("watching" once it has looked and not found it)
//   wintool visible <title>                    print 1 when a window with that title is visible, else 0
//   wintool close <title>                      post WM_CLOSE
//   wintool count <title>                      print how many top-level windows carry the title
//   wintool list <title>                       print the texts of those windows' children
//   wintool controls <title>                   print "id|class|visible|text" per child control
//   wintool state <title>                      print "visible exstyle left,top,right,bottom", hidden too
//   wintool region <title>                     print the bounding box of the window's shape, or "none"
//   wintool control-rect <title> <id>...       print "visible l,t,r,b" of each control in client coordinates
//   wintool tooltip <title> <id>               rest the mouse on a control; print the tooltip's text
//   wintool menu-key - <vk>...                 press keys in the open popup menu
//   wintool track <title> <ms> <w> <h> <bmp>   print "ms visible l,t,r,b" at each change of a
//                                              window until it has come and gone; the screen
//                                              goes to <bmp> once it is partly (a third) out
// command, post and state reach a hidden window when no visible one carries the title.
//   wintool wait-box <title> <text> <ms>       exit 0 when a window with that title has a
//                                              child showing <text>; print its buttons, '|' between
//   wintool press <title> <text> <button>      click that window's button captioned <button>
//   wintool tick <title> <text> <button>       click it as the mouse does (BM_CLICK): ticks a box
// Controls anywhere below the window (a page of a tabbed dialog, say), by id or class:
//   wintool dtext <title> <id>                 print the control's text
//   wintool checked <title> <id>               print 1 when the button is checked, else 0
//   wintool shown <title> <id>                 print 1 when the control and every parent are visible, else 0
//   wintool click <title> <id>                 click the button as the mouse does (posted)
//   wintool click-at <title> <id> <x> <y>      click the control at x, y per mille of its size
//   wintool items <title> <id>                 print a combo box's entries, then "selected <n>"
//   wintool lvitems <title> <id>               print a list view's items as "<checked> <text>"
//   wintool lvcheck <title> <id> <text> <0|1>  tick or untick that item's check box
//   wintool choose <title> <id> <text>         select that entry of a combo box as a user does
//   wintool keys <title> <class> <vk>...       press keys in the first control of that class
//                                              (#<id>: the control with that id)
//   wintool type <title> <class> <text>        type the text into it, character by character
//   wintool wait-title-part <text> <ms>       exit 0 when a visible window's title contains <text>
//   wintool shot <bmp>                         the screen as Wine itself draws it, as a BMP file
//   wintool stuck-copy <title> <ms>            for <ms>, a copy of the program that never leaves:
//                                              holds its single-instance mutex and publishes a
//                                              window with that title in "CNMessage" that
//                                              ignores every command; prints "ready" once set up
//   wintool mouse <title> <id> <x> <y> <what>  the real mouse at x,y of control <id>'s client area
//                                              (id 0: the window's own), then <what>: move, left,
//                                              right (a press and release)
//   wintool pixels <title> <id> <l,t,r,b>      print "RRGGBB count" for each colour in that part
//                                              of control <id>'s client area (id 0: the window's
//                                              own), as the screen shows it
//   wintool client <title> <id>                print the client width and height of control <id>
//   wintool move <title> <x> <y>               move the window, keeping its size
//   wintool enabled <title> <id>               print 1 when control <id> is enabled, else 0
//   wintool crash <title>                      start a thread at an invalid address inside the process
//                                              that owns the window (CreateRemoteThread): the
//                                              crash of a thread nothing handles; prints its id
//   wintool tray-tips -                        print the tip of every icon in the shell's
//                                              notification area, one a line, as the shell's
//                                              own tooltips hold them (read in its process)
//   wintool dpi <title> [id]                   print the screen's DPI, the window's (or control
//                                              <id>'s) size and corner in the screen's own pixels:
//                                              "<dpi> <w>x<h> <left>,<top>"
#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

struct Search {
  const wchar_t* title;
  HWND found;  // the first visible one
  int count;
  HWND any;    // the first one, shown or not
};

BOOL CALLBACK EnumProc(HWND hwnd, LPARAM lp) {
  auto* s = reinterpret_cast<Search*>(lp);
  wchar_t text[512] = {};
  GetWindowTextW(hwnd, text, 512);
  if (std::wcscmp(text, s->title) == 0) {
    ++s->count;
    if (!s->any) s->any = hwnd;
    if (!s->found && IsWindowVisible(hwnd)) s->found = hwnd;
  }
  return TRUE;
}

Search Find(const wchar_t* title) {
  Search s{title, nullptr, 0, nullptr};
  EnumWindows(EnumProc, reinterpret_cast<LPARAM>(&s));
  return s;
}

// The window has taken every message sent to it so far and has nothing left to paint, nor
// has any child shown on it. The second round trip lets its thread pass its idle point,
// where Wine hands what was painted to the X server. What a screenshot waits for, in place
// of a guess at how long painting takes.
BOOL CALLBACK PendingChild(HWND c, LPARAM pending) {
  if (IsWindowVisible(c) && GetUpdateRect(c, nullptr, FALSE)) {
    *reinterpret_cast<bool*>(pending) = true;
    return FALSE;
  }
  return TRUE;
}

bool Painted(HWND w) {
  DWORD_PTR r = 0;
  if (!w || !IsWindowVisible(w) || !SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &r)) return false;
  bool pending = GetUpdateRect(w, nullptr, FALSE) != FALSE;
  if (!pending) EnumChildWindows(w, PendingChild, reinterpret_cast<LPARAM>(&pending));
  return !pending && SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &r);
}

std::wstring ControlText(HWND w, int id) {
  wchar_t buf[1024] = {};
  SendDlgItemMessageW(w, id, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buf));
  return buf;
}

void PrintUtf8(const std::wstring& s) {
  char out[4096] = {};
  WideCharToMultiByte(CP_UTF8, 0, s.c_str(), -1, out, sizeof out, nullptr, nullptr);
  std::printf("%s\n", out);
  std::fflush(stdout);
}

long Num(const wchar_t* s) { return std::wcstol(s, nullptr, 0); }

// The whole screen as a 24-bit BMP file.
bool SaveScreen(const wchar_t* path) {
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, dib);
  BitBlt(mem, 0, 0, w, h, screen, 0, 0, SRCCOPY);
  GdiFlush();
  const DWORD size = static_cast<DWORD>(((w * 3 + 3) & ~3) * h);
  BITMAPFILEHEADER fh{};
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
  fh.bfSize = fh.bfOffBits + size;
  bool ok = false;
  if (FILE* f = _wfopen(path, L"wb")) {
    ok = std::fwrite(&fh, sizeof fh, 1, f) == 1 && std::fwrite(&bi.bmiHeader, sizeof bi.bmiHeader, 1, f) == 1 &&
         std::fwrite(bits, size, 1, f) == 1;
    std::fclose(f);
  }
  SelectObject(mem, old);
  DeleteObject(dib);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return ok;
}

// A top-level window with the title that has a child showing `text` (a message box, say).
struct Box {
  const wchar_t* title;
  const wchar_t* text;
  HWND found;
};

BOOL CALLBACK BoxChild(HWND hwnd, LPARAM lp) {
  auto* b = reinterpret_cast<Box*>(lp);
  wchar_t text[4096] = {};
  SendMessageW(hwnd, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text));
  if (std::wcscmp(text, b->text) == 0) {
    b->found = GetAncestor(hwnd, GA_ROOT);
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK BoxTop(HWND hwnd, LPARAM lp) {
  auto* b = reinterpret_cast<Box*>(lp);
  wchar_t text[512] = {};
  GetWindowTextW(hwnd, text, 512);
  if (std::wcscmp(text, b->title) == 0 && IsWindowVisible(hwnd)) EnumChildWindows(hwnd, BoxChild, lp);
  return b->found ? FALSE : TRUE;
}

HWND FindBox(const wchar_t* title, const wchar_t* text) {
  Box b{title, text, nullptr};
  EnumWindows(BoxTop, reinterpret_cast<LPARAM>(&b));
  return b.found;
}

// The box's buttons, in child order; `press` clicks the one with that caption.
std::wstring Buttons(HWND box, const wchar_t* press, bool asMouse = false) {
  struct Walk {
    const wchar_t* press;
    bool asMouse;
    std::wstring names;
    static BOOL CALLBACK Child(HWND hwnd, LPARAM lp) {
      auto* w = reinterpret_cast<Walk*>(lp);
      wchar_t cls[64] = {}, text[256] = {};
      GetClassNameW(hwnd, cls, 64);
      if (_wcsicmp(cls, L"Button") != 0) return TRUE;
      GetWindowTextW(hwnd, text, 256);
      if (!w->names.empty()) w->names += L"|";
      w->names += text;
      if (w->press && std::wcscmp(text, w->press) == 0) {
        if (w->asMouse)
          SendMessageW(hwnd, BM_CLICK, 0, 0);
        else
          PostMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), BN_CLICKED),
                       reinterpret_cast<LPARAM>(hwnd));
        w->press = nullptr;
      }
      return TRUE;
    }
  } walk{press, asMouse, {}};
  EnumChildWindows(box, Walk::Child, reinterpret_cast<LPARAM>(&walk));
  return walk.press ? std::wstring() : walk.names;
}

struct Descendant {
  int id;
  const wchar_t* cls;
  HWND found;
};

BOOL CALLBACK DescendantProc(HWND hwnd, LPARAM lp) {
  auto* d = reinterpret_cast<Descendant*>(lp);
  wchar_t cls[64] = {};
  GetClassNameW(hwnd, cls, 64);
  if ((d->cls && _wcsicmp(cls, d->cls) == 0) || (!d->cls && GetDlgCtrlID(hwnd) == d->id)) {
    d->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

// EnumChildWindows walks the whole tree below `w`, pages included.
// A list view of another process: its texts are read through a buffer in that process.
int ListViewItems(HWND list, const wchar_t* tick, long long on) {
  DWORD pid = 0;
  GetWindowThreadProcessId(list, &pid);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
  if (!process) return 1;
  constexpr SIZE_T kText = 512;
  auto* remote = static_cast<std::uint8_t*>(
      VirtualAllocEx(process, nullptr, sizeof(LVITEMW) + kText * sizeof(wchar_t), MEM_COMMIT, PAGE_READWRITE));
  int result = tick ? 1 : 0;
  const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; remote && i < count; ++i) {
    LVITEMW item{};
    item.iSubItem = 0;
    item.pszText = reinterpret_cast<wchar_t*>(remote + sizeof(LVITEMW));
    item.cchTextMax = kText;
    WriteProcessMemory(process, remote, &item, sizeof item, nullptr);
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(remote));
    wchar_t text[kText] = {};
    ReadProcessMemory(process, remote + sizeof(LVITEMW), text, sizeof text - sizeof(wchar_t), nullptr);
    const bool checked = ((SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(i), LVIS_STATEIMAGEMASK) >> 12) - 1) == 1;
    if (!tick) {
      std::printf("%d ", checked ? 1 : 0);
      PrintUtf8(text);
    } else if (std::wstring(text) == tick) {
      LVITEMW state{};
      state.stateMask = LVIS_STATEIMAGEMASK;
      state.state = INDEXTOSTATEIMAGEMASK(on ? 2 : 1);
      WriteProcessMemory(process, remote, &state, sizeof state, nullptr);
      result = SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(remote)) ? 0 : 1;
    }
  }
  if (remote) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
  return result;
}

HWND FindDescendant(HWND w, int id, const wchar_t* cls = nullptr) {
  Descendant d{id, cls, nullptr};
  EnumChildWindows(w, DescendantProc, reinterpret_cast<LPARAM>(&d));
  return d.found;
}

// "#1089" names a control by its id, anything else by its class.
HWND ControlBy(HWND w, const wchar_t* which) {
  if (which[0] == L'#') return FindDescendant(w, static_cast<int>(std::wcstol(which + 1, nullptr, 10)));
  return FindDescendant(w, 0, which);
}

std::wstring ComboItem(HWND combo, int i) {
  const LRESULT len = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
  if (len < 0) return {};
  std::wstring s(static_cast<std::size_t>(len) + 1, L'\0');
  SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
  s.resize(static_cast<std::size_t>(len));
  return s;
}

// The tips the shell's notification area shows. Each icon has a tooltip window in the
// shell's process, owned by the tray's window (Wine 8: the X11 driver's standalone tray,
// "__winex11_standalone_tray"; later Wine: explorer's "__wine_tray_icon" per icon); its
// text lives in that process, so the TOOLINFO and the text buffer are placed there and
// read back.
int TrayTips() {
  struct Found {
    std::vector<HWND> tips;
  } found;
  EnumWindows(
      [](HWND h, LPARAM p) -> BOOL {
        wchar_t cls[64] = {};
        GetClassNameW(h, cls, 64);
        if (std::wcscmp(cls, L"tooltips_class32") != 0) return TRUE;
        HWND owner = GetWindow(h, GW_OWNER);
        wchar_t ownerCls[64] = {};
        if (owner) GetClassNameW(owner, ownerCls, 64);
        if (std::wcscmp(ownerCls, L"__wine_tray_icon") == 0 || std::wcscmp(ownerCls, L"__winex11_standalone_tray") == 0)
          reinterpret_cast<Found*>(p)->tips.push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  for (HWND tip : found.tips) {
    DWORD pid = 0;
    GetWindowThreadProcessId(tip, &pid);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!process) return 1;
    constexpr SIZE_T kChars = 128;
    auto* remote = static_cast<BYTE*>(
        VirtualAllocEx(process, nullptr, sizeof(TTTOOLINFOW) + kChars * sizeof(wchar_t), MEM_COMMIT, PAGE_READWRITE));
    if (!remote) {
      CloseHandle(process);
      return 1;
    }
    const int tools = static_cast<int>(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0));
    for (int i = 0; i < tools; ++i) {
      TTTOOLINFOW ti{};
      ti.cbSize = sizeof ti;
      SIZE_T moved = 0;
      WriteProcessMemory(process, remote, &ti, sizeof ti, &moved);
      if (!SendMessageW(tip, TTM_ENUMTOOLSW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(remote))) continue;
      ReadProcessMemory(process, remote, &ti, sizeof ti, &moved);
      ti.lpszText = reinterpret_cast<wchar_t*>(remote + sizeof(TTTOOLINFOW));
      const wchar_t empty[kChars] = {};
      WriteProcessMemory(process, ti.lpszText, empty, sizeof empty, &moved);
      WriteProcessMemory(process, remote, &ti, sizeof ti, &moved);
      SendMessageW(tip, TTM_GETTEXTW, kChars, reinterpret_cast<LPARAM>(remote));
      wchar_t text[kChars] = {};
      ReadProcessMemory(process, ti.lpszText, text, sizeof text - sizeof(wchar_t), &moved);
      PrintUtf8(text);
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
  }
  return 0;
}

}  // namespace

int Run(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::wstring verb = argv[1];
  const wchar_t* title = argv[2];
  if (verb == L"tray-tips") return TrayTips();
  if (verb == L"stuck-copy" && argc >= 4) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"VM_CALLRECORDER");
    if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS) return 1;
    HWND w = CreateWindowW(L"STATIC", title, WS_POPUP | WS_VISIBLE, 10, 10, 200, 40, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, L"CNMessage");
    void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 4) : nullptr;
    if (!w || !view) return 1;
    const auto h = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(w));
    std::memcpy(view, &h, 4);
    std::printf("ready\n");
    std::fflush(stdout);
    // Messages are taken and dropped, as by a program that has stopped listening.
    const DWORD until = GetTickCount() + static_cast<DWORD>(Num(argv[3]));
    MSG msg;
    while (GetTickCount() < until) {
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      }
      Sleep(50);
    }
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    DestroyWindow(w);
    CloseHandle(mutex);
    return 0;
  }
  if (verb == L"abort") {
    // The C runtime's abort on a thread of the program: msvcrt lies at the same address in
    // every process of the prefix, so its entry here is its entry there.
    const Search s = Find(title);
    HWND w = s.found ? s.found : s.any;
    DWORD pid = 0;
    if (!w || !GetWindowThreadProcessId(w, &pid) || !pid) return 1;
    const HMODULE crt = GetModuleHandleW(L"msvcrt.dll");
    FARPROC abortEntry = crt ? GetProcAddress(crt, "abort") : nullptr;
    if (!abortEntry) return 1;
    HANDLE process = OpenProcess(PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION | PROCESS_VM_OPERATION |
                                     PROCESS_VM_WRITE | PROCESS_VM_READ,
                                 FALSE, pid);
    if (!process) return 1;
    DWORD thread = 0;
    HANDLE h = CreateRemoteThread(process, nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(abortEntry), nullptr,
                                  0, &thread);
    if (!h) return 1;
    std::printf("%lu\n", static_cast<unsigned long>(thread));
    CloseHandle(h);
    CloseHandle(process);
    return 0;
  }
  if (verb == L"crash") {
    const Search s = Find(title);
    HWND w = s.found ? s.found : s.any;
    DWORD pid = 0;
    if (!w || !GetWindowThreadProcessId(w, &pid) || !pid) return 1;
    HANDLE process = OpenProcess(PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION | PROCESS_VM_OPERATION |
                                     PROCESS_VM_WRITE | PROCESS_VM_READ,
                                 FALSE, pid);
    if (!process) return 1;
    // Page 0 is never mapped: the thread faults on its first instruction.
    DWORD thread = 0;
    HANDLE h = CreateRemoteThread(process, nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(0x10), nullptr, 0,
                                  &thread);
    if (!h) return 1;
    std::printf("%lu\n", static_cast<unsigned long>(thread));
    CloseHandle(h);
    CloseHandle(process);
    return 0;
  }
  if (verb == L"wait" && argc >= 4) {
    const DWORD until = GetTickCount() + static_cast<DWORD>(Num(argv[3]));
    do {
      if (Find(title).found) return 0;
      Sleep(100);
    } while (GetTickCount() < until);
    return 1;
  }
  if (verb == L"list") {
    struct Lister {
      static BOOL CALLBACK Top(HWND hwnd, LPARAM lp) {
        wchar_t text[512] = {};
        GetWindowTextW(hwnd, text, 512);
        if (std::wcscmp(text, reinterpret_cast<const wchar_t*>(lp)) == 0) EnumChildWindows(hwnd, Child, 0);
        return TRUE;
      }
      static BOOL CALLBACK Child(HWND hwnd, LPARAM) {
        wchar_t text[2048] = {};
        SendMessageW(hwnd, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(text));
        if (text[0]) PrintUtf8(text);
        return TRUE;
      }
    };
    EnumWindows(Lister::Top, reinterpret_cast<LPARAM>(title));
    return 0;
  }
  if (verb == L"count") {
    std::printf("%d\n", Find(title).count);
    return 0;
  }
  if (verb == L"wait-text" && argc >= 6) {
    const DWORD until = GetTickCount() + static_cast<DWORD>(Num(argv[5]));
    do {
      if (HWND w = Find(title).found)
        if (ControlText(w, static_cast<int>(Num(argv[3]))) == argv[4]) return 0;
      Sleep(100);
    } while (GetTickCount() < until);
    if (HWND w = Find(title).found) PrintUtf8(ControlText(w, static_cast<int>(Num(argv[3]))));
    return 1;
  }
  if (verb == L"painted" && argc >= 4) {
    // "#menu" names the open popup menu, which has no title.
    const DWORD until = GetTickCount() + static_cast<DWORD>(Num(argv[3]));
    do {
      HWND t = std::wcscmp(title, L"#menu") == 0 ? FindWindowW(L"#32768", nullptr) : Find(title).found;
      if (Painted(t)) return 0;
      Sleep(50);
    } while (GetTickCount() < until);
    return 1;
  }
  if (verb == L"menu-key") {
    HWND menu = nullptr;
    const DWORD until = GetTickCount() + 5000;
    while (!(menu = FindWindowW(L"#32768", nullptr)) || !IsWindowVisible(menu)) {
      if (GetTickCount() > until) return 1;
      Sleep(50);
    }
    for (int i = 3; i < argc; ++i) {
      PostMessageW(menu, WM_KEYDOWN, static_cast<WPARAM>(Num(argv[i])), 0);
      Sleep(150);
    }
    return 0;
  }
  if (verb == L"track" && argc >= 7) {
    const DWORD start = GetTickCount(), until = start + static_cast<DWORD>(Num(argv[3]));
    const long fullW = Num(argv[4]), fullH = Num(argv[5]);
    bool seen = false, saved = false, lastVisible = false;
    RECT last{};
    std::printf("watching\n");
    std::fflush(stdout);
    while (GetTickCount() < until) {
      const Search s = Find(title);
      HWND t = s.found ? s.found : s.any;
      const bool visible = t && IsWindowVisible(t);
      RECT r{};
      if (t) GetWindowRect(t, &r);
      if (visible != lastVisible || !EqualRect(&r, &last)) {
        std::printf("%lu %d %ld,%ld,%ld,%ld\n", GetTickCount() - start, visible ? 1 : 0, r.left, r.top, r.right,
                    r.bottom);
        std::fflush(stdout);
        lastVisible = visible;
        last = r;
        // Well into the slide (a third out or more), but not yet whole.
        const long w = r.right - r.left, h = r.bottom - r.top;
        const bool partial = (w < fullW && w * 3 >= fullW) || (h < fullH && h * 3 >= fullH);
        if (visible && !saved && partial) {
          Sleep(15);  // let it paint
          saved = SaveScreen(argv[6]);
        }
      }
      if (visible) seen = true;
      else if (seen) return 0;
      Sleep(5);
    }
    return seen ? 0 : 1;
  }
  const Search found = Find(title);
  HWND w = found.found ? found.found : found.any;
  if (verb == L"wait-box" && argc >= 5) {
    const DWORD until = GetTickCount() + static_cast<DWORD>(Num(argv[4]));
    do {
      if (HWND box = FindBox(title, argv[3])) {
        PrintUtf8(Buttons(box, nullptr));
        return 0;
      }
      Sleep(100);
    } while (GetTickCount() < until);
    return 1;
  }
  if ((verb == L"press" || verb == L"tick") && argc >= 5) {
    HWND box = FindBox(title, argv[3]);
    return box && !Buttons(box, argv[4], verb == L"tick").empty() ? 0 : 1;
  }
  if (verb == L"wait-title-part" && argc >= 4) {
    struct Part {
      const wchar_t* text;
      bool found;
      static BOOL CALLBACK Top(HWND hwnd, LPARAM lp) {
        auto* p = reinterpret_cast<Part*>(lp);
        wchar_t t[512] = {};
        GetWindowTextW(hwnd, t, 512);
        if (IsWindowVisible(hwnd) && std::wcsstr(t, p->text)) p->found = true;
        return p->found ? FALSE : TRUE;
      }
    };
    const DWORD until = GetTickCount() + static_cast<DWORD>(Num(argv[3]));
    do {
      Part p{argv[2], false};
      EnumWindows(Part::Top, reinterpret_cast<LPARAM>(&p));
      if (p.found) return 0;
      Sleep(100);
    } while (GetTickCount() < until);
    return 1;
  }
  if (verb == L"shot" && argc >= 3) return SaveScreen(argv[2]) ? 0 : 1;
  if (verb == L"visible") {
    std::printf("%d\n", Find(title).found ? 1 : 0);
    return 0;
  }
  if (verb == L"wait-rect" && argc >= 5) {
    const DWORD until = GetTickCount() + static_cast<DWORD>(Num(argv[4]));
    RECT r{};
    bool told = false;
    do {
      if (HWND w = Find(title).found) {
        GetWindowRect(w, &r);
        wchar_t now[64];
        std::swprintf(now, 64, L"%ld,%ld,%ld,%ld", r.left, r.top, r.right, r.bottom);
        if (std::wcscmp(now, argv[3]) == 0) {
          std::printf("tick %lu\n", static_cast<unsigned long>(GetTickCount()));
          return 0;
        }
      }
      if (!told) {
        // A test that starts the change only once the watch runs reads this line.
        std::printf("watching\n");
        std::fflush(stdout);
        told = true;
      }
      Sleep(10);
    } while (GetTickCount() < until);
    std::printf("%ld,%ld,%ld,%ld\n", r.left, r.top, r.right, r.bottom);
    return 1;
  }
  if (!w) {
    std::fprintf(stderr, "no window\n");
    return 1;
  }
  if (verb == L"text" && argc >= 4) {
    PrintUtf8(ControlText(w, static_cast<int>(Num(argv[3]))));
    return 0;
  }
  if (verb == L"keys" && argc >= 5) {
    HWND c = ControlBy(w, argv[3]);
    if (!c) return 1;
    for (int i = 4; i < argc; ++i) {
      PostMessageW(c, WM_KEYDOWN, static_cast<WPARAM>(Num(argv[i])), 1);
      PostMessageW(c, WM_KEYUP, static_cast<WPARAM>(Num(argv[i])), 0xC0000001);
      Sleep(300);
    }
    return 0;
  }
  if (verb == L"type" && argc >= 5) {
    HWND c = ControlBy(w, argv[3]);
    if (!c) return 1;
    for (const wchar_t* ch = argv[4]; *ch; ++ch) {
      PostMessageW(c, WM_CHAR, static_cast<WPARAM>(*ch), 1);
      Sleep(30);
    }
    Sleep(300);
    return 0;
  }
  if (verb == L"dtext" || verb == L"checked" || verb == L"shown" || verb == L"click" || verb == L"click-at" ||
      verb == L"items" || verb == L"choose" || verb == L"lvitems" || verb == L"lvcheck") {
    HWND c = argc >= 4 ? FindDescendant(w, static_cast<int>(Num(argv[3]))) : nullptr;
    if (!c) {
      std::fprintf(stderr, "no control\n");
      return 1;
    }
    if (verb == L"dtext") {
      wchar_t text[1024] = {};
      SendMessageW(c, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
      PrintUtf8(text);
      return 0;
    }
    if (verb == L"shown") {
      std::printf("%d\n", IsWindowVisible(c) ? 1 : 0);
      return 0;
    }
    if (verb == L"checked") {
      std::printf("%d\n", SendMessageW(c, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0);
      return 0;
    }
    if (verb == L"click") return PostMessageW(c, BM_CLICK, 0, 0) ? 0 : 1;
    if (verb == L"click-at" && argc >= 6) {
      RECT r{};
      GetClientRect(c, &r);
      const LPARAM at = MAKELPARAM(r.right * Num(argv[4]) / 1000, r.bottom * Num(argv[5]) / 1000);
      PostMessageW(c, WM_LBUTTONDOWN, MK_LBUTTON, at);
      PostMessageW(c, WM_LBUTTONUP, 0, at);
      return 0;
    }
    if (verb == L"lvitems" || (verb == L"lvcheck" && argc >= 6)) return ListViewItems(c, verb == L"lvcheck" ? argv[4] : nullptr,
                                                                                    argc >= 6 ? Num(argv[5]) : 0);
    const int count = static_cast<int>(SendMessageW(c, CB_GETCOUNT, 0, 0));
    if (verb == L"items") {
      for (int i = 0; i < count; ++i) PrintUtf8(ComboItem(c, i));
      std::printf("selected %d\n", static_cast<int>(SendMessageW(c, CB_GETCURSEL, 0, 0)));
      return 0;
    }
    if (verb == L"choose" && argc >= 5) {
      for (int i = 0; i < count; ++i) {
        if (ComboItem(c, i) != argv[4]) continue;
        SendMessageW(c, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
        return PostMessageW(GetParent(c), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(c), CBN_SELCHANGE),
                            reinterpret_cast<LPARAM>(c))
                   ? 0
                   : 1;
      }
      return 1;
    }
    return 2;
  }
  if (verb == L"command" && argc >= 4) return PostMessageW(w, WM_COMMAND, Num(argv[3]), 0) ? 0 : 1;
  if (verb == L"post" && argc >= 6)
    return PostMessageW(w, static_cast<UINT>(Num(argv[3])), Num(argv[4]), Num(argv[5])) ? 0 : 1;
  if (verb == L"close") return PostMessageW(w, WM_CLOSE, 0, 0) ? 0 : 1;
  if (verb == L"controls") {
    for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      wchar_t cls[64] = {}, text[512] = {};
      GetClassNameW(c, cls, 64);
      SendMessageW(c, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
      wchar_t line[700];
      swprintf(line, 700, L"%d|%ls|%d|%ls", GetDlgCtrlID(c), cls, IsWindowVisible(c) ? 1 : 0, text);
      PrintUtf8(line);
    }
    return 0;
  }
  if (verb == L"region") {
    // The window's shape: its bounding box in window coordinates, or "none".
    RECT box{};
    if (GetWindowRgnBox(w, &box) == ERROR) std::printf("none\n");
    else std::printf("%ld,%ld,%ld,%ld\n", box.left, box.top, box.right, box.bottom);
    return 0;
  }
  if (verb == L"control-rect" && argc >= 4) {
    for (int i = 3; i < argc; ++i) {
      HWND c = GetDlgItem(w, static_cast<int>(Num(argv[i])));
      if (!c) return 1;
      RECT r{};
      GetWindowRect(c, &r);
      MapWindowPoints(nullptr, w, reinterpret_cast<POINT*>(&r), 2);
      std::printf("%d %ld,%ld,%ld,%ld\n", IsWindowVisible(c) ? 1 : 0, r.left, r.top, r.right, r.bottom);
    }
    return 0;
  }
  if (verb == L"dpi") {
    // Read as a per-monitor aware thread: an unaware one is given sizes scaled back to 96
    // DPI. The screen's DPI, not GetDpiForWindow: Wine answers that one with 96 for another
    // process's window.
    using SetContextFn = void*(WINAPI*)(void*);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    auto setContext = reinterpret_cast<SetContextFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "SetThreadDpiAwarenessContext")));
    if (!w || !setContext) return 1;
    setContext(reinterpret_cast<void*>(static_cast<INT_PTR>(-4)));  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
    HWND of = argc >= 4 ? GetDlgItem(w, static_cast<int>(Num(argv[3]))) : w;
    if (!of) return 1;
    RECT r{};
    GetWindowRect(of, &r);
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    std::printf("%d %ldx%ld %ld,%ld\n", dpi, r.right - r.left, r.bottom - r.top, r.left, r.top);
    return 0;
  }
  if (verb == L"state") {
    RECT r{};
    GetWindowRect(w, &r);
    std::printf("%d 0x%lx %ld,%ld,%ld,%ld\n", IsWindowVisible(w) ? 1 : 0,
                static_cast<unsigned long>(GetWindowLongW(w, GWL_EXSTYLE)), r.left, r.top, r.right, r.bottom);
    return 0;
  }
  if (verb == L"tooltip" && argc >= 4) {
    HWND c = GetDlgItem(w, static_cast<int>(Num(argv[3])));
    if (!c) return 1;
    RECT r{};
    GetWindowRect(c, &r);
    SetCursorPos(0, 0);
    Sleep(300);
    SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    const DWORD until = GetTickCount() + 5000;
    bool nudged = false;
    do {
      // The tooltip waits for the pointer to rest: one small move, then stillness.
      Sleep(100);
      if (!nudged) SetCursorPos((r.left + r.right) / 2 + 1, (r.top + r.bottom) / 2);
      nudged = true;
      for (HWND t = FindWindowExW(nullptr, nullptr, L"tooltips_class32", nullptr); t;
           t = FindWindowExW(nullptr, t, L"tooltips_class32", nullptr)) {
        wchar_t text[256] = {};
        SendMessageW(t, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text));
        if (IsWindowVisible(t) && text[0]) {
          PrintUtf8(text);
          return 0;
        }
      }
    } while (GetTickCount() < until);
    return 1;
  }
  if (verb == L"mouse" && argc >= 7) {
    const int id = static_cast<int>(Num(argv[3]));
    HWND target = id ? GetDlgItem(w, id) : w;
    if (!target) return 1;
    POINT p{static_cast<LONG>(Num(argv[4])), static_cast<LONG>(Num(argv[5]))};
    ClientToScreen(target, &p);
    // Arrive from one pixel away, so the control sees a move onto the point.
    SetCursorPos(p.x - 1, p.y);
    Sleep(100);
    SetCursorPos(p.x, p.y);
    Sleep(200);
    const std::wstring what = argv[6];
    if (what == L"move") return 0;
    const bool right = what == L"right";
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dwFlags = right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
    in[1].mi.dwFlags = right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
    SendInput(1, &in[0], sizeof(INPUT));
    Sleep(80);
    SendInput(1, &in[1], sizeof(INPUT));
    Sleep(100);
    return 0;
  }
  if (verb == L"pixels" && argc >= 5) {
    HWND c = Num(argv[3]) == 0 ? w : GetDlgItem(w, static_cast<int>(Num(argv[3])));
    long l = 0, t = 0, r = 0, b = 0;
    if (!c || std::swscanf(argv[4], L"%ld,%ld,%ld,%ld", &l, &t, &r, &b) != 4) return 1;
    // The screen, not the control's DC: another process's window reads back blank under Wine.
    POINT origin{0, 0};
    ClientToScreen(c, &origin);
    l += origin.x, r += origin.x, t += origin.y, b += origin.y;
    HDC dc = GetDC(nullptr);
    struct Count { COLORREF colour; long n; };
    Count counts[512] = {};
    int used = 0;
    for (long y = t; y < b; ++y)
      for (long x = l; x < r; ++x) {
        const COLORREF px = GetPixel(dc, x, y);
        int i = 0;
        while (i < used && counts[i].colour != px) ++i;
        if (i == used && used < 512) counts[used++] = Count{px, 0};
        if (i < used) ++counts[i].n;
      }
    ReleaseDC(nullptr, dc);
    for (int i = 0; i < used; ++i)
      std::printf("%02X%02X%02X %ld\n", GetRValue(counts[i].colour), GetGValue(counts[i].colour),
                  GetBValue(counts[i].colour), counts[i].n);
    return 0;
  }
  if (verb == L"move" && argc >= 5) {
    return SetWindowPos(w, nullptr, static_cast<int>(Num(argv[3])), static_cast<int>(Num(argv[4])), 0, 0,
                        SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)
               ? 0
               : 1;
  }
  if (verb == L"enabled" && argc >= 4) {
    HWND c = GetDlgItem(w, static_cast<int>(Num(argv[3])));
    if (!c) return 1;
    std::printf("%d\n", IsWindowEnabled(c) ? 1 : 0);
    return 0;
  }
  // A message sent to a control, its answer printed (a slider's TBM_GETPOS, for one).
  if (verb == L"send" && argc >= 7) {
    HWND c = GetDlgItem(w, static_cast<int>(Num(argv[3])));
    if (!c) return 1;
    std::printf("%lld\n", static_cast<long long>(SendMessageW(c, static_cast<UINT>(Num(argv[4])), Num(argv[5]), Num(argv[6]))));
    return 0;
  }
  if (verb == L"client" && argc >= 4) {
    HWND c = GetDlgItem(w, static_cast<int>(Num(argv[3])));
    RECT r{};
    if (!c || !GetClientRect(c, &r)) return 1;
    std::printf("%ld %ld\n", r.right, r.bottom);
    return 0;
  }
  if (verb == L"rect") {
    RECT r{};
    GetWindowRect(w, &r);
    std::printf("%ld,%ld,%ld,%ld\n", r.left, r.top, r.right, r.bottom);
    return 0;
  }
  return 2;
}

// The exit code goes also into the file WINTOOL_DONE names: the harness's sign that the
// answer is this tool's, not Wine's failure to start it (which exits non-zero with no output
// too, and would read as "no such window").
int wmain(int argc, wchar_t** argv) {
  const int rc = Run(argc, argv);
  if (const wchar_t* done = _wgetenv(L"WINTOOL_DONE")) {
    if (FILE* f = _wfopen(done, L"w")) {
      std::fprintf(f, "%d\n", rc);
      std::fclose(f);
    }
  }
  return rc;
}
