// The call-program choices as the profile holds them ("othercalls", "callprograms"), with
// any kind and bytes: they load without harm, a save and a load give the same choices, and
// reading the saved text again changes nothing. Every program asked about gets an answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "presence/CallPrograms.h"
#include "settings/CallProgramSettings.h"
#include "settings/MemoryKeyStore.h"

namespace {

using namespace tovik;

const std::wstring kKey = L"software\\Velmora\\config";
constexpr ValueType kTypes[] = {ValueType::Binary, ValueType::Dword, ValueType::String, ValueType::Other};

bool Same(const std::vector<ProgramChoice>& a, const std::vector<ProgramChoice>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].key != b[i].key || a[i].on != b[i].on) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tovik_fuzz::Input in(data, size);
  const std::uint8_t flags = in.Take<std::uint8_t>();
  const std::string switchBytes = in.Bytes(flags & 3);
  const std::wstring asked = in.Text();  // a program to ask about
  const std::string choiceBytes = in.Bytes(in.Left());

  CMemoryKeyStore store;
  store.CreateKey(kKey);
  store.SetValue(kKey, CCallProgramSettings::kSwitchValue, kTypes[(flags >> 2) % 4],
                 std::vector<std::uint8_t>(switchBytes.begin(), switchBytes.end()));
  store.SetValue(kKey, CCallProgramSettings::kChoicesValue, kTypes[(flags >> 4) % 4],
                 std::vector<std::uint8_t>(choiceBytes.begin(), choiceBytes.end()));

  CCallProgramSettings settings(store, kKey);
  settings.Load();
  for (const ProgramChoice& c : settings.choices)
    if (c.key.empty() || c.key.find(L'|') != std::wstring::npos) std::abort();
  if (!Same(ParseProgramChoices(FormatProgramChoices(settings.choices)), settings.choices)) std::abort();

  if (!settings.Save()) std::abort();
  CCallProgramSettings again(store, kKey);
  again.Load();
  if (again.otherCalls != settings.otherCalls || !Same(again.choices, settings.choices)) std::abort();

  // Any program, packaged or not, by any name.
  const ProgramRef program{asked, (flags & 0x40) != 0};
  const bool counts = settings.Counts(program);
  if (counts && !settings.otherCalls) std::abort();
  (void)ChoiceKey(program);
  (void)ProgramDisplayName(program);
  (void)FindCallProgram(program);
  return 0;
}
