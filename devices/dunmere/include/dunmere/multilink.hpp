#pragma once
// The R10's multi-link layer: a one-byte channel handle in front of every
// write and notification, and the register request of the control channel.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace dunmere::multilink {

using Bytes = std::vector<std::uint8_t>;

// The bytes after the handle when the packet belongs to the channel.
std::optional<std::span<const std::uint8_t>> strip_handle(std::span<const std::uint8_t> packet, std::uint8_t handle);

// The 13-byte register request of the control channel.
Bytes build_register(std::uint64_t identifier, std::uint16_t service);

// The stream bytes cut into writes of at most chunk_size bytes, each led by
// the handle. No writes for empty input or a chunk size of 1 or less.
std::vector<Bytes> chunk_with_handle(std::span<const std::uint8_t> stream, std::uint8_t handle,
                                     std::size_t chunk_size);

// A register answer as the client reads it: at least 15 bytes, kind 1,
// status at most 4.
struct RegisterAnswer {
  std::uint8_t status = 0;
  std::uint8_t handle = 0;
};
std::optional<RegisterAnswer> parse_register_answer(std::span<const std::uint8_t> packet);

}  // namespace dunmere::multilink
