#pragma once
// A loaded library that frees itself, once: move-only, like CHandle, so no copy can free it
// twice. Null means "no library".
#include <windows.h>

#include "base/win32/UniqueHolder.h"

namespace tovik {

struct ModuleTraits {
  using Value = HMODULE;
  static constexpr HMODULE kEmpty = nullptr;
  static HMODULE Adopt(HMODULE m) { return m; }
  static void Close(HMODULE m) { FreeLibrary(m); }
};

class CModule : public CUniqueHolder<ModuleTraits> {
 public:
  using CUniqueHolder::CUniqueHolder;
  // The entry point `name` as a function pointer of type Fn; null without a library or entry.
  template <typename Fn>
  Fn Find(const char* name) const {
    return *this ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(Get(), name))) : nullptr;
  }
};

}  // namespace tovik
