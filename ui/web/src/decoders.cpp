// Picture decoders that build for the browser: stb_image (public domain)
// decodes the carried PNG pictures and the cameras' JPEG frames.

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb_image.h>

#include <cstring>
#include <memory>

#include "brivane/ui/frames.hpp"
#include "brivane/ui/png.hpp"
#include "harlen/jpeg.hpp"

namespace brivane {

namespace {

constexpr int kMaxSide = 16384;

struct Freed {
  void operator()(unsigned char* p) const { stbi_image_free(p); }
};

// The pixels with `channels` bytes each; an error text when the bytes are
// not a picture of the expected kind or it is too large.
std::expected<std::pair<std::unique_ptr<unsigned char, Freed>, std::pair<int, int>>, std::string> load(
    const unsigned char* data, std::size_t size, int channels) {
  if (size == 0 || size > static_cast<std::size_t>(INT32_MAX)) return std::unexpected(std::string("no picture data"));
  int w = 0, h = 0, n = 0;
  const int length = static_cast<int>(size);
  if (stbi_info_from_memory(data, length, &w, &h, &n) == 0) return std::unexpected(std::string(stbi_failure_reason()));
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return std::unexpected(std::string("the picture is too large"));
  std::unique_ptr<unsigned char, Freed> pixels(stbi_load_from_memory(data, length, &w, &h, &n, channels));
  if (!pixels) return std::unexpected(std::string(stbi_failure_reason()));
  return std::pair{std::move(pixels), std::pair{w, h}};
}

}  // namespace

namespace ui {

std::expected<RgbaImage, std::string> decode_png_rgba(std::span<const unsigned char> png) {
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0) {
    return std::unexpected(std::string("not a PNG picture"));
  }
  auto loaded = load(png.data(), png.size(), 4);
  if (!loaded) return std::unexpected(loaded.error());
  RgbaImage out;
  out.width = loaded->second.first;
  out.height = loaded->second.second;
  const auto* p = loaded->first.get();
  out.pixels.assign(p, p + std::size_t(out.width) * std::size_t(out.height) * 4);
  return out;
}

namespace frames {

std::optional<RgbFrame> decode(std::span<const std::uint8_t> jpeg) {
  auto bytes = harlen::jpeg::ensure_huffman(harlen::frame::make_bytes(std::vector<std::uint8_t>(jpeg.begin(), jpeg.end())));
  if (!bytes || bytes->size() < 2 || (*bytes)[0] != 0xFF || (*bytes)[1] != 0xD8) return std::nullopt;
  auto loaded = load(bytes->data(), bytes->size(), 3);
  if (!loaded) return std::nullopt;
  RgbFrame f;
  f.width = static_cast<std::uint32_t>(loaded->second.first);
  f.height = static_cast<std::uint32_t>(loaded->second.second);
  const auto* p = loaded->first.get();
  f.pixels.assign(p, p + std::size_t(f.width) * f.height * 3);
  return f;
}

// stb_image decodes at the full size only: the picture is shrunk after it,
// so that what is kept is no larger than the picture shown needs.
std::optional<RgbFrame> decode(std::span<const std::uint8_t> jpeg, Size at_least) {
  auto full = decode(jpeg);
  if (!full) return std::nullopt;
  return shrunk(std::move(*full), at_least);
}

}  // namespace frames
}  // namespace ui
}  // namespace brivane
