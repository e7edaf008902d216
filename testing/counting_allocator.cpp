/*
 * Replaces the global operator new and delete with malloc and free and counts the calls to new, so
 * the difference between two readings of allocationCount() gives the allocations made in between,
 * by all threads.
 */
#include "testing/counting_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};
}

namespace testing_support {
long allocationCount() noexcept { return allocations.load(std::memory_order_relaxed); }
}  // namespace testing_support

__attribute__((noinline)) void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like running out of memory, so at least one byte
  // is requested.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Forwards to the single-object form, which does the counting, so an array counts once.
__attribute__((noinline)) void* operator new[](std::size_t size) { return operator new(size); }
// Kept out of line: inlined into library code, they trip GCC's new/free pairing check.
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
