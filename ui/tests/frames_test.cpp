#include "brivane/ui/frames.hpp"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <numeric>

#include "harlen/jpeg.hpp"

namespace brivane::ui::frames {
namespace {

std::vector<std::uint8_t> gradient(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = &rgb[(std::size_t(y) * w + x) * 3];
      p[0] = static_cast<std::uint8_t>(x * 4);
      p[1] = static_cast<std::uint8_t>(y * 4);
      p[2] = 128;
    }
  }
  return rgb;
}

// The JPEG with its Huffman table segments (DHT, FF C4) taken out, as
// webcams send their MJPEG frames.
std::vector<std::uint8_t> without_dht(const std::vector<std::uint8_t>& jpeg) {
  std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  std::size_t i = 2;
  while (i + 4 <= jpeg.size()) {
    std::uint8_t marker = jpeg[i + 1];
    std::size_t len = (std::size_t(jpeg[i + 2]) << 8) | jpeg[i + 3];
    if (marker == 0xDA) break;
    if (marker != 0xC4) out.insert(out.end(), jpeg.begin() + i, jpeg.begin() + i + 2 + len);
    i += 2 + len;
  }
  out.insert(out.end(), jpeg.begin() + i, jpeg.end());
  return out;
}

TEST(Decode, FramesWithAndWithoutHuffmanTablesDecodeAlike) {
  auto rgb = gradient(48, 32);
  auto jpeg = harlen::jpeg::encode_rgb(rgb.data(), 48, 32, 90);
  ASSERT_TRUE(jpeg);
  auto full = decode(*jpeg);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->width, 48u);
  EXPECT_EQ(full->height, 32u);
  EXPECT_EQ(full->pixels.size(), 48u * 32u * 3u);
  // Close to the source: a lossy round trip.
  EXPECT_NEAR(full->pixels[(10 * 48 + 20) * 3], rgb[(10 * 48 + 20) * 3], 12);

  auto bare = without_dht(*jpeg);
  ASSERT_LT(bare.size(), jpeg->size());
  auto restored = decode(bare);
  ASSERT_TRUE(restored);
  EXPECT_EQ(*restored, *full);
}

TEST(Decode, BadBytesGiveNothing) {
  auto rgb = gradient(16, 16);
  auto jpeg = *harlen::jpeg::encode_rgb(rgb.data(), 16, 16, 80);
  std::vector<std::uint8_t> cut(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
  EXPECT_FALSE(decode(cut));
  EXPECT_FALSE(decode({}));
  std::vector<std::uint8_t> junk{0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0x01};
  EXPECT_FALSE(decode(junk));
  for (std::size_t n = 0; n < jpeg.size(); n += 7) {
    std::vector<std::uint8_t> prefix(jpeg.begin(), jpeg.begin() + n);
    (void)decode(prefix);  // never crashes
  }
}

TEST(Crop, CentredRectangles) {
  EXPECT_EQ(crop(1920, 1080, 1, 1), (Rect{420, 0, 1080, 1080}));
  EXPECT_EQ(crop(1920, 1080, 16, 9), (Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(crop(1080, 1920, 1, 1), (Rect{0, 420, 1080, 1080}));
  EXPECT_EQ(crop(100, 100, 0, 0), (Rect{0, 0, 100, 100}));
  EXPECT_EQ(crop(3, 1, 1, 1000), (Rect{1, 0, 1, 1}));  // at least one pixel
  EXPECT_EQ(crop(0, 0, 1, 1), (Rect{0, 0, 0, 0}));
}

TEST(CropScale, BoxAverages) {
  // 3 x 3 source with value = 10 * (row * 3 + column) in every channel.
  std::vector<std::uint8_t> src(27);
  for (int p = 0; p < 9; ++p) std::fill_n(&src[p * 3], 3, static_cast<std::uint8_t>(10 * p));
  auto out = crop_scale(src, 3, {0, 0, 3, 3}, 2, 2);
  ASSERT_EQ(out.size(), 12u);
  // (0..1, 0..1) = {0}; (1..3, 0..1) = {10, 20}; (0..1, 1..3) = {30, 60};
  // (1..3, 1..3) = {40, 50, 70, 80}.
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[3], 15);
  EXPECT_EQ(out[6], 45);
  EXPECT_EQ(out[9], 60);

  // Enlarging repeats pixels; pixels outside the buffer are skipped.
  auto big = crop_scale(src, 3, {2, 2, 1, 1}, 2, 2);
  EXPECT_EQ(big, std::vector<std::uint8_t>(12, 80));
  auto outside = crop_scale(src, 3, {2, 2, 2, 2}, 2, 2);
  EXPECT_EQ(outside[0], 80);
  EXPECT_EQ(outside[3], 0);  // nothing taken: black
  EXPECT_TRUE(crop_scale(src, 3, {0, 0, 3, 3}, 0, 2).empty());
}

TEST(CardPixels, EvenAndAtLeastTwo) {
  EXPECT_EQ(card_pixels(100.3f, 50.0f, 1.0f), (std::pair<std::uint32_t, std::uint32_t>{102, 50}));
  EXPECT_EQ(card_pixels(0, 0, 1.0f), (std::pair<std::uint32_t, std::uint32_t>{2, 2}));
  EXPECT_EQ(card_pixels(10, 10, 1.5f), (std::pair<std::uint32_t, std::uint32_t>{16, 16}));
}

}  // namespace
}  // namespace brivane::ui::frames
