#pragma once
// Small helpers shared by the library's sources.

#include <cstdint>
#include <limits>

namespace rolvast::util {

inline std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace rolvast::util
