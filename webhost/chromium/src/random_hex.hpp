#pragma once
// Names and keys that no page can guess: bytes of the system's random
// source as lower-case hexadecimal digits.

#include <skelder/rand.hpp>

#include <cstdlib>
#include <string>
#include <vector>

namespace qrl::cdp {

inline std::string RandomHex(std::size_t bytes) {
  std::vector<unsigned char> random(bytes);
  if (!skelder::rand::os_random(random.data(), random.size())) std::abort();  // no random source: nothing is safe
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes * 2);
  for (unsigned char b : random) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 15]);
  }
  return text;
}

}  // namespace qrl::cdp
