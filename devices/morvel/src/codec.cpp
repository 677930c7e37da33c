#include "morvel/codec.hpp"

#include <bit>

#include "fields.hpp"

namespace morvel {

namespace {

std::expected<void, WireError> need(ByteView payload, std::size_t offset, std::size_t width, std::string_view kind) {
  // offset + width cannot overflow for any offset the decoders use; guard
  // all the same so that a huge offset reports rather than wraps.
  if (offset > payload.size() || payload.size() - offset < width) {
    return std::unexpected(WireError::payload_too_short(kind, offset + width, payload.size()));
  }
  return {};
}

}  // namespace

std::expected<std::int16_t, WireError> read_int16(ByteView payload, std::size_t offset) {
  if (auto ok = need(payload, offset, 2, "INT16"); !ok) return std::unexpected(std::move(ok.error()));
  return fields::i16(payload, offset);
}

std::expected<std::int32_t, WireError> read_int24(ByteView payload, std::size_t offset) {
  if (auto ok = need(payload, offset, 3, "INT24"); !ok) return std::unexpected(std::move(ok.error()));
  return fields::i24(payload, offset);
}

std::expected<double, WireError> read_int16_scaled(ByteView payload, std::size_t offset, double divisor) {
  if (auto ok = need(payload, offset, 2, "INT16"); !ok) return std::unexpected(std::move(ok.error()));
  return fields::i16s(payload, offset, divisor);
}

std::expected<double, WireError> read_int24_scaled(ByteView payload, std::size_t offset, double divisor) {
  if (auto ok = need(payload, offset, 3, "INT24"); !ok) return std::unexpected(std::move(ok.error()));
  return fields::i24s(payload, offset, divisor);
}

std::expected<double, WireError> read_float40(ByteView payload, std::size_t offset) {
  if (auto ok = need(payload, offset, 5, "FLOAT40"); !ok) return std::unexpected(std::move(ok.error()));
  return fields::f40(payload, offset);
}

void write_uint16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void write_int24(Bytes& out, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void write_uint32(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 24));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void write_float40(Bytes& out, double value) {
  if (value == 0.0) {
    out.insert(out.end(), 5, 0);
    return;
  }
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  write_int16(out, static_cast<std::int16_t>(biased - 1022));
  const auto magnitude = static_cast<std::int32_t>(0x400000 | (fraction >> 30));
  write_int24(out, (bits >> 63) ? -magnitude : magnitude);
}

}  // namespace morvel
