#include "brivane/app/actors/web/heap.hpp"

#include <malloc.h>

#include <mutex>

namespace brivane::actors::web::heap {

void keep_large_allocations_apart() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Setting them also turns glibc's raising of them off.
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeAllocation));
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kLargeAllocation));
  });
}

namespace detail {

std::atomic<std::size_t>& passed() {
  static std::atomic<std::size_t> total{0};
  return total;
}

void give_back() { ::malloc_trim(0); }

}  // namespace detail

}  // namespace brivane::actors::web::heap
