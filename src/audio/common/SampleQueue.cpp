/*
 * A byte ring behind one mutex. Put copies in at m_write and Get copies out at m_read, each
 * splitting its copy in two when it runs past the ring's end, while m_count keeps the bytes held.
 * When Get drains the queue, both positions go back to zero, so the next block is stored in one
 * piece from the front. Reset and Resize change the same state without taking the lock.
 */
#include "audio/common/SampleQueue.h"

#include <cstring>
#include <new>

#include "base/Debug.h"

namespace tovik {

CSampleQueue::CSampleQueue() {
  // On a failed allocation the queue keeps capacity 0: every Put of one byte or more then fails
  // its room check, and Get finds nothing.
  m_storage = new (std::nothrow) unsigned char[kDefaultCapacity];
  if (m_storage != nullptr) {
    m_capacity = kDefaultCapacity;
    std::memset(m_storage, 0, static_cast<std::size_t>(m_capacity));
  }
}

CSampleQueue::~CSampleQueue() { delete[] m_storage; }

bool CSampleQueue::Put(const void* data, std::size_t length) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_full) return false;
  const std::size_t capacity = static_cast<std::size_t>(m_capacity);
  const std::size_t count = static_cast<std::size_t>(m_count);
  // Free room is capacity minus count; e.g. an 882000-byte ring holding 881900 bytes refuses a
  // 320-byte put whole instead of storing 100 of its bytes.
  if (length > capacity - count) return false;
  // An empty put succeeds before the null check, so a zero-length call with null data returns
  // true.
  if (length == 0) return true;
  if (data == nullptr) return false;

  const auto* src = static_cast<const unsigned char*>(data);
  const std::size_t write = static_cast<std::size_t>(m_write);
  if (write + length <= capacity) {
    std::memcpy(m_storage + write, src, length);
  } else {
    // The write wraps. Both checks are diagnostics for a ring whose positions went wrong;
    // the capacity check above already guarantees the bytes fit.
    const long long used = static_cast<long long>(m_write) - m_read;
    if (used + static_cast<long long>(length) > m_capacity) {
      DebugOutput(L"Queue do not have enough space!");
      return false;
    }
    // The first part fills up to the ring's end and the rest lands at the front; e.g. capacity
    // 1000, write 900, length 320: 100 bytes at 900, 220 at 0, next write 220.
    const std::size_t first = capacity - write;
    const std::size_t second = length - first;
    if (first != 0) std::memcpy(m_storage + write, src, first);
    std::memcpy(m_storage, src + first, second);
    if (second > static_cast<std::size_t>(m_read)) DebugOutput(L"Queue do not have space!");
  }
  std::size_t next = write + length;
  // A write ending on the ring's last byte gives next == capacity, which maps to 0.
  if (next >= capacity) next %= capacity;
  m_write = static_cast<std::int32_t>(next);
  m_count = static_cast<std::int32_t>(count + length);
  // Once full, the flag alone refuses later puts until a Get clears it.
  if (m_count >= m_capacity) m_full = true;
  m_empty = false;
  return true;
}

bool CSampleQueue::Get(void* destination, std::size_t length) {
  std::lock_guard<std::mutex> guard(m_lock);
  const std::size_t count = static_cast<std::size_t>(m_count);
  // A request for more than is held fails outright; nothing is copied.
  if (length == 0 || count == 0 || length > count || destination == nullptr) return false;

  auto* dst = static_cast<unsigned char*>(destination);
  const std::size_t capacity = static_cast<std::size_t>(m_capacity);
  const std::size_t read = static_cast<std::size_t>(m_read);
  if (read + length <= capacity) {
    std::memcpy(dst, m_storage + read, length);
  } else {
    const std::size_t first = capacity - read;
    std::memcpy(dst, m_storage + read, first);
    std::memcpy(dst + first, m_storage, length - first);
  }
  std::size_t next = read + length;
  if (next >= capacity) next %= capacity;
  m_read = static_cast<std::int32_t>(next);
  m_count = static_cast<std::int32_t>(count - length);
  if (m_count <= 0) {
    // Drained: start again at the front of the ring.
    m_count = 0;
    m_read = 0;
    m_write = 0;
    m_empty = true;
  }
  // A successful Get took at least one byte, so the ring is no longer full.
  if (m_count < m_capacity) m_full = false;
  return true;
}

std::int32_t CSampleQueue::Count() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_count;
}

bool CSampleQueue::IsEmpty() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_empty;
}

bool CSampleQueue::IsFull() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_full;
}

void CSampleQueue::Reset() {
  m_empty = true;
  m_full = false;
  m_count = 0;
  m_read = 0;
  m_write = 0;
  // Zero-fills the ring, so the bytes held before cannot be read back.
  if (m_storage != nullptr) std::memset(m_storage, 0, static_cast<std::size_t>(m_capacity));
}

bool CSampleQueue::Resize(std::int32_t capacity) {
  delete[] m_storage;
  m_storage = nullptr;
  m_capacity = 0;
  if (capacity > 0) {
    m_storage = new (std::nothrow) unsigned char[static_cast<std::size_t>(capacity)];
    if (m_storage != nullptr) m_capacity = capacity;
  }
  Reset();
  return m_storage != nullptr;
}

void CSampleQueue::SetName(const std::wstring& name) {
  // Keeps at most kMaxNameLength (259) characters; a shorter name is kept whole.
  m_name = name.substr(0, kMaxNameLength);
}

}  // namespace tovik
