#pragma once
// PNG decoding for the carried pictures: any PNG (palette, grey, 16-bit,
// with or without alpha) into 8-bit straight-alpha RGBA pixels.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace brivane::ui {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, rows top down
};

// The picture, or the decoder's reason for refusing the bytes.
std::expected<RgbaImage, std::string> decode_png_rgba(std::span<const unsigned char> png);

}  // namespace brivane::ui
