#pragma once
// Memory a COM call hands back for the caller to free with CoTaskMemFree (a mix format, an
// endpoint's id, a shell item list): freed once, when the holder goes; it cannot be copied.
#include <objbase.h>

namespace tovik {

template <class T>
class CCoTaskMem {
 public:
  CCoTaskMem() = default;
  explicit CCoTaskMem(T* p) : m_p(p) {}
  ~CCoTaskMem() { Reset(); }
  CCoTaskMem(const CCoTaskMem&) = delete;
  CCoTaskMem& operator=(const CCoTaskMem&) = delete;

  T* Get() const { return m_p; }
  T* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  // For the out-parameter of the call that allocates; frees what was held.
  T** Put() {
    Reset();
    return &m_p;
  }
  void Reset() {
    CoTaskMemFree(m_p);  // nothing for null
    m_p = nullptr;
  }

 private:
  T* m_p = nullptr;
};

}  // namespace tovik
