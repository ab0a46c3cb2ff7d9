// The kernel-handle holder against real handles (runs under Wine): each handle is closed
// exactly once, whoever holds it last.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <utility>

#include "base/win32/Handle.h"

using namespace tovik;

namespace {

bool IsOpen(HANDLE h) {
  DWORD flags = 0;
  return GetHandleInformation(h, &flags) != FALSE;
}

}  // namespace

TEST(BaseHandle, ClosesOnceWhoeverHoldsItLast) {
  HANDLE raw = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(raw, nullptr);
  {
    CHandle first(raw);
    CHandle second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.Get(), raw);
    CHandle third;
    third = std::move(second);
    EXPECT_TRUE(IsOpen(raw)) << "a move closes nothing";
  }
  EXPECT_FALSE(IsOpen(raw)) << "the last holder closed it";
}

TEST(BaseHandle, ResetClosesTheOldAndNoHandleIsEitherNullOrInvalid) {
  HANDLE a = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE b = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  CHandle h(a);
  h.Reset(b);
  EXPECT_FALSE(IsOpen(a));
  EXPECT_TRUE(IsOpen(b));
  h.Reset(INVALID_HANDLE_VALUE);
  EXPECT_FALSE(IsOpen(b));
  EXPECT_FALSE(h);
  EXPECT_FALSE(CHandle(INVALID_HANDLE_VALUE));
}
#endif
