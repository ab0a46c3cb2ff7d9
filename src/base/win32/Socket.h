#pragma once
// A Winsock socket that closes itself, once: move-only, as CHandle, so a record that moves
// between slots never closes its socket twice.
#include <winsock2.h>

#include "base/win32/UniqueHolder.h"

namespace tovik {

struct SocketTraits {
  using Value = SOCKET;
  static constexpr SOCKET kEmpty = INVALID_SOCKET;
  static SOCKET Adopt(SOCKET s) { return s; }
  static void Close(SOCKET s) { closesocket(s); }
};

using CSocket = CUniqueHolder<SocketTraits>;

}  // namespace tovik
