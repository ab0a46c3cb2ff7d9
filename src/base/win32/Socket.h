#pragma once
// A Winsock socket that closes itself, once: move-only, as CHandle, so a record that moves
// between slots never closes its socket twice.
#include <winsock2.h>

#include <utility>

namespace tovik {

class CSocket {
 public:
  CSocket() = default;
  explicit CSocket(SOCKET s) : m_s(s) {}
  ~CSocket() { Reset(); }
  CSocket(CSocket&& other) noexcept : m_s(std::exchange(other.m_s, INVALID_SOCKET)) {}
  CSocket& operator=(CSocket&& other) noexcept {
    if (this != &other) {
      Reset();
      m_s = std::exchange(other.m_s, INVALID_SOCKET);
    }
    return *this;
  }
  CSocket(const CSocket&) = delete;
  CSocket& operator=(const CSocket&) = delete;

  SOCKET Get() const { return m_s; }
  explicit operator bool() const { return m_s != INVALID_SOCKET; }
  // Closes the socket held (if any) and holds `s` instead.
  void Reset(SOCKET s = INVALID_SOCKET) {
    if (m_s != INVALID_SOCKET) closesocket(m_s);
    m_s = s;
  }

 private:
  SOCKET m_s = INVALID_SOCKET;
};

}  // namespace tovik
