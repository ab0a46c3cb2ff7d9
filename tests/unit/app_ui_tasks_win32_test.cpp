// The UI thread's queue on a real window (runs under Wine): posted work runs in the order it
// was posted, also when one task opens a modal loop (a message box) and the rest run inside it.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>

#include "app/win32/UiTasks.h"

using namespace tovik;

namespace {

LRESULT CALLBACK QueueWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* tasks = reinterpret_cast<CUiTasks*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (tasks && tasks->OnMessage(msg, wParam, lParam)) return 0;
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class UiTasksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = QueueWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TovikUiTasksTest";
    RegisterClassW(&wc);
    m_window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(m_window, nullptr);
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&m_tasks));
    m_tasks.Attach(m_window);
  }
  void TearDown() override {
    m_tasks.Detach();
    DestroyWindow(m_window);
  }

  // A modal loop as a message box runs one: it dispatches what arrives until `done` or
  // until it has waited two seconds for nothing.
  void ModalLoop(const bool& done) {
    const ULONGLONG until = GetTickCount64() + 2000;
    MSG msg;
    while (!done && GetTickCount64() < until) {
      if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      else Sleep(1);
    }
  }

  void PumpUntil(const bool& done) { ModalLoop(done); }

  HWND m_window = nullptr;
  CUiTasks m_tasks;
};

TEST_F(UiTasksTest, TasksRunInPostedOrderAlsoInsideAModalLoopOfAnEarlierTask) {
  std::string order;
  bool lastRan = false, boxClosed = false;
  // Posted from another thread before the UI thread turns, as the services' threads do.
  std::thread poster([&] {
    m_tasks.Post([&] {
      order += "box-opens ";
      ModalLoop(lastRan);  // the user reads the box while Skype's next events come in
      order += "box-closes";
      boxClosed = true;
    });
    m_tasks.Post([&] { order += "second "; });
    m_tasks.Post([&] { order += "third "; });
  });
  poster.join();
  m_tasks.Post([&] {
    order += "fourth ";
    lastRan = true;
  });
  PumpUntil(boxClosed);
  // A queue that took its tasks in batches ran the rest only after the box had closed.
  EXPECT_EQ(order, "box-opens second third fourth box-closes");
}

TEST_F(UiTasksTest, ADelayedTaskRunsOnceAndNothingRunsAfterDetach) {
  int delayed = 0;
  bool done = false;
  ASSERT_TRUE(m_tasks.RunAfter(10, [&] { ++delayed; }));
  ASSERT_TRUE(m_tasks.RunAfter(60, [&] { done = true; }));
  PumpUntil(done);
  EXPECT_EQ(delayed, 1);

  int late = 0;
  m_tasks.Post([&] { ++late; });
  m_tasks.Detach();
  // What was still queued is dropped: a tenth of a second of turns runs none of it.
  const ULONGLONG until = GetTickCount64() + 100;
  MSG msg;
  while (GetTickCount64() < until) {
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    else Sleep(1);
  }
  EXPECT_EQ(late, 0);
  m_tasks.Post([&] { ++late; });  // a post after the window has gone is dropped
  EXPECT_EQ(late, 0);
  m_tasks.Attach(m_window);  // for TearDown's symmetry
}

}  // namespace
#endif
