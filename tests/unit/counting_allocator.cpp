// Global operator new and delete for the unit-test program: plain malloc and free, plus a
// count while armed. Under AddressSanitizer the memory checks still apply (it watches
// malloc); only its new/delete mismatch check is given up.
#include "counting_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<int> g_armed{0};
std::atomic<std::uint64_t> g_count{0};

void* Allocate(std::size_t size) {
  if (g_armed.load(std::memory_order_relaxed) > 0) g_count.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

void* operator new(std::size_t size) {
  void* p = Allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace tovik_test {

CountAllocations::CountAllocations() {
  g_armed.fetch_add(1);
  m_start = g_count.load();
}

CountAllocations::~CountAllocations() { g_armed.fetch_sub(1); }

std::uint64_t CountAllocations::Count() const { return g_count.load() - m_start; }

}  // namespace tovik_test
