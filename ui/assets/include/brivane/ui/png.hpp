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

// The picture, or the decoder's reason for refusing the bytes. Palettes and
// low bit depths are expanded, 16-bit samples stripped and alpha added.
std::expected<RgbaImage, std::string> decode_png_rgba(std::span<const unsigned char> png);

// Grey-and-alpha pixels (`pixel_size` bytes each, at least 2) to RGBA; a
// partial pixel at the end is dropped.
std::vector<std::uint8_t> expand_grey_alpha(std::span<const std::uint8_t> source, std::size_t pixel_size = 2);

}  // namespace brivane::ui
