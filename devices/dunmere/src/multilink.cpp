/*
 * Handles the layer below the message frames, where the first byte of a data packet is a handle.
 * Registration packets have a fixed layout of their own, built and parsed here.
 */
#include "dunmere/multilink.hpp"

#include <algorithm>

namespace dunmere::multilink {

std::optional<std::span<const std::uint8_t>> strip_handle(std::span<const std::uint8_t> packet, std::uint8_t handle) {
  if (packet.empty() || packet[0] != handle) return std::nullopt;
  return packet.subspan(1);
}

// The packet is always 13 bytes: two zeros, the identifier and service with low bytes first, and a
// closing zero.
Bytes build_register(std::uint64_t identifier, std::uint16_t service) {
  Bytes out{0, 0};
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(identifier >> (8 * i)));
  out.push_back(static_cast<std::uint8_t>(service & 0xFF));
  out.push_back(static_cast<std::uint8_t>(service >> 8));
  out.push_back(0);
  return out;
}

std::vector<Bytes> chunk_with_handle(std::span<const std::uint8_t> stream, std::uint8_t handle,
                                     std::size_t chunk_size) {
  std::vector<Bytes> out;
  // The handle takes one byte of each chunk, so a size of 1 would leave a step of 0 and the loop
  // would never end. With size 20, 40 stream bytes become pieces of 19, 19 and 2.
  if (stream.empty() || chunk_size <= 1) return out;
  const std::size_t step = chunk_size - 1;
  for (std::size_t at = 0; at < stream.size(); at += step) {
    std::size_t n = std::min(step, stream.size() - at);
    Bytes chunk;
    chunk.reserve(n + 1);
    chunk.push_back(handle);
    chunk.insert(chunk.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                 stream.begin() + static_cast<std::ptrdiff_t>(at + n));
    out.push_back(std::move(chunk));
  }
  return out;
}

std::optional<RegisterAnswer> parse_register_answer(std::span<const std::uint8_t> packet) {
  if (packet.size() < 15 || packet[1] != 1 || packet[12] > 4) return std::nullopt;
  return RegisterAnswer{packet[12], packet[13]};
}

}  // namespace dunmere::multilink
