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

// A picture's size in pixels.
struct Size {
  std::uint32_t width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

// The picture at its full size.
std::optional<RgbFrame> decode(std::span<const std::uint8_t> jpeg);
// The picture shrunk while it is decoded, as far as the decoder's own
// scaling (in eighths) keeps it at least `at_least` wide and high, so that a
// picture shown small costs a fraction of a full decode; the full size when
// no smaller one would do (the browser build decodes at full size and then
// shrinks the picture by halves, `shrunk`).
std::optional<RgbFrame> decode(std::span<const std::uint8_t> jpeg, Size at_least);

// The picture shrunk by the largest of 2, 4 and 8 that keeps it at least
// `at_least` wide and high (sides rounded up, box averages as `crop_scale`
// takes them); as it is when none does. For
// a decoder that decodes at full size only, so that what is kept is no
// larger than a scaling decoder's picture.
RgbFrame shrunk(RgbFrame frame, Size at_least);

// The size a w x h picture must be decoded at for its centred crop to the
// aspect of `shown` to be at least `shown` (the crop scaled up to the whole
// picture); the full size when the picture's size is not known.
Size decode_size_for(std::uint32_t width, std::uint32_t height, Size shown);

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
