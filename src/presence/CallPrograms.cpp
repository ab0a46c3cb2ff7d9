#include "presence/CallPrograms.h"

#include "base/Text.h"

namespace tovik {

const std::vector<CallProgram>& KnownCallPrograms() {
  static const std::vector<CallProgram> table = {
      // The new Teams is packaged; the classic one runs from the user's folder.
      {L"teams", L"Microsoft Teams", {L"MSTeams_8wekyb3d8bbwe"}, {L"ms-teams.exe", L"Teams.exe"}},
      {L"zoom", L"Zoom", {}, {L"Zoom.exe"}},
      {L"webex", L"Webex", {}, {L"CiscoCollabHost.exe", L"Webex.exe", L"atmgr.exe"}},
      {L"slack", L"Slack", {L"91750D7E.Slack_8she8kybcnzg4"}, {L"slack.exe"}},
      {L"discord", L"Discord", {}, {L"Discord.exe", L"DiscordPTB.exe", L"DiscordCanary.exe"}},
      {L"whatsapp", L"WhatsApp", {L"5319275A.WhatsAppDesktop_cv1g1gvanyjgm"}, {L"WhatsApp.exe"}},
      {L"signal", L"Signal", {}, {L"Signal.exe"}},
      {L"telegram", L"Telegram", {L"TelegramMessengerLLP.TelegramDesktop_t4vj0pshhgkwm"}, {L"Telegram.exe"}},
      {L"skype", L"Skype", {L"Microsoft.SkypeApp_kzf8qxf38zg5c"}, {L"Skype.exe"}, true, true},
      {L"chrome", L"Google Chrome", {}, {L"chrome.exe"}, false},
      {L"edge", L"Microsoft Edge", {}, {L"msedge.exe"}, false},
      {L"firefox", L"Firefox", {}, {L"firefox.exe"}, false},
      {L"opera", L"Opera", {}, {L"opera.exe"}, false},
      {L"brave", L"Brave", {}, {L"brave.exe"}, false},
  };
  return table;
}

namespace {

std::wstring FileNameOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

const CallProgram* FindCallProgram(const ProgramRef& program) {
  const std::wstring exe = program.packaged ? std::wstring() : FileNameOf(program.name);
  for (const CallProgram& p : KnownCallPrograms()) {
    for (const std::wstring& family : program.packaged ? p.packageFamilies : p.exeNames)
      if (EqualsNoCase(family, program.packaged ? program.name : exe)) return &p;
  }
  return nullptr;
}

std::wstring ChoiceKey(const ProgramRef& program) {
  if (const CallProgram* known = FindCallProgram(program)) return known->id;
  return program.name;
}

std::wstring ProgramDisplayName(const ProgramRef& program) {
  if (const CallProgram* known = FindCallProgram(program)) return known->displayName;
  if (program.packaged) return program.name.substr(0, program.name.find(L'_'));
  std::wstring exe = FileNameOf(program.name);
  if (exe.size() > 4 && EqualsNoCase(exe.substr(exe.size() - 4), L".exe")) exe.resize(exe.size() - 4);
  return exe;
}

namespace {

std::wstring WithoutLongPrefix(const std::wstring& path) {
  return path.rfind(L"\\\\?\\", 0) == 0 ? path.substr(4) : path;
}

// The path as a non-packaged record names it.
std::wstring AsRecordName(const std::wstring& path) {
  std::wstring out = WithoutLongPrefix(path);
  for (wchar_t& c : out)
    if (c == L'\\') c = L'#';
  return out;
}

}  // namespace

bool ProcessBelongsTo(const std::wstring& exePath, const ProgramRef& program) {
  if (!program.packaged) return EqualsNoCase(AsRecordName(exePath), AsRecordName(program.name));
  // A family name is "<name>_<publisher id>"; the package's folder is
  // "<name>_<version>_<architecture>_<resource id>_<publisher id>" (resource id often empty).
  const std::size_t cut = program.name.rfind(L'_');
  if (cut == std::wstring::npos || cut == 0) return false;
  const std::wstring name = program.name.substr(0, cut);
  const std::wstring publisher = program.name.substr(cut + 1);
  for (const std::wstring& folder : Split(exePath, L"\\")) {
    const std::vector<std::wstring> parts = Split(folder, L"_");
    if (parts.size() == 5 && EqualsNoCase(parts[0], name) && EqualsNoCase(parts[4], publisher)) return true;
  }
  return false;
}

std::vector<ProgramChoice> ParseProgramChoices(const std::wstring& text) {
  std::vector<ProgramChoice> out;
  for (const std::wstring& item : Split(text, L"|")) {
    const std::size_t eq = item.rfind(L'=');
    if (eq == std::wstring::npos || eq == 0) continue;
    const std::wstring key = item.substr(0, eq);
    const bool on = item.substr(eq + 1) == L"1";
    bool replaced = false;
    for (ProgramChoice& c : out)
      if (EqualsNoCase(c.key, key)) c.on = on, replaced = true;
    if (!replaced) out.push_back({key, on});
  }
  return out;
}

std::wstring FormatProgramChoices(const std::vector<ProgramChoice>& choices) {
  std::wstring out;
  for (const ProgramChoice& c : choices) {
    if (c.key.empty() || c.key.find(L'|') != std::wstring::npos) continue;
    if (!out.empty()) out += L'|';
    out += c.key + (c.on ? L"=1" : L"=0");
  }
  return out;
}

bool ProgramIsOn(const std::vector<ProgramChoice>& choices, const ProgramRef& program) {
  const std::wstring key = ChoiceKey(program);
  for (const ProgramChoice& c : choices)
    if (EqualsNoCase(c.key, key)) return c.on;
  const CallProgram* known = FindCallProgram(program);
  return known && known->onByDefault;
}

}  // namespace tovik
