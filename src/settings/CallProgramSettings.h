#pragma once
// Which other programs' calls are recorded: the switch "Also record calls of other
// programs" ("othercalls", one byte) and the per-program choices ("callprograms", text,
// see ParseProgramChoices), both under the profile's own key. The choices may name many
// seen programs by path, so their text is not held to the other texts' 260 characters.
// UI thread only.
#include <string>
#include <vector>

#include "presence/CallPrograms.h"
#include "presence/MicrophoneUseWatcher.h"
#include "settings/KeyStore.h"

namespace tovik {

class CCallProgramSettings {
 public:
  static constexpr const wchar_t* kSwitchValue = L"othercalls";
  static constexpr const wchar_t* kChoicesValue = L"callprograms";

  // `key`: the profile's key ("software\Velmora\config").
  CCallProgramSettings(IKeyStore& store, std::wstring key) : m_store(store), m_key(std::move(key)) {}

  // Missing or damaged values read as the defaults (on; no choices) and are written so.
  void Load();
  bool Save();

  // Whether a use of the program's microphone counts as a call.
  bool Counts(const ProgramRef& program) const { return otherCalls && ProgramIsOn(choices, program); }
  // The user switched a program on or off (by its choice key).
  void Choose(const std::wstring& key, bool on);

  bool otherCalls = true;
  std::vector<ProgramChoice> choices;

 private:
  IKeyStore& m_store;
  std::wstring m_key;
};

// One line of the options page's program list.
struct ProgramListEntry {
  std::wstring key;    // the choice key
  std::wstring label;  // the program's name; a seen program's path or package follows it
  bool on = false;
};

// The known programs in the table's order, then every other program that Windows' records
// show or the user chose before, our own program left out; each as it counts now.
std::vector<ProgramListEntry> BuildProgramList(const CCallProgramSettings& settings,
                                               const std::vector<MicrophoneUseRecord>& records,
                                               const std::wstring& ownExecutable);

}  // namespace tovik
