#pragma once
// A kernel handle that closes itself, once: move-only, so no copy can close it twice.
// Both null and INVALID_HANDLE_VALUE mean "no handle" (functions differ in which they
// return on failure).
#include <windows.h>

#include "base/win32/UniqueHolder.h"

namespace tovik {

struct KernelHandleTraits {
  using Value = HANDLE;
  static constexpr HANDLE kEmpty = nullptr;
  static HANDLE Adopt(HANDLE h) { return h == INVALID_HANDLE_VALUE ? nullptr : h; }
  static void Close(HANDLE h) { CloseHandle(h); }
};

using CHandle = CUniqueHolder<KernelHandleTraits>;

}  // namespace tovik
