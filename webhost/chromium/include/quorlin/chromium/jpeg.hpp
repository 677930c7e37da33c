#pragma once
// Screencast frames: JPEG and PNG pictures decoded into BGRA pixels.

#include "quorlin/engine.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qrl::cdp {

struct BgraImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, B G R A, rows top down
};

// Decodes a JPEG picture into opaque BGRA. Any bytes may come in: what is not
// a JPEG picture (or one larger than `max_pixels`) gives an error.
std::expected<BgraImage, std::string> DecodeJpeg(std::span<const std::uint8_t> jpeg,
                                                 std::int64_t max_pixels = std::int64_t{kMaxViewSide} * kMaxViewSide);

// How a PNG picture's colour holds its alpha: straight, as PNG defines it
// (Chromium's stills), or already multiplied by it (Chromium's screencast
// writes its premultiplied pixels into its PNG frames as they are).
enum class PngAlpha { kStraight, kPremultiplied };

// Decodes a PNG picture into BGRA with premultiplied alpha (the order and
// form of the engine's paint buffers). Any bytes may come in.
std::expected<BgraImage, std::string> DecodePng(std::span<const std::uint8_t> png, PngAlpha alpha,
                                                std::int64_t max_pixels = std::int64_t{kMaxViewSide} * kMaxViewSide);

// Standard Base64 (RFC 4648, padding optional) to bytes; false on any other character.
bool DecodeBase64(std::string_view text, std::vector<std::uint8_t>& out);

// Scales `source` to `width` x `height` (nearest neighbour) into `out`,
// which is resized to fit. Used when the screencast sends frames in CSS
// pixels while the view's surface is in device pixels.
void ScaleBgra(const BgraImage& source, int width, int height, std::vector<std::uint8_t>& out);

}  // namespace qrl::cdp
