/*
 * Fits RGB pictures, three bytes to a pixel, into the space they are shown in. crop chooses the
 * centred part with the wanted aspect ratio, decode_size_for turns that into a size for the whole
 * picture, and crop_scale does the averaging that shrunk also relies on.
 */
#include "brivane/ui/frames.hpp"

#include <algorithm>
#include <cmath>

namespace brivane::ui::frames {

// The cross-multiplied comparison avoids fractions: 1920x1080 at 1:1 gives 1080 < 1920, so the
// sides are cut and the result is 1080x1080 at x = 420. Zero ratio terms count as 1.
Rect crop(std::uint32_t w, std::uint32_t h, std::uint32_t aw, std::uint32_t ah) {
  if (aw == 0) aw = 1;
  if (ah == 0) ah = 1;
  auto round_div = [](std::uint64_t num, std::uint64_t den) { return (2 * num + den) / (2 * den); };
  if (std::uint64_t(h) * aw < std::uint64_t(w) * ah) {
    auto cw = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(round_div(std::uint64_t(aw) * h, ah), 1, w));
    return Rect{(w - cw) / 2, 0, cw, h};
  }
  auto ch = static_cast<std::uint32_t>(
      std::clamp<std::uint64_t>(round_div(std::uint64_t(ah) * w, aw), 1, std::max<std::uint32_t>(h, 1)));
  if (ch > h) ch = h;
  return Rect{0, (h - ch) / 2, w, ch};
}

// Tries factors 8, 4 and 2 and takes the largest that keeps both sides at or above at_least. For
// 1920x1080 and 400x300, a quarter gives 480x270, which is too low, so the result is 960x540.
RgbFrame shrunk(RgbFrame frame, Size at_least) {
  const auto side = [](std::uint32_t n, std::uint32_t f) { return (n + f - 1) / f; };
  std::uint32_t f = 8;
  while (f > 1 && (side(frame.width, f) < at_least.width || side(frame.height, f) < at_least.height)) f /= 2;
  // A buffer that does not match its stated size is returned untouched.
  if (f == 1 || frame.pixels.size() != std::size_t{frame.width} * frame.height * 3) return frame;
  RgbFrame out;
  out.width = side(frame.width, f);
  out.height = side(frame.height, f);
  out.pixels = crop_scale(frame.pixels, frame.width, {0, 0, frame.width, frame.height}, out.width, out.height);
  return out;
}

// For 1920x1080 shown at 200x200 the crop is 1080 square, so the whole picture becomes 356x200.
// Rounding up keeps the crop from falling short, unless kMaxSide caps it.
Size decode_size_for(std::uint32_t w, std::uint32_t h, Size shown) {
  if (w == 0 || h == 0 || shown.width == 0 || shown.height == 0) return {w, h};
  const Rect c = crop(w, h, shown.width, shown.height);
  // The whole picture at the scale that makes the crop as large as shown.
  auto up = [](std::uint64_t full, std::uint64_t part, std::uint64_t want) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>((full * want + part - 1) / part, kMaxSide));
  };
  return {up(w, c.width, shown.width), up(h, c.height, shown.height)};
}

std::vector<std::uint8_t> crop_scale(std::span<const std::uint8_t> src, std::uint32_t s, Rect c, std::uint32_t out_w,
                                     std::uint32_t out_h) {
  if (out_w == 0 || out_h == 0) return {};
  std::vector<std::uint8_t> out(std::size_t(out_w) * out_h * 3, 0);
  auto span_of = [](std::uint64_t extent, std::uint64_t k, std::uint64_t n) {
    std::uint64_t start = extent * k / n;
    // A span covers at least one source pixel, so enlarging repeats pixels: extent 2 over 4
    // outputs reads 0, 0, 1, 1.
    std::uint64_t end = std::min(std::max(extent * (k + 1) / n, start + 1), extent);
    return std::pair{start, end};
  };
  for (std::uint32_t r = 0; r < out_h; ++r) {
    auto [r0, r1] = span_of(c.height, r, out_h);
    for (std::uint32_t col = 0; col < out_w; ++col) {
      auto [c0, c1] = span_of(c.width, col, out_w);
      std::uint64_t sum[3] = {0, 0, 0}, n = 0;
      for (std::uint64_t j = r0; j < r1; ++j) {
        for (std::uint64_t i = c0; i < c1; ++i) {
          std::uint64_t off = ((c.y + j) * s + c.x + i) * 3;
          // Pixels beyond the end of src are left out of the average; an output pixel with none
          // left stays black.
          if (off + 3 > src.size()) continue;
          for (int k = 0; k < 3; ++k) sum[k] += src[off + k];
          ++n;
        }
      }
      if (n == 0) continue;
      auto* px = &out[(std::size_t(r) * out_w + col) * 3];
      for (int k = 0; k < 3; ++k) px[k] = static_cast<std::uint8_t>(sum[k] / n);
    }
  }
  return out;
}

// Rounds up to an even count of at least 2: 100.5 pt at 1.5 is 150.75, then 151, then 152. The
// upper cap keeps the cast in range.
std::pair<std::uint32_t, std::uint32_t> card_pixels(float width_pt, float height_pt, float ppp) {
  auto side = [&](float pt) {
    double v = std::ceil(double(pt) * double(ppp));
    if (!(v >= 2)) v = 2;  // NaN and small values alike
    if (v > 1e9) v = 1e9;
    auto px = static_cast<std::uint32_t>(v);
    return px % 2 == 1 ? px + 1 : px;
  };
  return {side(width_pt), side(height_pt)};
}

}  // namespace brivane::ui::frames
