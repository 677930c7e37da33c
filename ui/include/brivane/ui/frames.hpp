#pragma once
// Camera frames for the screen: JPEG bytes decoded to RGB (with the standard
// Huffman tables restored for MJPEG frames that leave them out), centred
// crops, box-filter shrinking for the replay cards, and card texture sizes.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace brivane::ui::frames {

struct RgbFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 3, rows top to bottom
  bool operator==(const RgbFrame&) const = default;
};

// The decoder's limit on either side.
inline constexpr std::uint32_t kMaxSide = 16'384;

std::optional<RgbFrame> decode(std::span<const std::uint8_t> jpeg);

struct Rect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// The centred crop of a source to an aspect (a side of 0 counts as 1).
Rect crop(std::uint32_t width, std::uint32_t height, std::uint32_t aspect_w, std::uint32_t aspect_h);

// The crop of an RGB source with rows of `row_width` pixels, shrunk (or
// enlarged) by a box filter to out_w x out_h.
std::vector<std::uint8_t> crop_scale(std::span<const std::uint8_t> src, std::uint32_t row_width, Rect crop,
                                     std::uint32_t out_w, std::uint32_t out_h);

// A card texture's size in pixels: ceil(points * ppp), at least 2, even.
std::pair<std::uint32_t, std::uint32_t> card_pixels(float width_pt, float height_pt, float pixels_per_point);

}  // namespace brivane::ui::frames
