// Pixel layouts shared by the PNG decoders.

#include <algorithm>

#include "brivane/ui/png.hpp"

namespace brivane::ui {

// Turns grey and alpha pixels into RGBA: 40, 128 becomes 40, 40, 40, 128. The minimum pixel size
// of 2 keeps source[i + 1] in range; an incomplete last pixel is dropped.
std::vector<std::uint8_t> expand_grey_alpha(std::span<const std::uint8_t> source, std::size_t pixel_size) {
  pixel_size = std::max<std::size_t>(pixel_size, 2);
  std::vector<std::uint8_t> out;
  out.reserve(source.size() / pixel_size * 4);
  for (std::size_t i = 0; i + pixel_size <= source.size(); i += pixel_size) {
    out.insert(out.end(), {source[i], source[i], source[i], source[i + 1]});
  }
  return out;
}

}  // namespace brivane::ui
