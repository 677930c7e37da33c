#include "brivane/ui/png.hpp"

#include <png.h>

#include <cstring>

namespace brivane::ui {

namespace {

// Larger pictures than this are refused before any pixel memory is taken.
constexpr png_uint_32 kMaxSide = 16384;

}  // namespace

std::expected<RgbaImage, std::string> decode_png_rgba(std::span<const unsigned char> png) {
  if (png.empty()) return std::unexpected(std::string("no PNG data"));
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // The simplified reader reports its failures in `message` instead of
  // jumping out of the caller.
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    return std::unexpected(std::string(image.message));
  }
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
    png_image_free(&image);
    return std::unexpected(std::string("unsupported PNG size"));
  }
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    std::string message = image.message;
    png_image_free(&image);
    return std::unexpected(std::move(message));
  }
  return out;
}

}  // namespace brivane::ui
