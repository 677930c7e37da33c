// JPEG decoding of camera frames with libjpeg-turbo (the browser build has
// a decoder of its own).

#include <turbojpeg.h>

#include "brivane/ui/frames.hpp"
#include "harlen/jpeg.hpp"

namespace brivane::ui::frames {

namespace {

// The smallest of the decoder's scaled sizes (at most the full size) that is
// at least `at_least` on both sides; the full size without a wish.
std::pair<int, int> scaled_size(int w, int h, std::optional<Size> at_least) {
  if (!at_least) return {w, h};
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  std::pair<int, int> best{w, h};
  for (int i = 0; factors != nullptr && i < count; ++i) {
    const tjscalingfactor f = factors[i];
    if (f.num <= 0 || f.denom <= 0 || f.num > f.denom) continue;
    const int sw = TJSCALED(w, f), sh = TJSCALED(h, f);
    if (static_cast<std::uint32_t>(sw) < at_least->width || static_cast<std::uint32_t>(sh) < at_least->height) continue;
    if (std::int64_t{sw} * sh < std::int64_t{best.first} * best.second) best = {sw, sh};
  }
  return best;
}

std::optional<RgbFrame> decode_at(std::span<const std::uint8_t> jpeg, std::optional<Size> at_least) {
  auto bytes = harlen::jpeg::ensure_huffman(harlen::frame::make_bytes(std::vector<std::uint8_t>(jpeg.begin(), jpeg.end())));
  if (!bytes || bytes->empty()) return std::nullopt;
  tjhandle h = tjInitDecompress();
  if (h == nullptr) return std::nullopt;
  std::optional<RgbFrame> out;
  int w = 0, ht = 0, subsamp = 0, colorspace = 0;
  auto* data = const_cast<unsigned char*>(bytes->data());
  auto size = static_cast<unsigned long>(bytes->size());
  if (tjDecompressHeader3(h, data, size, &w, &ht, &subsamp, &colorspace) == 0 && w > 0 && ht > 0 &&
      static_cast<std::uint32_t>(w) <= kMaxSide && static_cast<std::uint32_t>(ht) <= kMaxSide) {
    const auto [sw, sh] = scaled_size(w, ht, at_least);
    RgbFrame f;
    f.width = static_cast<std::uint32_t>(sw);
    f.height = static_cast<std::uint32_t>(sh);
    f.pixels.resize(std::size_t(f.width) * f.height * 3);
    // Warnings (a truncated scan) count as failures too.
    if (tjDecompress2(h, data, size, f.pixels.data(), sw, 0, sh, TJPF_RGB, TJFLAG_STOPONWARNING) == 0) {
      out = std::move(f);
    }
  }
  tjDestroy(h);
  return out;
}

}  // namespace

std::optional<RgbFrame> decode(std::span<const std::uint8_t> jpeg) { return decode_at(jpeg, std::nullopt); }

std::optional<RgbFrame> decode(std::span<const std::uint8_t> jpeg, Size at_least) { return decode_at(jpeg, at_least); }

}  // namespace brivane::ui::frames
