// The history window's start-up fill at the size of the store benchmark: 100,000 records
// read from "record.xml" into the window, each day sorted once, the rows made and the
// first paint done; then the same with ten days of 10,000 recordings each; then the cost
// of scrolling the filled list a page at a time. Prints the figures; asserts only that
// every record arrived.
//
//   bench_history_window.exe [--records N]
#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <string>

#include "history/RecordStore.h"
#include "history/win32/DlgRecHistory.h"
#include "resource.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// The store's own layout, about 500 bytes a record, as the store benchmark writes it;
// `crowded` puts 10,000 recordings 4 s apart into each day.
fs::path WriteHistory(const fs::path& dir, int records, bool crowded) {
  fs::create_directories(dir);
  const fs::path p = dir / (crowded ? "record-crowded.xml" : "record.xml");
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<rezev>\n\t<list>\n";
  const std::string note(210, 'n');
  for (int i = 0; i < records; ++i) {
    const std::string partner = "partner_" + std::to_string(i % 700);
    const long long t = crowded ? 1299996000LL + (i / 10000) * 86400LL + (i % 10000) * 4LL : 1300000000LL + i * 3600LL;
    const std::string time = std::to_string(t);
    out << "\t\t<rec2019031510" << (100000 + i) << ">\n"
        << "\t\t\t<name>" << partner << "</name>\n"
        << "\t\t\t<time>" << time << "</time>\n"
        << "\t\t\t<file>C:\\Users\\somebody\\Documents\\Tovik Skype Recorder\\" << partner << "_" << time
        << ".mp3</file>\n"
        << "\t\t\t<type>" << 1 + i % 2 << "</type>\n"
        << "\t\t\t<duration>" << (i * 37) % 5000 << "</duration>\n"
        << "\t\t\t<new>" << (i % 3 ? "false" : "true") << "</new>\n"
        << "\t\t\t<note>" << note << "alinedd" << i << "</note>\n"
        << "\t\t</rec2019031510" << (100000 + i) << ">\n";
  }
  out << "\t</list>\n</rezev>\n";
  return p;
}

bool Run(const fs::path& file, int records, const char* what, HWND owner) {
  tovik::CRecordStore store;
  store.Open(file.wstring());
  tovik::CDlgRecHistory window(GetModuleHandleW(nullptr),
                               tovik::CDlgRecHistory::Services{store, {}, {}, {}});
  if (!window.Create(owner)) {
    std::printf("the window could not be created\n");
    return false;
  }
  SetWindowPos(window.Hwnd(), nullptr, 20, 20, 470, 600, SWP_NOZORDER);
  ShowWindow(window.Hwnd(), SW_SHOWNOACTIVATE);
  UpdateWindow(window.Hwnd());

  // What the main window does at start-up, timed with the store's reading.
  const auto start = Clock::now();
  const int count = store.GetCount();
  double readMs = 0;
  window.BeginFill();
  for (int i = 0; i < count; ++i) {
    const auto r = Clock::now();
    tovik::CRecordItem record;
    const bool ok = store.GetRecord(i, record);
    readMs += Ms(r);
    if (ok) window.InsertRecord(record);
  }
  window.EndFill();
  window.RefreshTotals();
  UpdateWindow(window.Hwnd());
  const double fillMs = Ms(start);
  const int total = window.Model().GetTotals().total;
  std::printf("%-28s %6d records, %5zu days: fill %.0f ms (of which reading the store %.0f ms), first paint included\n",
              what, total, window.Model().Days().size(), fillMs, readMs);

  // Scrolling: a page down and its paint, over the whole list and back to the top.
  const HWND tree = GetDlgItem(window.Hwnd(), IDC_HIS_TREE);
  const auto scroll = Clock::now();
  int pages = 0;
  double worst = 0;
  for (; pages < 400; ++pages) {
    const auto one = Clock::now();
    SendMessageW(tree, WM_VSCROLL, SB_PAGEDOWN, 0);
    UpdateWindow(tree);
    worst = std::max(worst, Ms(one));
  }
  const auto jump = Clock::now();
  SendMessageW(tree, WM_VSCROLL, SB_BOTTOM, 0);
  UpdateWindow(tree);
  SendMessageW(tree, WM_VSCROLL, SB_TOP, 0);
  UpdateWindow(tree);
  std::printf("%-28s scrolling: %.2f ms a page on average, %.1f ms the slowest of %d; end and back %.1f ms\n", "",
              Ms(scroll) / pages, worst, pages, Ms(jump));
  const auto close = Clock::now();
  DestroyWindow(window.Hwnd());
  // Under Wine without a window manager this is mostly Wine waiting (about 2 s) for the
  // shown window to be withdrawn, the same for an empty history.
  std::printf("%-28s closing the window: %.0f ms\n", "", Ms(close));
  return total == records;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int records = 100000;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::wcscmp(argv[i], L"--records") == 0) records = std::max(1, _wtoi(argv[i + 1]));
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TREEVIEW_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&icc);

  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const fs::path dir = fs::path(temp) / L"tovik-bench-history-window";
  HWND owner = CreateWindowExW(0, L"STATIC", L"bench owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);

  bool ok = Run(WriteHistory(dir, records, false), records, "24 recordings a day:", owner);
  ok = Run(WriteHistory(dir, records, true), records, "10,000 recordings a day:", owner) && ok;
  DestroyWindow(owner);
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (!ok) std::printf("records missing\n");
  return ok ? 0 : 1;
}
