/*
 * Checks that WriteStatusMapping only writes into a named shared mapping that something else has
 * already created. With none, it returns false and creates nothing. With one, it sets the first
 * byte to 1 and leaves the next at 0.
 */
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include "audio/input/win32/StatusMapping.h"

namespace tovik {
namespace {

// The outside component's mapping gets 1 in its first byte; without it nothing is created.
TEST(AudioStatusMappingWin32, WritesOnlyIntoAnExistingMapping) {
  {
    CStatusMappingWin32 status;
    EXPECT_FALSE(WriteStatusMapping(status));
  }
  HANDLE absent = OpenFileMappingW(FILE_MAP_READ, FALSE, CStatusMappingWin32::kMappingName);
  EXPECT_EQ(absent, nullptr);
  if (absent != nullptr) CloseHandle(absent);

  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64,
                                      CStatusMappingWin32::kMappingName);
  ASSERT_NE(mapping, nullptr);
  // A separate read-only view of the same memory shows what the holder wrote after its own view is
  // gone.
  auto* view = static_cast<volatile unsigned char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view[0], 0);
  {
    CStatusMappingWin32 status;
    EXPECT_TRUE(WriteStatusMapping(status));
  }
  EXPECT_EQ(view[0], 1);
  EXPECT_EQ(view[1], 0);
  UnmapViewOfFile(const_cast<unsigned char*>(view));
  CloseHandle(mapping);
}

}  // namespace
}  // namespace tovik
#endif
