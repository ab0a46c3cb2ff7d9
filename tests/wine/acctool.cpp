// Test helper run under Wine: reads a control of another process through the accessibility
// interface a screen reader uses (AccessibleObjectFromWindow and IAccessible).
//   acctool read <title> <control-id> [first] [count]
//       prints "self|role|state|name|value" for the control, then "<n>|role|state|name|value"
//       for its children first..first+count-1 (all when not given), and "children <n>"
//   acctool select <title> <control-id> <child>    takes the focus and the selection there
//   acctool default <title> <control-id> <child>   the child's default action
//   acctool focus <title> <control-id>             prints the child with the focus
//   acctool set-text <title> <class|id> <text>     WM_SETTEXT to the first visible control of that
//                                                  class, or with that id, below the window
//   acctool focused <title>                        prints the id of the control with the keyboard
//                                                  focus in that window's thread (0: none)
//   acctool key <title> <vk>...                    presses keys (down and up) in that control
// Control id 0 is the window itself; role and state are decimal.
#include <windows.h>
#include <oleacc.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

HWND FindTitle(const wchar_t* title) {
  struct S {
    const wchar_t* title;
    HWND found;
  } s{title, nullptr};
  EnumWindows(
      [](HWND hwnd, LPARAM lp) -> BOOL {
        auto* s = reinterpret_cast<S*>(lp);
        wchar_t text[512] = {};
        GetWindowTextW(hwnd, text, 512);
        if (std::wcscmp(text, s->title) == 0 && (!s->found || IsWindowVisible(hwnd))) s->found = hwnd;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

void PrintUtf8(const std::wstring& s) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  std::printf("%s\n", out.c_str());
  std::fflush(stdout);
}

VARIANT Child(long id) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = id;
  return v;
}

std::wstring Text(HRESULT hr, BSTR b) {
  std::wstring out = SUCCEEDED(hr) && b ? std::wstring(b, SysStringLen(b)) : std::wstring();
  if (b) SysFreeString(b);
  return out;
}

std::wstring Describe(IAccessible* acc, long id) {
  const VARIANT c = Child(id);
  VARIANT role, state;
  VariantInit(&role);
  VariantInit(&state);
  BSTR name = nullptr, value = nullptr;
  const HRESULT hn = acc->get_accName(c, &name);
  const HRESULT hv = acc->get_accValue(c, &value);
  acc->get_accRole(c, &role);
  acc->get_accState(c, &state);
  wchar_t head[64];
  std::swprintf(head, 64, L"%ld|%ld|", role.vt == VT_I4 ? role.lVal : -1L, state.vt == VT_I4 ? state.lVal : -1L);
  return head + Text(hn, name) + L"|" + Text(hv, value);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::wstring verb = argv[1];
  CoInitialize(nullptr);
  HWND top = FindTitle(argv[2]);
  if (!top) {
    std::fprintf(stderr, "no window\n");
    return 1;
  }
  if (verb == L"focused" || verb == L"key") {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &info)) return 1;
    if (verb == L"focused") {
      std::printf("%d\n", info.hwndFocus ? GetDlgCtrlID(info.hwndFocus) : 0);
      return 0;
    }
    HWND target = info.hwndFocus ? info.hwndFocus : top;
    for (int i = 3; i < argc; ++i) {
      const WPARAM vk = static_cast<WPARAM>(std::wcstol(argv[i], nullptr, 0));
      PostMessageW(target, WM_KEYDOWN, vk, 1);
      PostMessageW(target, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
      Sleep(300);
      // The focus may have moved: the next key goes where it is now.
      if (GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &info) && info.hwndFocus) target = info.hwndFocus;
    }
    return 0;
  }
  if (verb == L"set-text" && argc >= 5) {
    struct Find {
      const wchar_t* cls;
      int id;
      HWND found;
    } f{argv[3], static_cast<int>(std::wcstol(argv[3], nullptr, 0)), nullptr};
    EnumChildWindows(
        top,
        [](HWND hwnd, LPARAM lp) -> BOOL {
          auto* f = reinterpret_cast<Find*>(lp);
          wchar_t cls[64] = {};
          GetClassNameW(hwnd, cls, 64);
          const bool match = f->id ? GetDlgCtrlID(hwnd) == f->id : _wcsicmp(cls, f->cls) == 0;
          if (!match || !IsWindowVisible(hwnd)) return TRUE;
          f->found = hwnd;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&f));
    return f.found && SendMessageW(f.found, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[4])) ? 0 : 1;
  }
  if (argc < 4) return 2;
  const int id = static_cast<int>(std::wcstol(argv[3], nullptr, 0));
  HWND control = id ? GetDlgItem(top, id) : top;
  if (!control) {
    std::fprintf(stderr, "no control\n");
    return 1;
  }
  IAccessible* acc = nullptr;
  const HRESULT hr = AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                                reinterpret_cast<void**>(&acc));
  if (FAILED(hr) || !acc) {
    std::fprintf(stderr, "no accessible object: 0x%08lx\n", static_cast<unsigned long>(hr));
    return 1;
  }
  int rc = 0;
  if (verb == L"read") {
    long count = 0;
    acc->get_accChildCount(&count);
    PrintUtf8(L"self|" + Describe(acc, CHILDID_SELF));
    const long first = argc >= 5 ? std::wcstol(argv[4], nullptr, 0) : 1;
    const long n = argc >= 6 ? std::wcstol(argv[5], nullptr, 0) : count;
    for (long i = first; i < first + n && i <= count; ++i) PrintUtf8(std::to_wstring(i) + L"|" + Describe(acc, i));
    std::printf("children %ld\n", count);
  } else if (verb == L"select" && argc >= 5) {
    rc = acc->accSelect(SELFLAG_TAKEFOCUS | SELFLAG_TAKESELECTION, Child(std::wcstol(argv[4], nullptr, 0))) == S_OK ? 0 : 1;
  } else if (verb == L"default" && argc >= 5) {
    rc = acc->accDoDefaultAction(Child(std::wcstol(argv[4], nullptr, 0))) == S_OK ? 0 : 1;
  } else if (verb == L"focus") {
    VARIANT v;
    VariantInit(&v);
    const HRESULT h = acc->get_accFocus(&v);
    std::printf("%ld\n", h == S_OK && v.vt == VT_I4 ? v.lVal : -1L);
  } else {
    rc = 2;
  }
  acc->Release();
  CoUninitialize();
  return rc;
}
