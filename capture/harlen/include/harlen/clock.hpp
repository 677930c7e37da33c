#pragma once
// The monotonic clock of every capture, recording and clip time.

#include <chrono>
#include <cstdint>

namespace harlen::clock {

// Nanoseconds of the monotonic counter; 0 when it cannot be read.
std::uint64_t now_ns();

// A span as a count of nanoseconds, saturating; negative spans count as 0.
inline std::uint64_t span_ns(std::chrono::nanoseconds d) {
  return d.count() < 0 ? 0 : static_cast<std::uint64_t>(d.count());
}

// Saturating instant arithmetic.
inline std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
inline std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

}  // namespace harlen::clock
