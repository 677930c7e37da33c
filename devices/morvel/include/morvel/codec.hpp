#pragma once
// The radar's field codecs, all big-endian: INT16, INT24 (signed 24-bit,
// sign-extended from bit 23) and FLOAT40 (a signed 16-bit exponent e and a
// signed 24-bit mantissa m, worth m * 2^(e - 23), and 0.0 whenever m is 0).
//
// Readers take a field at a byte offset of a payload and fail with
// WireError::PayloadTooShort (kind "INT16", "INT24" or "FLOAT40", need =
// offset + width) when the payload ends before the field does. Writers append
// to a byte vector and cannot fail.

#include <cstddef>
#include <cstdint>
#include <expected>

#include "morvel/bytes.hpp"
#include "morvel/error.hpp"

namespace morvel {

std::expected<std::int16_t, WireError> read_int16(ByteView payload, std::size_t offset);
std::expected<std::int32_t, WireError> read_int24(ByteView payload, std::size_t offset);
// The integer as a double, divided (not multiplied by a reciprocal) by the
// divisor.
std::expected<double, WireError> read_int16_scaled(ByteView payload, std::size_t offset, double divisor);
std::expected<double, WireError> read_int24_scaled(ByteView payload, std::size_t offset, double divisor);
std::expected<double, WireError> read_float40(ByteView payload, std::size_t offset);

// One operation under two names: two bytes, high first.
void write_uint16(Bytes& out, std::uint16_t value);
inline void write_int16(Bytes& out, std::int16_t value) { write_uint16(out, static_cast<std::uint16_t>(value)); }
// The low 24 bits; higher bits are dropped.
void write_int24(Bytes& out, std::int32_t value);
void write_uint32(Bytes& out, std::uint32_t value);
// Normalised: for a non-zero value the mantissa's magnitude lies in
// 0x400000..0x7FFFFF, truncated (not rounded) to 23 significant bits. Both
// zeros give five zero bytes; NaN and infinities are written through the
// same bit mapping (exponent field 1025).
void write_float40(Bytes& out, double value);

}  // namespace morvel
