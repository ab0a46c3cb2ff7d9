// The UI queue's posted half (order, the run-at-once post, one wake-up at a time) and the
// thread checks behind the "UI thread only" and "capture thread only" rules.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "audio/input/CaptureUse.h"
#include "base/ThreadCheck.h"
#include "base/UiQueue.h"

using namespace tovik;

namespace {

// The UI thread's side of a queue: the wake-up "message" is a count, the loop's turn a call.
struct Loop {
  CPostedTasks tasks;
  int wakes = 0;
  std::vector<std::string> ran;
  Loop() {
    tasks.Open([this] {
      ++wakes;
      return true;
    });
  }
  std::function<void()> Say(std::string what) {
    return [this, what] { ran.push_back(what); };
  }
};

}  // namespace

TEST(UiQueue, RunOrPostRunsAtOnceOnlyOnTheUiThreadWithNothingWaiting) {
  struct Case { const char* what; bool waiting; bool fromOtherThread; bool atOnce; };
  const Case cases[] = {
      {"UI thread, nothing waiting", false, false, true},
      {"UI thread, an older task waiting", true, false, false},
      {"another thread", false, true, false},
  };
  for (const Case& c : cases) {
    Loop loop;
    if (c.waiting) loop.tasks.Post(loop.Say("older"));
    if (c.fromOtherThread) std::thread([&] { loop.tasks.RunOrPost(loop.Say("new")); }).join();
    else loop.tasks.RunOrPost(loop.Say("new"));
    const bool ranInside = !loop.ran.empty() && loop.ran.back() == "new";
    EXPECT_EQ(ranInside, c.atOnce) << c.what;
    loop.tasks.RunPending();
    std::vector<std::string> expected{"new"};
    if (c.waiting) expected.insert(expected.begin(), "older");
    EXPECT_EQ(loop.ran, expected) << c.what << ": in order, each once";
  }
}

TEST(UiQueue, RunOrPostFromARunningTaskGoesBehindTheTasksStillQueued) {
  Loop loop;
  loop.tasks.Post([&] {
    loop.ran.push_back("first");
    loop.tasks.RunOrPost([&] {  // "second" still waits: behind it
      loop.ran.push_back("asked by first");
      loop.tasks.RunOrPost(loop.Say("asked when nothing waits"));  // inside this task
      loop.ran.push_back("asked by first, end");
    });
  });
  loop.tasks.Post(loop.Say("second"));
  loop.tasks.RunPending();
  EXPECT_EQ(loop.ran, (std::vector<std::string>{"first", "second", "asked by first", "asked when nothing waits",
                                                "asked by first, end"}));
}

TEST(UiQueue, OneWakeUpOnItsWayAndNothingAfterClose) {
  Loop loop;
  for (int i = 0; i < 3; ++i) loop.tasks.Post(loop.Say("task"));
  EXPECT_EQ(loop.wakes, 1) << "tasks posted before the loop's turn share its wake-up";
  // Each task runs with a wake-up on its way for those behind it, in case it opens a
  // modal loop (a message box) that should go on with them.
  loop.tasks.RunPending();
  EXPECT_EQ(loop.ran.size(), 3u);
  EXPECT_EQ(loop.wakes, 2);
  loop.tasks.Post(loop.Say("after the turn"));
  EXPECT_EQ(loop.wakes, 2) << "the wake-up already on its way takes it";
  loop.tasks.RunPending();
  EXPECT_EQ(loop.ran.size(), 4u);
  loop.tasks.Post(loop.Say("dropped"));
  loop.tasks.Close();
  loop.tasks.Post(loop.Say("closed"));
  loop.tasks.RunOrPost(loop.Say("closed"));
  loop.tasks.RunPending();
  EXPECT_EQ(loop.ran.size(), 4u) << "what was pending is dropped, and nothing is taken after";
}

namespace {

std::atomic<int> g_wrongThread{0};
std::string g_lastWhat;
void CountWrongThread(const char* what) {
  g_lastWhat = what;
  ++g_wrongThread;
}

// The checks report to a counter instead of stopping the test program.
struct ThreadCheckFixture : ::testing::Test {
  WrongThreadHandler previous = nullptr;
  void SetUp() override {
#ifdef NDEBUG
    GTEST_SKIP() << "the checks are compiled out of release builds";
#endif
    g_wrongThread = 0;
    g_lastWhat.clear();
    previous = SetWrongThreadHandler(&CountWrongThread);
  }
  void TearDown() override {
    if (previous) SetWrongThreadHandler(previous);
  }
};

}  // namespace

TEST_F(ThreadCheckFixture, FiresOnlyOffItsOwnerThread) {
  CThreadCheck check;
  check.Check("test: owner");
  EXPECT_EQ(g_wrongThread, 0);
  std::thread([&] { check.Check("test: another thread"); }).join();
  EXPECT_EQ(g_wrongThread, 1);
  EXPECT_EQ(g_lastWhat, "test: another thread");
  // A capture thread takes its state over as its body begins; the maker is then the stranger.
  std::thread([&] {
    check.Bind();
    check.Check("test: bound");
  }).join();
  EXPECT_EQ(g_wrongThread, 1);
  check.Check("test: the maker after the bind");
  EXPECT_EQ(g_wrongThread, 2);
}

TEST_F(ThreadCheckFixture, AUiThreadOnlyObjectCalledFromAnotherThreadIsCaught) {
  CCaptureUse use;  // no captures: the calls change only its flags
  use.BeginPreview();
  EXPECT_EQ(g_wrongThread, 0);
  std::thread([&] { use.EndPreview(); }).join();
  EXPECT_EQ(g_wrongThread, 1);
  EXPECT_EQ(g_lastWhat, "CCaptureUse: UI thread only");
}

TEST_F(ThreadCheckFixture, TheUiQueueTakesItsTasksOnlyOnTheThreadThatOpenedIt) {
  Loop loop;
  loop.tasks.Post(loop.Say("task"));
  std::thread([&] { loop.tasks.RunPending(); }).join();
  EXPECT_EQ(g_wrongThread, 1);
}
