/*
 * Decodes JPEG bytes into BGRA pixels, decodes base64 text into bytes, and resizes a BGRA picture
 * by picking the nearest earlier source pixel. The three functions share no changing state and fit
 * end to end: the bytes of DecodeBase64 can go to DecodeJpeg, and its BgraImage to ScaleBgra. A
 * failure comes back as an error text or as false.
 */
#include "quorlin/chromium/jpeg.hpp"

#include <turbojpeg.h>

#include <array>
#include <memory>

namespace qrl::cdp {

std::expected<BgraImage, std::string> DecodeJpeg(std::span<const std::uint8_t> jpeg, std::int64_t max_pixels) {
  if (jpeg.size() < 4) return std::unexpected("not a JPEG picture");
  std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
  if (!handle) return std::unexpected("could not start the JPEG decoder");
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  // The cast only fits the pointer to TurboJPEG's parameter type; the decoder reads these bytes
  // and does not write them.
  auto* data = const_cast<unsigned char*>(jpeg.data());
  const auto size = static_cast<unsigned long>(jpeg.size());
  if (tjDecompressHeader3(handle.get(), data, size, &width, &height, &subsampling, &colorspace) != 0)
    return std::unexpected(std::string("not a JPEG picture: ") + tjGetErrorStr2(handle.get()));
  // Checked from the header alone, before any pixel memory is taken. The product needs 64 bits:
  // 65535x65535 is 4294836225, too much for an int.
  if (width <= 0 || height <= 0 || std::int64_t{width} * height > max_pixels)
    return std::unexpected("JPEG picture of " + std::to_string(width) + "x" + std::to_string(height) +
                           " pixels is out of range");
  BgraImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  // Rows are packed without padding (width * 4 bytes). A non-zero result that is not fatal is a
  // warning, as for data cut short, and what was decoded is kept.
  if (tjDecompress2(handle.get(), data, size, image.pixels.data(), width, width * 4, height, TJPF_BGRA,
                    TJFLAG_FASTDCT) != 0 &&
      tjGetErrorCode(handle.get()) == TJERR_FATAL)
    return std::unexpected(std::string("broken JPEG picture: ") + tjGetErrorStr2(handle.get()));
  return image;
}

// On false, out may already hold the bytes decoded before the bad character. Line breaks and
// spaces count as bad characters too.
bool DecodeBase64(std::string_view text, std::vector<std::uint8_t>& out) {
  static const auto table = [] {
    std::array<std::int8_t, 256> t{};
    t.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return t;
  }();
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  out.clear();
  out.reserve(text.size() * 3 / 4 + 3);
  std::uint32_t bits = 0;
  int count = 0;
  for (unsigned char c : text) {
    const int v = table[c];
    if (v < 0) return false;
    // Four characters give 24 bits, the first one highest: "TWFu" is 19, 22, 5, 46, which makes
    // 77, 97, 110 ("Man").
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    if (++count == 4) {
      out.push_back(static_cast<std::uint8_t>(bits >> 16));
      out.push_back(static_cast<std::uint8_t>(bits >> 8));
      out.push_back(static_cast<std::uint8_t>(bits));
      bits = 0;
      count = 0;
    }
  }
  // A single character left over holds 6 bits, less than a byte. Two hold 12, of which the low 4
  // are dropped: "TQ" is 1232, and 1232 >> 4 is 77.
  if (count == 1) return false;
  if (count == 2) out.push_back(static_cast<std::uint8_t>(bits >> 4));
  if (count == 3) {
    out.push_back(static_cast<std::uint8_t>(bits >> 10));
    out.push_back(static_cast<std::uint8_t>(bits >> 2));
  }
  return true;
}

void ScaleBgra(const BgraImage& source, int width, int height, std::vector<std::uint8_t>& out) {
  out.resize(static_cast<std::size_t>(width > 0 ? width : 0) * static_cast<std::size_t>(height > 0 ? height : 0) * 4);
  if (width <= 0 || height <= 0 || source.width <= 0 || source.height <= 0) return;
  std::vector<int> columns(static_cast<std::size_t>(width));
  // The source column of each target column, worked out once for all rows. From 4 columns to 2 it
  // is 0, 2; from 2 to 4 it is 0, 0, 1, 1. It stays below source.width because x stays below
  // width.
  for (int x = 0; x < width; ++x)
    columns[static_cast<std::size_t>(x)] = static_cast<int>(std::int64_t{x} * source.width / width);
  const auto* src = reinterpret_cast<const std::uint32_t*>(source.pixels.data());
  auto* dst = reinterpret_cast<std::uint32_t*>(out.data());
  for (int y = 0; y < height; ++y) {
    const auto sy = static_cast<std::size_t>(std::int64_t{y} * source.height / height);
    const auto* row = src + sy * static_cast<std::size_t>(source.width);
    auto* target = dst + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    for (int x = 0; x < width; ++x) target[x] = row[columns[static_cast<std::size_t>(x)]];
  }
}

}  // namespace qrl::cdp
