#pragma once
// Consistent Overhead Byte Stuffing: the encoding of one GFDI frame on the
// R10's byte stream, so that a zero byte can delimit frames.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace dunmere::cobs {

using Bytes = std::vector<std::uint8_t>;

struct DecodeError {
  std::string to_string() const { return "COBS decode error: malformed input"; }
  bool operator==(const DecodeError&) const = default;
};

// Holds no zero byte; empty data gives empty output.
Bytes encode(std::span<const std::uint8_t> data);
// A code byte of 0 ends the decoding.
std::expected<Bytes, DecodeError> decode(std::span<const std::uint8_t> encoded);

}  // namespace dunmere::cobs
