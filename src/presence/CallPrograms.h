#pragma once
// Which programs hold calls. Windows keeps a record of each program's microphone use,
// named by package family name for packaged programs and by executable path for the
// others; this table turns such a name into a known call program, and says which of them
// count by default. A browser uses the microphone for much besides calls, so it is known
// but off until the user switches it on.
#include <optional>
#include <string>
#include <vector>

namespace tovik {

struct CallProgram {
  std::wstring id;           // stable key in the saved choices ("zoom")
  std::wstring displayName;  // names the recording and its history record
  std::vector<std::wstring> packageFamilies;  // compared whole, ASCII case folded
  std::vector<std::wstring> exeNames;         // the file name of a non-packaged executable
  bool onByDefault = true;
  bool skypeEdition = false;  // Skype's own calls are also seen by its interface or data files
};

const std::vector<CallProgram>& KnownCallPrograms();

// How a microphone-use record names its program.
struct ProgramRef {
  std::wstring name;  // the package family name, or the executable's full path with '\'
  bool packaged = false;
};

// The known program the record belongs to; nullptr for any other program.
const CallProgram* FindCallProgram(const ProgramRef& program);

// The key a program's on/off choice is saved under: the known program's id, else the
// record's own name (a path or a package family name).
std::wstring ChoiceKey(const ProgramRef& program);

// What a recording of the program is called: the known program's name, else the
// executable's name without ".exe", else the package's name before its publisher id.
std::wstring ProgramDisplayName(const ProgramRef& program);

// Whether a process started from `exePath` is the program: the same executable for a
// non-packaged record (compared as Windows names the record, '\' and '#' alike, since the
// record cannot tell a real '#' from a folder's end; any length, with or without the
// "\\?\" prefix); for a packaged one, an executable inside that package's folder
// ("...\WindowsApps\<name>_<version>_<arch>_<resource>_<publisher id>\...").
bool ProcessBelongsTo(const std::wstring& exePath, const ProgramRef& program);

// The on/off choices the user made in the options, by choice key, as stored in the
// profile: "key=1|key=0|...". Keys never hold '|' ('=' may occur only in no key we write:
// the last '=' of an item splits it).
struct ProgramChoice {
  std::wstring key;
  bool on = false;
};
std::vector<ProgramChoice> ParseProgramChoices(const std::wstring& text);
std::wstring FormatProgramChoices(const std::vector<ProgramChoice>& choices);

// Whether a program counts: the user's choice when there is one, else the table's default
// for a known program; a program not in the table counts only once the user chose it.
bool ProgramIsOn(const std::vector<ProgramChoice>& choices, const ProgramRef& program);

}  // namespace tovik
