// JPEG decoding of camera frames with libjpeg-turbo (the browser build has
// a decoder of its own).

#include <turbojpeg.h>

#include "brivane/ui/frames.hpp"
#include "harlen/jpeg.hpp"

namespace brivane::ui::frames {

std::optional<RgbFrame> decode(std::span<const std::uint8_t> jpeg) {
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
    RgbFrame f;
    f.width = static_cast<std::uint32_t>(w);
    f.height = static_cast<std::uint32_t>(ht);
    f.pixels.resize(std::size_t(f.width) * f.height * 3);
    // Warnings (a truncated scan) count as failures too.
    if (tjDecompress2(h, data, size, f.pixels.data(), w, 0, ht, TJPF_RGB, TJFLAG_STOPONWARNING) == 0) {
      out = std::move(f);
    }
  }
  tjDestroy(h);
  return out;
}

}  // namespace brivane::ui::frames
