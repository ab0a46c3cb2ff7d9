#pragma once
// A loaded library that frees itself, once: move-only, like CHandle, so no copy can free it
// twice. Null means "no library".
#include <windows.h>

#include <utility>

namespace tovik {

class CModule {
 public:
  CModule() = default;
  explicit CModule(HMODULE m) : m_m(m) {}
  ~CModule() { Reset(); }
  CModule(CModule&& other) noexcept : m_m(std::exchange(other.m_m, nullptr)) {}
  CModule& operator=(CModule&& other) noexcept {
    if (this != &other) {
      Reset();
      m_m = std::exchange(other.m_m, nullptr);
    }
    return *this;
  }
  CModule(const CModule&) = delete;
  CModule& operator=(const CModule&) = delete;

  HMODULE Get() const { return m_m; }
  explicit operator bool() const { return m_m != nullptr; }
  // The entry point `name` as a function pointer of type Fn; null without a library or entry.
  template <typename Fn>
  Fn Find(const char* name) const {
    return m_m ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m_m, name))) : nullptr;
  }
  // Frees the library held (if any) and holds `m` instead.
  void Reset(HMODULE m = nullptr) {
    if (m_m) FreeLibrary(m_m);
    m_m = m;
  }

 private:
  HMODULE m_m = nullptr;
};

}  // namespace tovik
