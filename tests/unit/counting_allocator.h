#pragma once
// The unit tests replace the global operator new and delete with versions that count every
// allocation made, on any thread, while a CountAllocations is alive. The steady-state audio
// tests use it to hold the promise that a frame allocates nothing once warmed up.
#include <cstdint>

namespace tovik_test {

class CountAllocations {
 public:
  CountAllocations();
  ~CountAllocations();
  CountAllocations(const CountAllocations&) = delete;
  CountAllocations& operator=(const CountAllocations&) = delete;

  // Allocations since construction (all threads).
  std::uint64_t Count() const;

 private:
  std::uint64_t m_start;
};

}  // namespace tovik_test
