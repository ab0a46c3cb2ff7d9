#pragma once
// Setting fields that other threads read while the UI thread writes them (capture and
// receive threads read "capf", "recside" and "amode"; the options dialog writes at any
// click). Numbers are atomic words; texts are copied out under a lock, never referenced.
#include <atomic>
#include <mutex>
#include <string>

namespace tovik {

template <typename T>
class CSharedNumber {
 public:
  CSharedNumber(T value = T{}) : m_value(value) {}
  CSharedNumber(const CSharedNumber&) = delete;
  CSharedNumber& operator=(const CSharedNumber&) = delete;

  operator T() const { return m_value.load(std::memory_order_relaxed); }
  T Get() const { return m_value.load(std::memory_order_relaxed); }
  CSharedNumber& operator=(T value) {
    m_value.store(value, std::memory_order_relaxed);
    return *this;
  }

 private:
  std::atomic<T> m_value;
};

class CSharedText {
 public:
  CSharedText() = default;
  CSharedText(const CSharedText&) = delete;
  CSharedText& operator=(const CSharedText&) = delete;

  std::wstring Get() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_value;
  }
  operator std::wstring() const { return Get(); }
  CSharedText& operator=(std::wstring value) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_value.swap(value);
    return *this;
  }
  void clear() { *this = std::wstring(); }
  bool empty() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_value.empty();
  }
  bool operator==(const std::wstring& other) const { return Get() == other; }

 private:
  mutable std::mutex m_lock;
  std::wstring m_value;
};

}  // namespace tovik
