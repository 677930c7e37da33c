#pragma once
// Giving the heap's free memory back to the system. By default glibc raises
// its threshold for serving an allocation from a mapping of its own to the
// largest block freed so far (up to 32 MiB), and keeps twice that free on
// top of every thread's arena: after a large request (a settings post of
// 10 MB) and what reading it made, every thread that handled it would keep
// as much for good. It also keeps the memory that many short-lived smaller
// allocations were freed from (after a flood of long peer messages, as much
// as they ever held at once) and gives it back only when asked (malloc_trim).

#include <atomic>
#include <cstddef>

#include "brivane/app/bus/queue.hpp"

namespace brivane::actors::web::heap {

// An allocation of this size or more gets a mapping of its own, given back
// as it is freed; a thread's arena keeps at most twice this free on its top.
inline constexpr std::size_t kLargeAllocation = 1024 * 1024;

// Fixes glibc's thresholds at kLargeAllocation and twice that, for the
// whole process; once, at the first call. A server that takes large
// request bodies calls it before it listens.
void keep_large_allocations_apart();

// How much must have come and gone between two give-backs: a bus bound of
// peers' messages.
inline constexpr std::size_t kPassedBytes = bus::kBusBytes;

namespace detail {
std::atomic<std::size_t>& passed();
void give_back();
}  // namespace detail

// Counts `bytes` of large allocations that have come and gone. Once
// kPassedBytes of them have passed since the heap was last given back and
// `idle()` says that nothing of that weight is held at the moment, gives the
// heap's free memory back; at most once per kPassedBytes.
template <class Idle>
void passed(std::size_t bytes, Idle&& idle) {
  auto& total = detail::passed();
  if (total.fetch_add(bytes, std::memory_order_relaxed) + bytes < kPassedBytes || !idle()) return;
  if (total.exchange(0, std::memory_order_relaxed) < kPassedBytes) return;
  detail::give_back();
}

inline void passed(std::size_t bytes) {
  passed(bytes, [] { return true; });
}

}  // namespace brivane::actors::web::heap
