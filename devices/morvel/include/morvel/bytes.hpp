#pragma once
// Byte buffers of the radar client: owned vectors and read-only views.

#include <cstdint>
#include <span>
#include <vector>

namespace morvel {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

}  // namespace morvel
