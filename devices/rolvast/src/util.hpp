#pragma once
// Small helpers shared by the library's sources.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "skelder/utf8.hpp"

namespace rolvast::util {

inline std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

inline bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = skelder::utf8::sequence_length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace rolvast::util
