#pragma once
// Small text helpers of the library.

#include <cctype>
#include <string_view>

namespace quenby::text {

// Equal ignoring the case of ASCII letters.
inline bool equals_ascii_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace quenby::text
