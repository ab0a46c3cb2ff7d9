// The kernel-handle and library holders against real handles (runs under Wine): each is
// closed or freed exactly once, whoever holds it last.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <utility>

#include "base/win32/Handle.h"
#include "base/win32/Module.h"

using namespace tovik;

namespace {

// GetHandleInformation fails on a handle that has been closed, so this tells open from closed
// without changing the handle.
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
    // A moved-from holder tests false and must not close the handle on its own destruction.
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
  // Resetting to INVALID_HANDLE_VALUE still closes the old handle, and the holder then counts as
  // empty, just as for null.
  h.Reset(INVALID_HANDLE_VALUE);
  EXPECT_FALSE(IsOpen(b));
  EXPECT_FALSE(h);
  EXPECT_FALSE(CHandle(INVALID_HANDLE_VALUE));
}

// The log reader built beside the tests: nothing else in this process keeps it loaded.
TEST(BaseModule, FreesOnceWhoeverHoldsItLast) {
  wchar_t exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring path = exe;
  // The DLL is looked for in the test executable's own folder, found by cutting the module path at
  // its last backslash.
  path = path.substr(0, path.find_last_of(L'\\')) + L"\\ZEDovizo.dll";
  const auto loaded = [] { return GetModuleHandleW(L"ZEDovizo.dll") != nullptr; };
  ASSERT_FALSE(loaded());
  {
    CModule first(LoadLibraryW(path.c_str()));
    ASSERT_TRUE(first) << "ZEDovizo.dll is built beside the tests";
    EXPECT_NE(first.Find<void (*)()>("fnZEDovizo"), nullptr);
    // Find gives null for an export the library lacks, and also on an empty holder.
    EXPECT_EQ(first.Find<void (*)()>("noSuchEntry"), nullptr);
    CModule second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(first.Find<void (*)()>("fnZEDovizo"), nullptr);
    CModule third;
    third = std::move(second);
    EXPECT_TRUE(loaded()) << "a move frees nothing";
    // LoadLibrary raises the load count before Reset frees the old one, so the count never reaches
    // zero and the DLL stays mapped.
    third.Reset(LoadLibraryW(path.c_str()));
    EXPECT_TRUE(loaded()) << "the new load was counted before the old one was freed";
  }
  EXPECT_FALSE(loaded()) << "the last holder freed it";
}
#endif
