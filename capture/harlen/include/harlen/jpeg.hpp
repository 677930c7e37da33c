#pragma once
// JPEG helpers: the standard Huffman tables that MJPEG frames may leave out,
// and baseline encoding of RGB pictures.

#include <cstdint>
#include <expected>
#include <vector>

#include "harlen/error.hpp"
#include "harlen/frame.hpp"

namespace harlen::jpeg {

// The same bytes when they carry Huffman tables (or are no JPEG); else a new
// buffer with the standard tables inserted before the start of scan.
Bytes ensure_huffman(const Bytes& jpeg);

// The 420-byte DHT segment of the four typical tables.
const std::vector<std::uint8_t>& standard_dht();

// A baseline JPEG of an RGB picture (3 bytes per pixel, rows top to bottom).
std::expected<std::vector<std::uint8_t>, Error> encode_rgb(const std::uint8_t* rgb, std::uint32_t width,
                                                           std::uint32_t height, int quality);

}  // namespace harlen::jpeg
