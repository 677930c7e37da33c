#pragma once
// One relative motion report of a trackball or mouse.

#include <cmath>
#include <cstdint>

namespace rolvast {

struct Sample {
  std::uint64_t t_us = 0;  // microseconds on the input's own clock
  std::int32_t dx = 0;     // counts, to the right
  std::int32_t dy = 0;     // counts, downwards (towards the golfer)

  // The length of (dx, dy).
  double counts() const { return std::hypot(static_cast<double>(dx), static_cast<double>(dy)); }
  bool operator==(const Sample&) const = default;
};

}  // namespace rolvast
