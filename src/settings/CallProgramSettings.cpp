/*
 * Moves the switch and the program choices to and from the key store and builds the options page's
 * program list. Texts are stored as little-endian UTF-16 ending in a NUL. Load starts from the
 * defaults and writes the whole record back whenever a value is missing or does not fit.
 */
#include "settings/CallProgramSettings.h"

#include <cstdint>

#include "base/Text.h"

namespace tovik {
namespace {

constexpr std::size_t kMaxChoicesBytes = 64 * 1024;

// Example: L"ab" becomes 61 00 62 00 00 00, low byte first, NUL included.
std::vector<std::uint8_t> EncodeText(const std::wstring& value) {
  std::u16string u = WideToUtf16(value);
  u.push_back(u'\0');
  std::vector<std::uint8_t> bytes;
  bytes.reserve(u.size() * 2);
  for (char16_t c : u) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return bytes;
}

std::wstring DecodeText(const std::vector<std::uint8_t>& bytes) {
  std::u16string u;
  // An odd last byte is ignored, and the text ends at its first NUL.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (c == 0) break;
    u.push_back(c);
  }
  return Utf16ToWide(u);
}

}  // namespace

void CCallProgramSettings::Load() {
  otherCalls = true;
  choices.clear();
  // Once one step fails, the later values are not read and keep their defaults.
  bool complete = m_store.OpenKey(m_key);
  std::vector<std::uint8_t> data;
  ValueType type = ValueType::Other;
  // The switch must be exactly one byte, and any nonzero byte means on; unlike the choices, its
  // type is not checked.
  if (complete && m_store.QueryValue(m_key, kSwitchValue, 1, data, &type) && data.size() == 1)
    otherCalls = data[0] != 0;
  else
    complete = false;
  if (complete && m_store.QueryValue(m_key, kChoicesValue, kMaxChoicesBytes, data, &type) &&
      type == ValueType::String)
    choices = ParseProgramChoices(DecodeText(data));
  else
    complete = false;
  // Writes both values, so one that was read before the failing step is written back unchanged.
  if (!complete) Save();
}

bool CCallProgramSettings::Save() {
  if (!m_store.OpenKey(m_key) && !m_store.CreateKey(m_key)) return false;
  // Both values are written even when the first write fails; the result is true only if both
  // succeed.
  const bool a = m_store.SetValue(m_key, kSwitchValue, ValueType::Binary, {static_cast<std::uint8_t>(otherCalls)});
  const bool b = m_store.SetValue(m_key, kChoicesValue, ValueType::String, EncodeText(FormatProgramChoices(choices)));
  return a && b;
}

void CCallProgramSettings::Choose(const std::wstring& key, bool on) {
  // Only the first match, ignoring case, changes; an unknown key is appended.
  for (ProgramChoice& c : choices)
    if (EqualsNoCase(c.key, key)) {
      c.on = on;
      return;
    }
  choices.push_back({key, on});
}

std::vector<ProgramListEntry> BuildProgramList(const CCallProgramSettings& settings,
                                               const std::vector<MicrophoneUseRecord>& records,
                                               const std::wstring& ownExecutable) {
  std::vector<ProgramListEntry> out;
  auto listed = [&](const std::wstring& key) {
    for (const ProgramListEntry& e : out)
      if (EqualsNoCase(e.key, key)) return true;
    return false;
  };
  for (const CallProgram& p : KnownCallPrograms()) {
    bool on = p.onByDefault;
    // There is no break, so the last matching choice overrides the table's default.
    for (const ProgramChoice& c : settings.choices)
      if (EqualsNoCase(c.key, p.id)) on = c.on;
    out.push_back({p.id, p.displayName, on});
  }
  auto addSeen = [&](const ProgramRef& program) {
    const std::wstring key = ChoiceKey(program);
    // A key already listed, ignoring case, is skipped, so a program both recorded and chosen shows
    // once; our own executable is matched by name and only when it is not packaged.
    if (listed(key) || (!program.packaged && EqualsNoCase(program.name, ownExecutable))) return;
    out.push_back({key, ProgramDisplayName(program) + L" (" + program.name + L")", ProgramIsOn(settings.choices, program)});
  };
  for (const MicrophoneUseRecord& r : records) addSeen(r.program);
  // A chosen program that Windows no longer lists: a path is non-packaged, anything else
  // a package family name.
  for (const ProgramChoice& c : settings.choices)
    addSeen({c.key, c.key.find(L'\\') == std::wstring::npos});
  return out;
}

}  // namespace tovik
