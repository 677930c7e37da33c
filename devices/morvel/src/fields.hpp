/*
 * Reads integers, scaled values and flags from a payload at a byte offset. The signed, scaled and
 * flag readers build on u8, u16 and u24, which hold the bounds asserts for them. With NDEBUG the
 * asserts vanish, and the caller's length check alone keeps a read in range.
 */
#pragma once
// Unchecked big-endian field access for decoders that have already checked
// the payload's length. Same results as the checked readers of codec.hpp.

#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "morvel/bytes.hpp"

namespace morvel::fields {

inline std::uint8_t u8(ByteView p, std::size_t at) {
  assert(at < p.size());
  return p[at];
}
inline std::uint16_t u16(ByteView p, std::size_t at) {
  assert(at + 2 <= p.size());
  return static_cast<std::uint16_t>((p[at] << 8) | p[at + 1]);
}
inline std::uint32_t u24(ByteView p, std::size_t at) {
  assert(at + 3 <= p.size());
  return (std::uint32_t{p[at]} << 16) | (std::uint32_t{p[at + 1]} << 8) | p[at + 2];
}
inline std::uint32_t u32(ByteView p, std::size_t at) {
  assert(at + 4 <= p.size());
  return (std::uint32_t{p[at]} << 24) | (std::uint32_t{p[at + 1]} << 16) | (std::uint32_t{p[at + 2]} << 8) |
         p[at + 3];
}
inline std::int16_t i16(ByteView p, std::size_t at) { return static_cast<std::int16_t>(u16(p, at)); }
inline std::int32_t i24(ByteView p, std::size_t at) {
  // Bit 23 is the sign; filling the top byte with ones when it is set makes 0xFFFFFE read as -2.
  const std::uint32_t v = u24(p, at);
  return static_cast<std::int32_t>(v & 0x800000u ? v | 0xFF000000u : v);
}
inline double i16s(ByteView p, std::size_t at, double divisor) { return static_cast<double>(i16(p, at)) / divisor; }
inline double i24s(ByteView p, std::size_t at, double divisor) { return static_cast<double>(i24(p, at)) / divisor; }
inline double f40(ByteView p, std::size_t at) {
  // The signed exponent fills the first two bytes and the signed mantissa the next three: exponent
  // 1 with mantissa 0x400000 gives 2^22 * 2^(1 - 23) = 1.0.
  const std::int32_t m = i24(p, at + 2);
  if (m == 0) return 0.0;
  const int e = i16(p, at);
  return std::ldexp(static_cast<double>(m), e - 23);
}
// INT24 * 10000 / 2^23.
inline double pk(ByteView p, std::size_t at) { return static_cast<double>(i24(p, at)) * 0.0011920928955078125; }
inline bool flag(ByteView p, std::size_t at) { return u8(p, at) != 0; }

}  // namespace morvel::fields
