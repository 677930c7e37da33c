/*
 * Turns a nanosecond count into short text in the largest unit of s, ms, µs or ns that leaves a
 * whole part of at least 1, with the rest as decimals.
 */
#include "pureplay/accessory/util.hpp"

#include <cstdint>

namespace brivane::pureplay::accessory::util {

namespace {

// `whole` units and `frac` parts of `per` as "<whole>[.<digits>]<unit>".
std::string with_fraction(std::uint64_t whole, std::uint64_t frac, std::uint64_t per, const char* unit) {
  std::string s = std::to_string(whole);
  if (frac != 0) {
    std::string digits;
    // Starting at per / 10 keeps leading zeros: 1,050 ns is 1 and 50 of 1,000, so the digits are
    // 0, 5, 0 and the text "1.05µs".
    for (std::uint64_t p = per / 10; p > 0; p /= 10) {
      digits += static_cast<char>('0' + (frac / p) % 10);
    }
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    s += "." + digits;
  }
  return s + unit;
}

}  // namespace

std::string duration_text(std::chrono::nanoseconds d) {
  // A negative count becomes 0 before the cast, which would otherwise wrap it to a huge number.
  const auto ns = static_cast<std::uint64_t>(d.count() < 0 ? 0 : d.count());
  if (ns >= 1'000'000'000) return with_fraction(ns / 1'000'000'000, ns % 1'000'000'000, 1'000'000'000, "s");
  if (ns >= 1'000'000) return with_fraction(ns / 1'000'000, ns % 1'000'000, 1'000'000, "ms");
  if (ns >= 1'000) return with_fraction(ns / 1'000, ns % 1'000, 1'000, "\u00b5s");
  return std::to_string(ns) + "ns";
}

}  // namespace brivane::pureplay::accessory::util
