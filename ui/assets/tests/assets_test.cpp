/*
 * Checks the carried pictures against a fixed table of names and sizes, and the decoder against
 * PNGs that libpng encodes in memory. The picture tests go through decode_png_rgba too, so a
 * decoder fault can fail them as well.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "brivane/ui/assets.hpp"
#include "brivane/ui/png.hpp"

namespace brivane::ui {
namespace {

struct Expected {
  const char* name;
  float size;
};

// The order matters: the first test compares this table with icon_pictures() index by index.
constexpr Expected kExpected[] = {
    {"nav-shots", 24},      {"nav-cameras", 24},    {"nav-settings", 24},   {"nav-log", 24},
    {"energy", 24},         {"energy-filled", 24},  {"follow-on", 24},      {"follow-off", 24},
    {"auto-chip-on", 24},   {"auto-chip-off", 24},  {"shot-type-full", 24}, {"shot-type-chip", 24},
    {"shot-type-putt", 24}, {"golfer", 28},         {"golfer-none", 28},    {"club-none", 32},
    {"club-driver", 32},    {"club-wood", 32},      {"club-hybrid", 32},    {"club-iron", 32},
    {"club-wedge", 32},     {"club-putter", 32},
};

std::size_t opaque_pixels(const RgbaImage& image) {
  std::size_t n = 0;
  // Starts at byte 3, the first pixel's alpha, and steps one RGBA pixel at a time.
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) n += image.pixels[i] == 255;
  return n;
}

TEST(IconPictures, TheTableNamesEveryPictureWithItsDesignSizeAndLookupFindsIt) {
  const auto pictures = assets::icon_pictures();
  ASSERT_EQ(pictures.size(), std::size(kExpected));
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    EXPECT_EQ(pictures[i].name, kExpected[i].name);
    EXPECT_EQ(pictures[i].design_size, kExpected[i].size) << kExpected[i].name;
    // Compares addresses, so the lookup must return the table's own element; a repeated name would
    // fail here, as the search stops at the first.
    EXPECT_EQ(assets::icon_picture(kExpected[i].name), &pictures[i]);
  }
  // One letter short of "nav-shots": a prefix must not match.
  EXPECT_EQ(assets::icon_picture("nav-shot"), nullptr);
  EXPECT_EQ(assets::icon_picture(""), nullptr);
}

TEST(IconPictures, EveryFileIsAn8BitRgbaPngOfItsDensityWithAHoverVariantThatDiffers) {
  for (const auto& picture : assets::icon_pictures()) {
    SCOPED_TRACE(std::string(picture.name));
    for (int density = 1; density <= 3; ++density) {
      // A 28 point picture at 3x must be 84 pixels on each side.
      const int side = static_cast<int>(picture.design_size) * density;
      RgbaImage variants[2];
      for (int hover = 0; hover < 2; ++hover) {
        // Normal files sit at 0 to 2 and hover files at 3 to 5: hover at 2x is 1 * 3 + 2 - 1 = 4.
        const auto bytes = picture.png[hover * 3 + density - 1];
        // The header itself says 8 bits per sample, colour with alpha.
        ASSERT_GT(bytes.size(), 26U);
        // The 8 signature bytes, the chunk's length and type (4 each), then width and height (4
        // each) put the bit depth at byte 24 and the colour type at 25.
        EXPECT_EQ(bytes[24], 8);
        EXPECT_EQ(bytes[25], PNG_COLOR_TYPE_RGBA);
        auto image = decode_png_rgba(bytes);
        ASSERT_TRUE(image) << image.error();
        EXPECT_EQ(image->width, side);
        EXPECT_EQ(image->height, side);
        EXPECT_GT(opaque_pixels(*image), 0U) << "hover " << hover << " at " << density << "x";
        variants[hover] = std::move(*image);
      }
      EXPECT_NE(variants[0].pixels, variants[1].pixels) << density << "x";
    }
  }
}

TEST(IconPictures, TheWindowIconIsASquareOpaquePicture) {
  auto image = decode_png_rgba(assets::window_icon_png());
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, image->height);
  EXPECT_GE(image->width, 48);
  EXPECT_GT(opaque_pixels(*image), static_cast<std::size_t>(image->width * image->height / 2));
}

// Encodes 8-bit pixels with libpng's simplified API. The first call only computes the size and the
// second writes into a buffer of that size; a row stride of 0 means tightly packed rows.
std::vector<unsigned char> encode(png_uint_32 format, int width, int height, const std::vector<std::uint8_t>& pixels) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr));
  std::vector<unsigned char> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
  // The write call stores the number of bytes it really used in size.
  out.resize(size);
  return out;
}

TEST(DecodePng, GreyWithAlphaBecomesRgbaWithTheGreyRepeated) {
  // Two pixels, grey 200 with alpha 255 and grey 40 with alpha 128, to cover the two-channel path
  // of the decoder.
  const auto png = encode(PNG_FORMAT_GA, 2, 1, {200, 255, 40, 128});
  auto image = decode_png_rgba(png);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 2);
  EXPECT_EQ(image->height, 1);
  EXPECT_EQ(image->pixels, (std::vector<std::uint8_t>{200, 200, 200, 255, 40, 40, 40, 128}));
}

TEST(DecodePng, BadBytesAreRefusedWithAReason) {
  // 4 x 4 pixels of 4 bytes make the 64.
  const auto good = encode(PNG_FORMAT_RGBA, 4, 4, std::vector<std::uint8_t>(64, 7));
  std::vector<unsigned char> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  std::vector<unsigned char> corrupt = good;
  // The end chunk fills the last 12 bytes and the data's CRC the 4 before, so this byte is among
  // the last 4 of the compressed data.
  corrupt[corrupt.size() - 20] ^= 0xFF;  // inside the pixel data: its checksum fails
  const std::vector<unsigned char> cases[] = {
      {},
      {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'},
      std::vector<unsigned char>(good.begin(), good.begin() + 8),  // the signature alone
      truncated,
      corrupt,
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto image = decode_png_rgba(cases[i]);
    // Stops the test on a success, since error() may only be read when there is no value.
    ASSERT_FALSE(image) << "case " << i;
    EXPECT_FALSE(image.error().empty()) << "case " << i;
  }
}

}  // namespace
}  // namespace brivane::ui
