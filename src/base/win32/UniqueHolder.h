#pragma once
// One owner of a system resource that is given back exactly once: move-only, so no copy
// can close it twice. `Traits` names the value type, its "nothing held" value, how a value
// is taken in (several "nothing" values may become one) and how it is given back.
#include <utility>

namespace tovik {

template <class Traits>
class CUniqueHolder {
 public:
  using Value = typename Traits::Value;

  CUniqueHolder() = default;
  explicit CUniqueHolder(Value v) : m_v(Traits::Adopt(v)) {}
  ~CUniqueHolder() { Reset(); }
  CUniqueHolder(CUniqueHolder&& other) noexcept : m_v(std::exchange(other.m_v, Traits::kEmpty)) {}
  CUniqueHolder& operator=(CUniqueHolder&& other) noexcept {
    if (this != &other) {
      Reset();
      m_v = std::exchange(other.m_v, Traits::kEmpty);
    }
    return *this;
  }
  CUniqueHolder(const CUniqueHolder&) = delete;
  CUniqueHolder& operator=(const CUniqueHolder&) = delete;

  Value Get() const { return m_v; }
  explicit operator bool() const { return m_v != Traits::kEmpty; }
  // Gives back what is held (if anything) and holds `v` instead.
  void Reset(Value v = Traits::kEmpty) {
    if (m_v != Traits::kEmpty) Traits::Close(m_v);
    m_v = Traits::Adopt(v);
  }

 private:
  Value m_v = Traits::kEmpty;
};

}  // namespace tovik
