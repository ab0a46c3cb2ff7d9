/*
 * Keeps every setting in a field and moves the fields to and from one key of the key store.
 * ForEachValue is the single table of value names and fields. Load runs the Loader over it: a
 * missing or unfitting value takes the field's current value, which is written back. Load then
 * resets numbers outside their ranges to their defaults. Save runs the Saver over the same table.
 * The constructor calls SetDefaults first, so the fields already hold the defaults that Load falls
 * back on. Number and Text read fields by value name through the table, and the autostart pair
 * acts on the Run key.
 */
#include "settings/GeneralProfile.h"

#include <cstring>
#include <cwchar>
#include <type_traits>

#include "base/Product.h"
#include "base/Text.h"
#include "history/Retention.h"
#include "settings/MemoryKeyStore.h"

namespace tovik {
namespace {

// Buffers of the read primitives; a value that does not fit is rewritten.
constexpr std::size_t kByteCapacity = 1;
// A dword value must be exactly these four bytes.
constexpr std::size_t kDwordCapacity = 4;
// Texts of 260 UTF-16 units or more are rejected as too long, NUL excluded.
constexpr std::size_t kMaxTextChars = 260;  // including the terminating NUL

// The values each number can take. A stored value outside them (edited by hand, written by
// another version, 0xFFFFFFFF meant as "for ever") is read as its default, never brought to
// the nearest end: for "keepdays" that end is one day, and retention would act on it at
// start-up before anyone could see the value.
struct NumberRange {
  const wchar_t* name;
  int min, max;
};
// Only numbers are listed here; texts have no range. Every byte and dword field of ForEachValue
// needs an entry, or Load resets it to its default on every start.
constexpr NumberRange kNumberRanges[] = {
    {L"autostart", 0, 1},     {L"notifycov", 0, 1},   {L"notifyfinish", 0, 1},   {L"notifyhistory", 0, 1},
    {L"starthide", 0, 1},     {L"topmost", 0, 1},     {L"sticksky", 0, 1},       {L"rectype", 0, 1},
    {L"recside", 0, 2},       {L"amode", 0, 2},       {L"abitrate", 0, 5},       {L"asample", 0, 3},
    {L"aformat", 0, 1},       {L"obitrate", 0, 3},
    {L"capf", 0, 1},          {L"chatreply", 0, 1},   {L"onlinereply", 0, 1},    {L"notonlinereply", 0, 1},
    {L"deleteold", 0, 1},     {L"keepdays", kKeepDaysMin, kKeepDaysMax}, {L"updatecheck", 0, 1},
};

// A linear search by exact, case-sensitive name; an unlisted name counts as out of range.
bool InRange(const wchar_t* name, std::int64_t value) {
  for (const NumberRange& r : kNumberRanges)
    if (std::wcscmp(r.name, name) == 0) return value >= r.min && value <= r.max;
  return false;  // a number without a range is a mistake here, caught by the tests
}

std::vector<std::uint8_t> EncodeString(const std::wstring& value) {
  std::u16string u = WideToUtf16(value);
  u.push_back(u'\0');
  // Two bytes per UTF-16 unit, low byte first, terminating NUL included: L"ab" becomes 61 00 62 00
  // 00 00.
  std::vector<std::uint8_t> bytes(u.size() * 2);
  for (size_t i = 0; i < u.size(); ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(u[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(u[i] >> 8);
  }
  return bytes;
}

std::wstring DecodeString(const std::vector<std::uint8_t>& bytes) {
  std::u16string u;
  // An odd last byte is ignored.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (c == 0) break;  // the text ends at its first NUL, stored or not
    u.push_back(c);
  }
  return Utf16ToWide(u);
}

}  // namespace

std::uint8_t CProfileBase::ReadByteValue(const std::wstring& key, const std::wstring& name, std::uint8_t def) {
  std::vector<std::uint8_t> data;
  // The value must be exactly one byte, and its stored type is not checked. Otherwise `def` is
  // written back and returned.
  if (m_store.OpenKey(key) && m_store.QueryValue(key, name, kByteCapacity, data) && data.size() == kByteCapacity)
    return data[0];
  WriteByteValue(key, name, def);
  return def;
}

std::int32_t CProfileBase::ReadDwordValue(const std::wstring& key, const std::wstring& name, std::int32_t def) {
  std::vector<std::uint8_t> data;
  if (m_store.OpenKey(key) && m_store.QueryValue(key, name, kDwordCapacity, data) && data.size() == kDwordCapacity) {
    std::uint32_t v = 0;
    // Assembles the value little-endian: bytes 5A 00 00 00 give 90, and FF FF FF FF gives -1 after
    // the cast.
    for (int i = 3; i >= 0; --i) v = (v << 8) | data[i];
    return static_cast<std::int32_t>(v);
  }
  WriteDwordValue(key, name, def);
  return def;
}

std::wstring CProfileBase::ReadStringValue(const std::wstring& key, const std::wstring& name, const std::wstring& def) {
  std::vector<std::uint8_t> data;
  // The read asks for up to 520 bytes, 260 UTF-16 units.
  if (m_store.OpenKey(key) && m_store.QueryValue(key, name, kMaxTextChars * 2, data)) {
    std::wstring text = DecodeString(data);
    // 260 characters with no room for the NUL do not fit the buffer either.
    if (WideToUtf16(text).size() < kMaxTextChars) return text;
  }
  WriteStringValue(key, name, def);
  return def;
}

void CProfileBase::WriteByteValue(const std::wstring& key, const std::wstring& name, std::uint8_t value) {
  // The key is created when it cannot be opened; a failed open, create or write is not reported.
  if (m_store.OpenKey(key) || m_store.CreateKey(key)) m_store.SetValue(key, name, ValueType::Binary, {value});
}

void CProfileBase::WriteDwordValue(const std::wstring& key, const std::wstring& name, std::int32_t value) {
  // The unsigned copy makes the shifts well defined for negative values: -1 is stored as FF FF FF
  // FF.
  const auto u = static_cast<std::uint32_t>(value);
  std::vector<std::uint8_t> data{static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
                                 static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
  if (m_store.OpenKey(key) || m_store.CreateKey(key)) m_store.SetValue(key, name, ValueType::Dword, data);
}

void CProfileBase::WriteStringValue(const std::wstring& key, const std::wstring& name, const std::wstring& value) {
  if (m_store.OpenKey(key) || m_store.CreateKey(key)) m_store.SetValue(key, name, ValueType::String, EncodeString(value));
}

CGeneralProfile::CGeneralProfile(IKeyStore& store, ProfileEnvironment env)
    : CProfileBase(store), m_env(std::move(env)), m_key(m_root + L"config") {
  SetDefaults();
}

template <typename Visitor>
void CGeneralProfile::ForEachValue(Visitor&& v) {
  // The order of these calls is the order of reading, writing and ValueNames; the field's type
  // chooses the byte, dword or text primitive.
  v(L"autostart", autostart);
  v(L"notifycov", notifycov);
  v(L"notifyfinish", notifyfinish);
  v(L"notifyhistory", notifyhistory);
  v(L"position", position);
  v(L"hispos", hispos);
  v(L"starthide", starthide);
  v(L"topmost", topmost);
  v(L"sticksky", sticksky);
  v(L"rectype", rectype);
  v(L"recside", recside);
  v(L"sfolder", sfolder);
  v(L"amode", amode);
  v(L"abitrate", abitrate);
  v(L"asample", asample);
  v(L"aformat", aformat);
  v(L"obitrate", obitrate);
  v(L"capf", capf);
  v(L"chatreply", chatreply);
  v(L"onlinereply", onlinereply);
  v(L"notonlinereply", notonlinereply);
  v(L"replytxt", replytxt);
  v(L"defmic", defmic);
  v(L"defspk", defspk);
  v(L"defmicID", defmicID);
  v(L"defspkID", defspkID);
  v(L"deleteold", deleteold);
  v(L"keepdays", keepdays);
  v(L"updatecheck", updatecheck);
}

namespace {
struct Loader {
  CProfileBase& p;
  const std::wstring& key;
  // The field's current value serves as the default, so a failed read keeps it and writes it to
  // the store.
  void operator()(const wchar_t* name, CSharedNumber<std::uint8_t>& f) { f = p.ReadByteValue(key, name, f); }
  void operator()(const wchar_t* name, CSharedNumber<std::int32_t>& f) { f = p.ReadDwordValue(key, name, f); }
  void operator()(const wchar_t* name, CSharedText& f) { f = p.ReadStringValue(key, name, f.Get()); }
};
struct Saver {
  CProfileBase& p;
  const std::wstring& key;
  void operator()(const wchar_t* name, CSharedNumber<std::uint8_t>& f) { p.WriteByteValue(key, name, f); }
  void operator()(const wchar_t* name, CSharedNumber<std::int32_t>& f) { p.WriteDwordValue(key, name, f); }
  void operator()(const wchar_t* name, CSharedText& f) { p.WriteStringValue(key, name, f.Get()); }
};
}  // namespace

std::optional<int> CGeneralProfile::Number(const std::wstring& name) const {
  std::optional<int> out;
  // The cast only lets the non-const ForEachValue be reused; the lambda only reads the fields.
  // Text fields are skipped, so a text's name gives nullopt, and every match is widened to int.
  const_cast<CGeneralProfile*>(this)->ForEachValue([&](const wchar_t* n, auto& field) {
    using T = std::decay_t<decltype(field)>;
    if constexpr (!std::is_same_v<T, CSharedText>)
      if (name == n) out = static_cast<int>(field.Get());
  });
  return out;
}

std::optional<std::wstring> CGeneralProfile::Text(const std::wstring& name) const {
  std::optional<std::wstring> out;
  const_cast<CGeneralProfile*>(this)->ForEachValue([&](const wchar_t* n, auto& field) {
    using T = std::decay_t<decltype(field)>;
    if constexpr (std::is_same_v<T, CSharedText>)
      if (name == n) out = field.Get();
  });
  return out;
}

std::vector<std::wstring> CGeneralProfile::ValueNames() {
  CMemoryKeyStore store;
  // A throwaway profile over an in-memory store leaves the real store untouched; its empty
  // environment makes SetDefaults skip the documents folder and the version check.
  CGeneralProfile profile(store, ProfileEnvironment{});
  std::vector<std::wstring> names;
  profile.ForEachValue([&](const wchar_t* name, auto&) { names.emplace_back(name); });
  return names;
}

bool CGeneralProfile::Load() {
  ForEachValue(Loader{*this, m_key});
  // Its constructor only applies the defaults and reads nothing from the store, so it holds pure
  // defaults for the same environment.
  const CGeneralProfile defaults(m_store, m_env);
  bool keepDaysOutOfRange = false;
  ForEachValue([&](const wchar_t* name, auto& field) {
    using T = std::decay_t<decltype(field)>;
    if constexpr (!std::is_same_v<T, CSharedText>) {
      if (InRange(name, static_cast<std::int64_t>(field.Get()))) return;
      // The dereference depends on every number field appearing in ForEachValue, which Number
      // searches. The replacement is made in memory only: this Load does not write it to the
      // store.
      field = static_cast<decltype(field.Get())>(*defaults.Number(name));
      if (std::wcscmp(name, L"keepdays") == 0) keepDaysOutOfRange = true;
    }
  });
  // A number of days that cannot be read does not say how long to keep recordings: none
  // are deleted until the user sets it again.
  if (keepDaysOutOfRange) deleteold = 0;
  return true;
}

bool CGeneralProfile::Save() {
  // Write failures are not reported, so the result is always true.
  ForEachValue(Saver{*this, m_key});
  return true;
}

bool CGeneralProfile::SetDefaults() {
  autostart = 1;
  notifycov = 1;
  notifyfinish = 1;
  notifyhistory = 1;
  position.clear();
  hispos.clear();
  starthide = 0;
  topmost = 0;
  sticksky = 0;
  rectype = 1;
  recside = 0;
  sfolder.clear();
  // Without a documents function, sfolder stays empty.
  if (m_env.documentsFolder) sfolder = RecordingFolderFor(m_env.documentsFolder());
  amode = 1;
  abitrate = 1;
  asample = 1;
  aformat = 0;
  obitrate = 1;
  // Only a known major version of 5 or lower gives 0; a missing version function gives 1.
  capf = (m_env.osMajorVersion && m_env.osMajorVersion() <= 5) ? 0 : 1;
  chatreply = 1;
  onlinereply = 0;
  notonlinereply = 1;
  replytxt = kDefaultChatReply;
  defmic.clear();
  defspk.clear();
  defmicID.clear();
  defspkID.clear();
  deleteold = 0;
  keepdays = kKeepDaysDefault;
  updatecheck = 1;
  return true;
}

int CGeneralProfile::EnableAutoStart() {
  // The Run key is only opened, never created; without it the result is 0.
  if (!m_store.OpenKey(kRunKey)) return 0;
  // An existing entry is never rewritten, even when it names another path.
  if (m_store.ValueExists(kRunKey, kRunValue)) return 1;
  std::wstring path = m_env.executablePath ? m_env.executablePath() : std::wstring();
  if (path.empty()) return 0;
  // The path is cut to 520 characters before it is quoted.
  if (path.size() > 520) path.resize(520);
  const std::wstring command = L"\"" + path + L"\"";
  return m_store.SetValue(kRunKey, kRunValue, ValueType::String, EncodeString(command)) ? 1 : 0;
}

int CGeneralProfile::DisableAutoStart() {
  if (!m_store.OpenKey(kRunKey)) return 0;
  // Returns 1 only when the value was deleted; a missing key or a failed delete gives 0.
  return m_store.DeleteValue(kRunKey, kRunValue) ? 1 : 0;
}

}  // namespace tovik
