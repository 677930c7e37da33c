/*
 * Decodes a PNG held in memory to BGRA pixels through libpng's simplified API. The header is read
 * first, its size checked against the caller's limit, and only then are the pixels allocated and
 * filled.
 */
#include "quorlin/chromium/jpeg.hpp"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace qrl::cdp {

std::expected<BgraImage, std::string> DecodePng(std::span<const std::uint8_t> png, PngAlpha alpha,
                                                std::int64_t max_pixels) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png.size() < 8 || !png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    std::string why = image.message[0] ? image.message : "not a PNG picture";
    png_image_free(&image);
    return std::unexpected("not a PNG picture: " + why);
  }
  // Checked before the resize below, so a small file that declares a huge picture costs no memory.
  // One factor is widened so that the product is not taken in 32 bits.
  if (image.width == 0 || image.height == 0 || std::int64_t{image.width} * image.height > max_pixels) {
    png_image_free(&image);
    return std::unexpected("PNG picture of " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                           " pixels is out of range");
  }
  image.format = PNG_FORMAT_BGRA;
  BgraImage out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    std::string why = image.message;
    png_image_free(&image);
    return std::unexpected("broken PNG picture: " + why);
  }
  // Colour multiplied by its alpha, each at most its alpha.
  const bool straight = alpha == PngAlpha::kStraight;
  for (std::size_t i = 0; i + 3 < out.pixels.size(); i += 4) {
    const unsigned a = out.pixels[i + 3];
    // An opaque pixel is the same in both modes.
    if (a == 255) continue;
    for (std::size_t c = 0; c < 3; ++c) {
      const unsigned v = out.pixels[i + c];
      // With v 200 and a 128, straight colour gives (25600 + 127) / 255 = 100, while colour
      // already multiplied is only capped, to 128.
      out.pixels[i + c] = static_cast<std::uint8_t>(straight ? (v * a + 127) / 255 : std::min(v, a));
    }
  }
  return out;
}

}  // namespace qrl::cdp
