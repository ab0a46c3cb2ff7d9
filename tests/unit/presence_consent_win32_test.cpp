// Windows' microphone-use records read with the real registry API, and their change
// notices (runs under Wine), on a key of the test's own.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "presence/win32/ConsentStoreWatch.h"

using namespace tovik;

namespace {

const std::wstring kTestKey = L"Software\\Velmora-tests\\ConsentStore\\microphone";

void SetTime(const std::wstring& subkey, const wchar_t* name, DWORD type, std::uint64_t value, DWORD size = 8) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (kTestKey + L"\\" + subkey).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(&value), size);
  RegCloseKey(key);
}

}  // namespace

TEST(PresenceConsentWin32, RecordsAreReadAsWindowsWritesThem) {
  RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey.c_str());
  CConsentStoreRecords records(kTestKey);
  auto none = records.Read();
  ASSERT_TRUE(none.has_value()) << "no key yet: no records, not a failure";
  EXPECT_TRUE(none->empty());

  SetTime(L"MSTeams_8wekyb3d8bbwe", L"LastUsedTimeStart", REG_QWORD, 133000000000000000ull);
  SetTime(L"MSTeams_8wekyb3d8bbwe", L"LastUsedTimeStop", REG_QWORD, 0);
  SetTime(L"NonPackaged\\C:#Program Files#Zoom#bin#Zoom.exe", L"LastUsedTimeStart", REG_BINARY, 133000000100000000ull);
  SetTime(L"NonPackaged\\C:#Program Files#Zoom#bin#Zoom.exe", L"LastUsedTimeStop", REG_QWORD, 133000000200000000ull);
  SetTime(L"NonPackaged\\C:#Odd.exe", L"LastUsedTimeStart", REG_DWORD, 5, 4);  // not a time

  auto read = records.Read();
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 3u);
  const MicrophoneUseRecord* teams = nullptr;
  const MicrophoneUseRecord* zoom = nullptr;
  const MicrophoneUseRecord* odd = nullptr;
  for (const MicrophoneUseRecord& r : *read) {
    if (r.program.name == L"MSTeams_8wekyb3d8bbwe") teams = &r;
    if (r.program.name == L"C:\\Program Files\\Zoom\\bin\\Zoom.exe") zoom = &r;
    if (r.program.name == L"C:\\Odd.exe") odd = &r;
  }
  ASSERT_TRUE(teams && zoom && odd) << "NonPackaged is a folder of entries, not an entry";
  EXPECT_TRUE(teams->program.packaged);
  EXPECT_EQ(teams->lastStart, 133000000000000000ull);
  EXPECT_EQ(teams->lastStop, 0u);
  EXPECT_FALSE(zoom->program.packaged);
  EXPECT_EQ(zoom->lastStart, 133000000100000000ull);
  EXPECT_EQ(zoom->lastStop, 133000000200000000ull);
  EXPECT_EQ(odd->lastStart, 0u);
  RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey.c_str());
}

TEST(PresenceConsentWin32, AChangeAnywhereBelowTheKeyIsNoticed) {
  RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey.c_str());
  SetTime(L"NonPackaged\\C:#a.exe", L"LastUsedTimeStart", REG_QWORD, 1);
  std::mutex m;
  std::condition_variable cv;
  int notices = 0;
  // A poll too slow to come round during the test: every notice is a change notification.
  CConsentStoreNotifier notifier(kTestKey, 600000);
  ASSERT_TRUE(notifier.Start([&] {
    std::lock_guard<std::mutex> lock(m);
    ++notices;
    cv.notify_all();
  }));
  // A change deep in the tree is told. The watch arms itself on its own thread, so the
  // value is written again until a notice comes.
  bool seen = false;
  for (int i = 0; i < 50 && !seen; ++i) {
    SetTime(L"NonPackaged\\C:#a.exe", L"LastUsedTimeStop", REG_QWORD, 2 + i);
    std::unique_lock<std::mutex> lock(m);
    seen = cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return notices > 0; });
  }
  EXPECT_TRUE(seen);
  notifier.Stop();
  RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey.c_str());
}
#endif
