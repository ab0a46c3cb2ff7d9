#pragma once
// The one in-memory record of every user setting, with its persistent copy under
// HKEY_CURRENT_USER\software\Velmora\config. Fields carry the names of their values.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/KeyStore.h"
#include "settings/SharedValue.h"

namespace tovik {

// What the defaults and the autostart entry need to know about the machine.
struct ProfileEnvironment {
  std::function<std::wstring()> documentsFolder;  // empty when the shell has none
  std::function<int()> osMajorVersion;
  std::function<std::wstring()> executablePath;
};

class CProfileBase {
 public:
  explicit CProfileBase(IKeyStore& store) : m_store(store) {}
  virtual ~CProfileBase() = default;
  virtual bool Save() = 0;
  virtual bool Load() = 0;
  virtual bool SetDefaults() = 0;

  // Typed primitives: each opens the key, acts and lets go of it again.
  std::uint8_t ReadByteValue(const std::wstring& key, const std::wstring& name, std::uint8_t def);
  std::int32_t ReadDwordValue(const std::wstring& key, const std::wstring& name, std::int32_t def);
  std::wstring ReadStringValue(const std::wstring& key, const std::wstring& name, const std::wstring& def);
  void WriteByteValue(const std::wstring& key, const std::wstring& name, std::uint8_t value);
  void WriteDwordValue(const std::wstring& key, const std::wstring& name, std::int32_t value);
  void WriteStringValue(const std::wstring& key, const std::wstring& name, const std::wstring& value);

 protected:
  IKeyStore& m_store;
  const std::wstring m_root = L"software\\Velmora\\";
};

class CGeneralProfile : public CProfileBase {
 public:
  static constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  static constexpr const wchar_t* kRunValue = L"Velmora";

  CGeneralProfile(IKeyStore& store, ProfileEnvironment env);


  bool Save() override;
  bool Load() override;
  bool SetDefaults() override;
  int EnableAutoStart();
  int DisableAutoStart();

  const std::wstring& KeyPath() const { return m_key; }

  // A setting by its value name, for code that reads settings through a narrow port:
  // flags and numbers as numbers, texts as texts; nullopt for an unknown name.
  std::optional<int> Number(const std::wstring& name) const;
  std::optional<std::wstring> Text(const std::wstring& name) const;

  // Fields are read from other threads too: numbers are atomic, texts copied under a lock.
  CSharedNumber<std::uint8_t> autostart{1};
  CSharedNumber<std::uint8_t> notifycov{1};
  CSharedNumber<std::uint8_t> notifyfinish{1};
  CSharedNumber<std::uint8_t> notifyhistory{1};
  CSharedText position;
  CSharedText hispos;
  CSharedNumber<std::uint8_t> starthide{0};
  CSharedNumber<std::uint8_t> topmost{0};
  CSharedNumber<std::uint8_t> sticksky{0};
  CSharedNumber<std::uint8_t> rectype{1};
  CSharedNumber<std::int32_t> recside{0};
  CSharedText sfolder;
  CSharedNumber<std::int32_t> amode{1};
  CSharedNumber<std::int32_t> abitrate{1};
  CSharedNumber<std::int32_t> asample{1};
  // The recording format: 0 MP3 (amode, abitrate, asample), 1 Opus in Ogg (amode, obitrate:
  // 24, 32, 48 or 64 kbit/s).
  CSharedNumber<std::int32_t> aformat{0};
  CSharedNumber<std::int32_t> obitrate{1};
  CSharedNumber<std::int32_t> capf{1};
  CSharedNumber<std::uint8_t> chatreply{1};
  CSharedNumber<std::uint8_t> onlinereply{0};
  CSharedNumber<std::uint8_t> notonlinereply{1};
  CSharedText replytxt;
  CSharedText defmic;
  CSharedText defspk;
  CSharedText defmicID;
  CSharedText defspkID;
  // "Delete recordings older than N days": off by default; N from 1 to 3650.
  CSharedNumber<std::uint8_t> deleteold{0};
  static constexpr std::int32_t kKeepDaysDefault = 90;
  CSharedNumber<std::int32_t> keepdays{kKeepDaysDefault};
  // "Check for updates at start-up": on by default.
  CSharedNumber<std::uint8_t> updatecheck{1};

  // Every value name of the key, in the order they are read and written.
  static std::vector<std::wstring> ValueNames();

 private:
  // One table drives Load and Save so the order and the kinds cannot drift apart.
  template <typename Visitor>
  void ForEachValue(Visitor&& v);

  ProfileEnvironment m_env;
  std::wstring m_key;
};

}  // namespace tovik
