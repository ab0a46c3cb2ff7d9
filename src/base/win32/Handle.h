#pragma once
// A kernel handle that closes itself, once: move-only, so no copy can close it twice.
// Both null and INVALID_HANDLE_VALUE mean "no handle" (functions differ in which they
// return on failure).
#include <windows.h>

#include <utility>

namespace tovik {

class CHandle {
 public:
  CHandle() = default;
  explicit CHandle(HANDLE h) : m_h(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~CHandle() { Reset(); }
  CHandle(CHandle&& other) noexcept : m_h(std::exchange(other.m_h, nullptr)) {}
  CHandle& operator=(CHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      m_h = std::exchange(other.m_h, nullptr);
    }
    return *this;
  }
  CHandle(const CHandle&) = delete;
  CHandle& operator=(const CHandle&) = delete;

  HANDLE Get() const { return m_h; }
  explicit operator bool() const { return m_h != nullptr; }
  // Closes the handle held (if any) and holds `h` instead.
  void Reset(HANDLE h = nullptr) {
    if (m_h) CloseHandle(m_h);
    m_h = h == INVALID_HANDLE_VALUE ? nullptr : h;
  }

 private:
  HANDLE m_h = nullptr;
};

}  // namespace tovik
