// The profile's registry values as anything may have left them (another version, a hand
// edit, a cleaning tool): any kind, any size, any bytes. The profile reads each one, every
// number within its range and every text within its buffer, and what it saves then reads
// back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "history/Retention.h"
#include "settings/GeneralProfile.h"
#include "settings/MemoryKeyStore.h"

namespace {

using namespace tovik;

const wchar_t* const kNames[] = {L"autostart", L"notifycov", L"notifyfinish", L"notifyhistory", L"position",
                                 L"hispos",    L"starthide", L"topmost",      L"sticksky",      L"rectype",
                                 L"recside",   L"sfolder",   L"amode",        L"abitrate",      L"asample",
                                 L"capf",      L"chatreply", L"onlinereply",  L"notonlinereply", L"replytxt",
                                 L"defmic",    L"defspk",    L"defmicID",     L"defspkID",      L"deleteold",
                                 L"keepdays"};
constexpr std::size_t kNameCount = sizeof kNames / sizeof kNames[0];
constexpr ValueType kTypes[] = {ValueType::Binary, ValueType::Dword, ValueType::String, ValueType::Other};
const std::wstring kKey = L"software\\Velmora\\config";

ProfileEnvironment Machine() {
  return ProfileEnvironment{[] { return std::wstring(L"C:\\Users\\u\\Documents"); }, [] { return 10; },
                            [] { return std::wstring(L"C:\\Tovik\\TovikSkypeRecorder.exe"); }};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tovik_fuzz::Input in(data, size);
  CMemoryKeyStore store;
  store.CreateKey(kKey);
  while (!in.Empty()) {
    const std::wstring name = kNames[in.Take<std::uint8_t>() % kNameCount];
    const ValueType type = kTypes[in.Take<std::uint8_t>() % 4];
    const std::string bytes = in.Bytes(in.Take<std::uint16_t>() % 1200);
    store.SetValue(kKey, name, type, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  }
  CGeneralProfile profile(store, Machine());
  profile.Load();
  const int keepdays = profile.keepdays;
  if (keepdays < kKeepDaysMin || keepdays > kKeepDaysMax) std::abort();
  for (const wchar_t* name : kNames) {
    if (const auto text = profile.Text(name)) {
      if (text->size() >= 260) std::abort();
    } else if (!profile.Number(name)) {
      std::abort();  // every value is a number or a text
    }
  }
  profile.Save();
  CGeneralProfile again(store, Machine());
  again.Load();
  for (const wchar_t* name : kNames)
    if (again.Number(name) != profile.Number(name) || again.Text(name) != profile.Text(name)) std::abort();
  return 0;
}
